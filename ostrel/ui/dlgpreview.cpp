#include "dlgpreview.h"

#include <cairo.h>
#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/graphics.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "dlgmsg.h"
#include "keyfilter.h"
#include "language.h"
#include "layoutdirection.h"
#include "messagebus.h"
#include "msgbox.h"
#include "previewlayout.h"
#include "previewpixels.h"
#include "skinlook.h"
#include "tool.h"
#include "windowdrag.h"
#include "xskinbutton.h"

namespace {

// A picture waits to be drawn (private to the video area's bus target).
constexpr unsigned WM_PREVIEW_FRAME = WM_USER + 101;
// The window shows: the wait box goes over it (private to the window's
// target); the opening has ended.
constexpr unsigned WM_PREVIEW_SHOWN = WM_USER + 102;
constexpr unsigned WM_PREVIEW_OPENED = WM_USER + 103;
// A view stopped by itself (from the video area to the window).
constexpr unsigned WM_PREVIEW_STOPPED = WM_USER + 104;

wxRect ToWxRect(const tag_OstrelRect& r) {
    return wxRect(r.left, r.top, r.Width(), r.Height());
}

tag_OstrelRect FromWxRect(const wxRect& r) {
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

}  // namespace

CPreviewVideo::CPreviewVideo(wxWindow* parent, int id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      m_owner(BusTargetOf(parent)) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_panelWindow.present = &CPreviewVideo::Present;
    m_panelWindow.stopped = &CPreviewVideo::Stopped;
    m_panelWindow.user = this;
    Bind(wxEVT_PAINT, &CPreviewVideo::OnPaint, this);
    CMessageBus::Instance().Register(BusTargetOf(this), WM_PREVIEW_FRAME,
                                     [this](uintptr_t, intptr_t) {
                                         Refresh(false);
                                         return 1;
                                     });
}

CPreviewVideo::~CPreviewVideo() {
    CMessageBus::Instance().Unregister(BusTargetOf(this));
}

void CPreviewVideo::Present(void* user, const unsigned char* rgb, int width, int height) {
    auto* self = static_cast<CPreviewVideo*>(user);
    bool post = false;
    {
        std::lock_guard lock(self->m_lock);
        // Written in the form the display takes (one 32-bit word a pixel),
        // into the buffer shown before the last paint: the same memory each
        // picture while the size stays.
        const size_t pixels = static_cast<size_t>(width) * height;
        self->m_frame.resize(pixels);
        RgbToDisplayPixels(rgb, self->m_frame.data(), pixels);
        self->m_nWidth = width;
        self->m_nHeight = height;
        post = !self->m_bPending;
        self->m_bPending = true;
    }
    // One drawing request at a time; a later picture replaces a waiting one.
    if (post) CMessageBus::Instance().Post(BusTargetOf(self), WM_PREVIEW_FRAME, 0, 0);
}

void CPreviewVideo::Stopped(void* user, int view) {
    auto* self = static_cast<CPreviewVideo*>(user);
    CMessageBus::Instance().Post(self->m_owner, WM_PREVIEW_STOPPED, static_cast<uintptr_t>(view),
                                 0);
}

void CPreviewVideo::ClearPicture() {
    {
        std::lock_guard lock(m_lock);
        m_frame.clear();
        m_nWidth = m_nHeight = 0;
        m_bPending = false;
    }
    m_shown.clear();
    Refresh(false);
}

wxSize CPreviewVideo::LastFrameSize() const {
    std::lock_guard lock(m_lock);
    return wxSize(m_nWidth, m_nHeight);
}

void CPreviewVideo::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    {
        std::lock_guard lock(m_lock);
        if (m_bPending) {
            m_bPending = false;
            // The callback writes the next picture into the buffer shown before.
            m_shown.swap(m_frame);
            m_nShownWidth = m_nWidth;
            m_nShownHeight = m_nHeight;
        }
    }
    const wxSize size = GetClientSize();
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    auto* cr = gc != nullptr ? static_cast<cairo_t*>(gc->GetNativeContext()) : nullptr;
    if (m_shown.empty() || size.x <= 0 || size.y <= 0 || cr == nullptr) {
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        return;
    }
    // The kept picture goes to the display as it is, through a surface over
    // its own memory (rows of 32-bit pixels need no padding): a wxBitmap
    // made for each picture is a fresh pixel buffer of the picture's size
    // each time, which cost the window most of a core where fresh pages are
    // dear. A picture of another size than the area (until the panel follows
    // a resize) is stretched over the whole area, each pixel from the one it
    // falls on, as the panel scales.
    cairo_surface_t* picture = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(m_shown.data()), CAIRO_FORMAT_RGB24, m_nShownWidth,
        m_nShownHeight, m_nShownWidth * 4);
    cairo_save(cr);
    if (m_nShownWidth != size.x || m_nShownHeight != size.y)
        cairo_scale(cr, static_cast<double>(size.x) / m_nShownWidth,
                    static_cast<double>(size.y) / m_nShownHeight);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_finish(picture);
    cairo_surface_destroy(picture);
    ++m_nDrawn;
}

// Resizable to GTK and pinned by size hints, as the other pop-ups.
CDlgPreview::CDlgPreview(long, const std::string& ip, const std::string& user,
                         const std::string& password, int port, int, int kind)
    : wxDialog(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(474, 297),
               wxBORDER_NONE | wxSYSTEM_MENU | wxRESIZE_BORDER | wxDIALOG_NO_PARENT),
      m_nKind(kind),
      m_strUser(user),
      m_strPassword(password),
      m_nPort(port),
      m_strIp(ip) {
    ZanPanelInitialize("FDConfig.xml");
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(ColourRef(BACKGROUND));
    m_btnClose = new CxSkinButton(this, IDC_CLOSE, wxDefaultPosition, wxSize(20, 20));
    m_btnMaximize = new CxSkinButton(this, IDC_MAXIMIZE, wxDefaultPosition, wxSize(20, 20));
    m_btnMinimize = new CxSkinButton(this, IDC_MINIMIZE, wxDefaultPosition, wxSize(20, 20));
    m_btnMinimize->Hide();
    m_video = new CPreviewVideo(this, IDC_VIDEO);
    m_video->Hide();
    m_title = new wxStaticText(this, IDC_TITLE, wxEmptyString, wxDefaultPosition, wxSize(300, 20),
                               wxST_NO_AUTORESIZE);
    m_title->SetForegroundColour(ColourRef(TITLE_COLOUR));
    m_title->SetBackgroundColour(ColourRef(BACKGROUND));
    m_logo = new wxStaticBitmap(this, IDC_LOGO, wxNullBitmap);
    m_logo->SetBackgroundColour(ColourRef(BACKGROUND));
    // In place of the video when the view cannot be opened.
    m_notice = new wxStaticText(this, IDC_NOTICE, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxST_NO_AUTORESIZE | wxALIGN_CENTRE_HORIZONTAL);
    m_notice->SetForegroundColour(ColourRef(TITLE_COLOUR));
    m_notice->SetBackgroundColour(ColourRef(BACKGROUND));
    m_notice->Hide();
    m_btnRetry = new CxSkinButton(this, IDC_RETRY, wxDefaultPosition, wxSize(80, 28));
    m_btnNoticeClose = new CxSkinButton(this, IDC_NOTICE_CLOSE, wxDefaultPosition, wxSize(80, 28));
    m_btnRetry->Hide();
    m_btnNoticeClose->Hide();

    m_btnClose->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClose(); });
    m_btnMaximize->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ToggleMaximize(); });
    m_btnRetry->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRetry(); });
    m_btnNoticeClose->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClose(); });
    // The window manager's close (and Alt+F4) closes like the button.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnClose(); });
    Bind(wxEVT_PAINT, &CDlgPreview::OnPaint, this);
    FilterEnterEscape(this);
    m_drag = std::make_unique<CWindowDrag>(this, [](int y) { return InPreviewBand(y); });
    m_drag->AddPassThrough(m_title);
    m_drag->AddPassThrough(m_logo);
    const auto doubleClick = [this](wxMouseEvent& e) {
        auto* source = static_cast<wxWindow*>(e.GetEventObject());
        const wxPoint client = ScreenToClient(source->ClientToScreen(e.GetPosition()));
        if (InPreviewBand(client.y)) {
            m_drag->Cancel();
            ToggleMaximize();
        }
        e.Skip();
    };
    Bind(wxEVT_LEFT_DCLICK, doubleClick);
    m_title->Bind(wxEVT_LEFT_DCLICK, doubleClick);
    CMessageBus& bus = CMessageBus::Instance();
    bus.Register(BusTargetOf(this), WM_PREVIEW_SHOWN, [this](uintptr_t, intptr_t) {
        if (m_wait != nullptr && Opening() && !m_bClosed) m_wait->ShowOver(GetScreenRect());
        return 1;
    });
    bus.Register(BusTargetOf(this), WM_PREVIEW_OPENED, [this](uintptr_t, intptr_t) {
        OnViewOpened();
        return 1;
    });
    bus.Register(BusTargetOf(this), WM_PREVIEW_STOPPED, [this](uintptr_t view, intptr_t) {
        if (view == 0) OnViewStopped();
        return 1;
    });
}

CDlgPreview::~CDlgPreview() {
    CMessageBus::Instance().Unregister(BusTargetOf(this));
    // Only a window torn down with the program has an opening left here:
    // destroying the panel ends it, so the join waits for no device.
    if (m_nPanel != 0) ZanPanelDestroy(m_nPanel);
    if (m_opener.joinable()) m_opener.join();
    ZanPanelInvalidate();
    std::fill(m_strPassword.begin(), m_strPassword.end(), '\0');
}

void CDlgPreview::OnInitDialog() {
    m_btnClose->SetSkin(SKIN_CLOSE);
    m_btnMaximize->SetSkin(SKIN_MAXIMIZE);
    m_btnMinimize->SetSkin(SKIN_MINIMIZE);
    m_btnRetry->SetSkin(SKIN_TEXT_BUTTON);
    m_btnNoticeClose->SetSkin(SKIN_TEXT_BUTTON);
    m_btnRetry->SetText(ToWx(CLanguage::GetText("tx.Preview_retry")));
    m_btnNoticeClose->SetText(ToWx(CLanguage::GetText("tx.Preview_close")));
    if (m_bmpLogo.IsOk()) m_logo->SetBitmap(m_bmpLogo);
    const wxString title = ToWx(PreviewTitle(m_strIp, m_nKind));
    m_title->SetLabel(title);
    SetTitle(title);
    // The band, the notice and its buttons as every window of the language.
    ApplyLayoutDirection(this);
    PlaceControls();
    m_video->Refresh();
    OpenView();
}

void CDlgPreview::PlaceControls() {
    const wxRect window = ToWxRect(m_rcWindow);
    SetSizeHints(window.GetSize(), window.GetSize());
    SetSize(window);
    const wxSize client = GetClientSize();
    const wxSize logo = m_bmpLogo.IsOk() ? m_bmpLogo.GetSize() : wxSize(0, 0);
    const tag_PreviewLayout l = LayoutPreview(client.x, client.y, logo.x, logo.y);
    m_video->SetSize(ToWxRect(l.video));
    m_btnClose->SetSize(ToWxRect(l.close));
    m_btnMaximize->SetSize(ToWxRect(l.maximize));
    m_btnMinimize->SetSize(ToWxRect(l.minimize));
    m_logo->SetSize(ToWxRect(l.logo));
    m_title->SetSize(ToWxRect(l.title));
    PlaceNotice();
    Refresh();
}

void CDlgPreview::PlaceNotice() {
    if (!m_notice->IsShown()) return;
    const tag_OstrelRect video = FromWxRect(m_video->GetRect());
    // Wrapped anew at each size, with the notice's own font.
    m_notice->SetLabel(m_strNotice);
    m_notice->Wrap(PreviewNoticeWrapWidth(video));
    m_notice->InvalidateBestSize();
    const wxSize text = m_notice->GetBestSize();
    const tag_PreviewNoticeLayout l =
        LayoutPreviewNotice(video, text.x, text.y, m_btnRetry->GetTextExtent(m_btnRetry->Text()).x,
                            m_btnNoticeClose->GetTextExtent(m_btnNoticeClose->Text()).x);
    m_notice->SetSize(ToWxRect(l.text));
    m_btnRetry->SetSize(ToWxRect(l.retry));
    m_btnNoticeClose->SetSize(ToWxRect(l.close));
}

void CDlgPreview::OpenView() {
    m_video->Show();
    if (m_nPanel == 0 && ZanPanelCreate(&m_nPanel, m_video->PanelWindow(), 1, 1, 1) != 0) {
        m_nPanel = 0;
        m_failure = {};
        ShowOutcome(-7);
        return;
    }
    ZanPanelViewStop(m_nPanel, 0);
    ZanPanelViewClose(m_nPanel, 0);
    // Nothing of an earlier view's picture (its thread has ended by now).
    m_video->ClearPicture();
    const wxSize size = m_video->GetClientSize();
    ZanPanelSetSize(m_nPanel, size.x, size.y);
    std::string address = LiveViewAddress(m_strUser, m_strPassword, m_strIp, m_nPort, m_nKind);
    if (m_wait == nullptr) m_wait = new CDlgMsg(this);
    // The window outlives the thread: its destructor and OnViewOpened join it.
    m_opener = std::thread([this, panel = m_nPanel, address = std::move(address)]() mutable {
        ZANPANEL_FAILURE failure{};
        int result = ZanPanelViewOpen(panel, 0, address.c_str());
        if (result == 0) {
            result = ZanPanelViewStart(panel, 0);
        } else {
            ZanPanelViewFailure(panel, 0, &failure);
        }
        // The address holds the password: not kept past the opening.
        std::fill(address.begin(), address.end(), '\0');
        m_nOpenResult = result;
        m_failure = failure;
        CMessageBus::Instance().Post(BusTargetOf(this), WM_PREVIEW_OPENED, 0, 0);
    });
    CMessageBus::Instance().Post(BusTargetOf(this), WM_PREVIEW_SHOWN, 0, 0);
}

void CDlgPreview::OnViewOpened() {
    if (m_opener.joinable()) m_opener.join();
    if (m_wait != nullptr) m_wait->Hide();
    if (m_bClosed) {
        // Closed while opening: the close steps the panel could not take then.
        ZanPanelViewStop(m_nPanel, 0);
        ZanPanelViewClose(m_nPanel, 0);
    } else {
        ShowOutcome(m_nOpenResult);
    }
    if (m_bReleased) Destroy();
}

void CDlgPreview::OnViewStopped() {
    // Only the view that plays now: not one closed, or opened anew, since
    // it stopped.
    if (!m_bStarted || m_bClosed || Opening() || m_nPanel == 0) return;
    ZANPANEL_FAILURE failure{};
    if (ZanPanelViewFailure(m_nPanel, 0, &failure) != 0 || failure.step == ZANPANEL_FAIL_NONE)
        return;
    ZanPanelViewStop(m_nPanel, 0);
    m_failure = failure;
    ShowOutcome(-1);
}

void CDlgPreview::ShowOutcome(int result) {
    const tag_PreviewOutcome o = PreviewOutcome(result, m_failure.step, m_failure.loginError);
    m_bStarted = o.playing;
    if (!o.playing && m_nPanel != 0) ZanPanelViewClose(m_nPanel, 0);
    m_strNotice = ToWx(o.heading + u"\n" + o.reason);
    m_video->Show(o.playing);
    m_notice->Show(!o.playing);
    m_btnRetry->Show(!o.playing);
    m_btnNoticeClose->Show(!o.playing);
    PlaceNotice();
    Refresh();
}

void CDlgPreview::ShowOutcome(int result, const ZANPANEL_FAILURE& failure) {
    // m_failure belongs to an opening while it runs.
    if (Opening()) return;
    m_failure = failure;
    ShowOutcome(result);
}

void CDlgPreview::OnRetry() {
    if (Opening() || m_bClosed) return;
    m_notice->Hide();
    m_btnRetry->Hide();
    m_btnNoticeClose->Hide();
    m_video->Refresh();
    OpenView();
}

void CDlgPreview::Release() {
    m_bReleased = true;
    if (!Opening()) Destroy();
}

int CDlgPreview::DoModal() {
    OnInitDialog();
    return ShowModal();
}

void CDlgPreview::OnClose() {
    if (m_bClosed) return;
    m_bClosed = true;
    // While the view is being opened the panel is busy with it: the window
    // goes now, the view once the opening has ended (OnViewOpened).
    if (m_wait != nullptr) m_wait->Hide();
    if (m_nPanel != 0 && !Opening()) {
        ZanPanelViewStop(m_nPanel, 0);
        ZanPanelViewClose(m_nPanel, 0);
    }
    m_bStarted = false;
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_PREVIEW_CLOSED, 0, 0);
    if (IsModal()) EndModal(IDOK);
}

void CDlgPreview::ToggleMaximize() {
    std::optional<tag_OstrelRect> workArea;
    if (!m_maximize.IsMaximized()) {
        int index = wxDisplay::GetFromPoint(wxGetMousePosition());
        if (index == wxNOT_FOUND) index = 0;
        if (index >= 0 && static_cast<unsigned>(index) < wxDisplay::GetCount()) {
            const wxRect area = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
            if (!area.IsEmpty()) workArea = FromWxRect(area);
        }
        if (!workArea) return;
    }
    const std::optional<tag_OstrelRect> target =
        m_maximize.Toggle(FromWxRect(GetScreenRect()), workArea);
    if (!target) return;
    m_rcWindow = *target;
    PlaceControls();
    const wxSize size = m_video->GetClientSize();
    if (m_nPanel != 0) ZanPanelSetSize(m_nPanel, size.x, size.y);
    m_video->Refresh();
}

void CDlgPreview::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(ColourRef(BACKGROUND)));
    dc.Clear();
}
