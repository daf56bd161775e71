// The live preview: a dark modal window with the page logo, the title
// "<Live View> - address - stream", maximise and close buttons and the video
// area, into which the video panel (platform/zanpanel) plays the device's
// stream. Every way of closing it (the close button, the window manager,
// Alt+F4) stops and closes the view and tells the main window
// (WM_PREVIEW_CLOSED). Enter and Escape do nothing.
//
// The view is opened on a thread of its own while the wait box shows over
// the window, so a device that is slow to answer (or never answers) leaves
// the window working; a window closed meanwhile hides at once and is
// destroyed once the opening has ended (Release). A view that cannot be
// opened, or that stops after it played (its stream ended, or brought no
// picture for a while), says so and why in place of the video
// (PreviewOutcome), with buttons to try again and to close the window.
// The window is mirrored in a right-to-left language, as every window of
// the program; the picture is not.
//
// Threads: the window runs on the user-interface thread; m_opener opens and
// starts the view (the panel's own calls, nothing of the window), writes
// m_nOpenResult and m_failure, which the window reads only after joining
// it, and posts that it has ended; the panel's thread hands pictures to
// CPreviewVideo::Present, which keeps the latest under m_lock and asks the
// user-interface thread (message bus) to draw it, and says through
// CPreviewVideo::Stopped (a message to the window) that the view stopped.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messagebus.h"
#include "ostrelwindow.h"
#include "zanpanel.h"

class CDlgMsg;
class CWindowDrag;
class CxSkinButton;
class wxStaticBitmap;
class wxStaticText;

// The video area: draws the latest picture of the panel; tells its parent
// (WM_PREVIEW_STOPPED, wParam: the view) that a view stopped by itself.
class CPreviewVideo : public wxWindow {
public:
    CPreviewVideo(wxWindow* parent, int id);
    ~CPreviewVideo() override;
    ZANPANEL_WINDOW* PanelWindow() { return &m_panelWindow; }
    // Pictures drawn so far and the size of the last one (0 x 0 when there
    // is none).
    unsigned long long FramesDrawn() const { return m_nDrawn; }
    wxSize LastFrameSize() const;
    // Forgets the last picture: a view opened anew shows nothing of the
    // one before.
    void ClearPicture();
    // A camera's picture is shown as it is in every language.
    void SetLayoutDirection(wxLayoutDirection) override {
        wxWindow::SetLayoutDirection(wxLayout_LeftToRight);
    }

private:
    static void Present(void* user, const unsigned char* rgb, int width, int height);
    static void Stopped(void* user, int view);
    void OnPaint(wxPaintEvent& e);

    ZANPANEL_WINDOW m_panelWindow{};
    BusTarget m_owner;
    mutable std::mutex m_lock;
    // The waiting picture, one 0x00RRGGBB word a pixel.
    std::vector<uint32_t> m_frame;
    int m_nWidth = 0, m_nHeight = 0;
    bool m_bPending = false;
    // The picture drawn (the window's thread only), as m_frame.
    std::vector<uint32_t> m_shown;
    int m_nShownWidth = 0, m_nShownHeight = 0;
    std::atomic<unsigned long long> m_nDrawn{0};
};

class CDlgPreview : public wxDialog {
public:
    enum : int {
        IDC_CLOSE = 1190,
        IDC_MAXIMIZE = 1137,
        IDC_MINIMIZE = 1037,
        IDC_VIDEO = 1189,
        IDC_TITLE = 1253,
        IDC_LOGO = 1148,
        IDC_NOTICE = 1260,
        IDC_RETRY = 1261,
        IDC_NOTICE_CLOSE = 1262,
    };
    static constexpr unsigned BACKGROUND = 0x313131;
    static constexpr unsigned TITLE_COLOUR = 0xFFFFFF;

    // The seven values of the opener: login handle, device address, user,
    // password, port, a reserved value and the stream kind.
    CDlgPreview(long login, const std::string& ip, const std::string& user,
                const std::string& password, int port, int reserved, int kind);
    ~CDlgPreview() override;

    // Where the window goes (screen co-ordinates).
    void SetWindowRect(const tag_OstrelRect& rect) { m_rcWindow = rect; }
    // The page logo in the title band (none when null).
    void SetLogo(const wxBitmap& logo) { m_bmpLogo = logo; }
    int DoModal();
    // After DoModal, in place of deleting: destroys the window now, or once
    // an opening still under way has ended.
    void Release();

    void ToggleMaximize();
    // The close steps: stop and close the view, tell the main window, end.
    void OnClose();
    // Opens the view again after it could not be opened or stopped.
    void OnRetry();
    // Shows what an opening gave (the panel's result and its account of a
    // failure): the video, or the notice of why there is none. The window
    // calls it when its opening ends; tests show any outcome with it (not
    // while an opening runs: then it does nothing).
    void ShowOutcome(int result, const ZANPANEL_FAILURE& failure);

    int Panel() const { return m_nPanel; }
    bool ViewStarted() const { return m_bStarted; }
    // True while the view is being opened.
    bool Opening() const { return m_opener.joinable(); }
    const CDlgMsg* WaitBox() const { return m_wait; }
    CPreviewVideo* Video() const { return m_video; }
    // The notice of a view that could not be opened (hidden otherwise).
    wxStaticText* Notice() const { return m_notice; }
    const std::string& Address() const { return m_strAddress; }

private:
    void OnInitDialog();
    void PlaceControls();
    void OpenView();
    void OnViewOpened();
    void OnViewStopped();
    void ShowOutcome(int result);
    void PlaceNotice();
    void OnPaint(wxPaintEvent& e);

    int m_nKind;
    std::string m_strUser;
    std::string m_strPassword;
    int m_nPort;
    std::string m_strIp;
    std::string m_strAddress;
    tag_OstrelRect m_rcWindow;
    int m_nPanel = 0;
    bool m_bStarted = false;
    bool m_bClosed = false;
    bool m_bReleased = false;
    std::thread m_opener;
    wxString m_strNotice;
    int m_nOpenResult = 0;
    ZANPANEL_FAILURE m_failure{};
    CMaximizeState m_maximize;
    wxBitmap m_bmpLogo;

    CxSkinButton* m_btnClose = nullptr;
    CxSkinButton* m_btnMaximize = nullptr;
    CxSkinButton* m_btnMinimize = nullptr;
    CPreviewVideo* m_video = nullptr;
    wxStaticText* m_title = nullptr;
    wxStaticBitmap* m_logo = nullptr;
    wxStaticText* m_notice = nullptr;
    CxSkinButton* m_btnRetry = nullptr;
    CxSkinButton* m_btnNoticeClose = nullptr;
    CDlgMsg* m_wait = nullptr;
    std::unique_ptr<CWindowDrag> m_drag;
};

// Runs the live preview of a device modally over the main window (the
// cover lies behind it until it closes): login handle, IP, user,
// password, port, a reserved value and the stream kind (2 main, 3 sub).
// The main window provides it.
void ShowPreview(long login, const std::string& ip, const std::string& user,
                 const std::string& password, int port, int reserved, int kind);
