// The own controls in a plain window under the virtual display: skinned
// button, address field and banded list. Needs a display (scripts/test.sh
// always provides one).
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dcclient.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/panel.h>
#include <wx/uiaction.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devicesearch.h"
#include "dlgdevinfo.h"
#include "dlgloginlocal.h"
#include "dlgmodifymodel.h"
#include "dlgmodifynetworknew.h"
#include "dlgpreview.h"
#include "dlgmsg.h"
#include "devlistmodel.h"
#include "dlgtip.h"
#include "mycolorlistctrlex.h"
#include "popupframe.h"
#include "skinlook.h"
#include "inifile.h"
#include "ipaddressctrl.h"
#include "language.h"
#include "msgbox.h"
#include "ostreldlg.h"
#include "tool.h"
#include "xskinbutton.h"
#include "zantest/loopback.h"
#include "zantest/networkrecord.h"
#include "zansocket.h"
#include "zantest/require.h"
#include "zantest/waitfor.h"
#include "mainwindowtest.h"
#include "windowtest.h"

using namespace ostreltest;

namespace {

// A plain window holding the controls under test.
class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        OSTREL_REQUIRE_WX();
        host = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(100, 100), wxSize(400, 300),
                           wxBORDER_NONE);
        // The controls sit on a panel: a frame stretches a lone child over itself.
        panel = new wxPanel(host);
        panel->SetBackgroundColour(*wxWHITE);
    }
    void TearDown() override {
        if (host != nullptr) {
            host->Destroy();
            Pump();
        }
    }
    void ShowHost() {
        host->Show();
        Pump([this] { return host->IsShownOnScreen(); });
        Pump();
    }
    // Shows a box given its content and gives its text.
    static wxStaticText* ShowTip(CDlgTip& tip) {
        tip.OnInitDialog();
        tip.Show();
        Pump([&] { return tip.IsShownOnScreen(); });
        Pump();
        return dynamic_cast<wxStaticText*>(tip.FindWindow(1257));
    }
    wxFrame* host = nullptr;
    wxPanel* panel = nullptr;
};

const wxColour BLUE(0x00, 0x78, 0xD7);
const wxColour GREY(0xC8, 0xC8, 0xC8);

// The video area draws each picture the panel hands it on the panel's own
// thread: the newest one, kept through a repaint without a new picture, one
// of another size scaled to the area, and nothing once the picture is
// cleared.
TEST_F(Controls, VideoAreaShowsTheNewestPictureAndKeepsIt) {
    auto* video = new CPreviewVideo(panel, wxID_ANY);
    video->SetSize(20, 20, 160, 120);
    ShowHost();
    ZANPANEL_WINDOW* window = video->PanelWindow();
    auto present = [&](const wxColour& c, int width, int height) {
        std::vector<unsigned char> rgb;
        for (int i = 0; i < width * height; ++i)
            rgb.insert(rgb.end(), {c.Red(), c.Green(), c.Blue()});
        std::thread([&] { window->present(window->user, rgb.data(), width, height); }).join();
    };
    const wxPoint corners[] = {{2, 2}, {157, 117}};
    const struct {
        wxColour colour;
        int width, height;
    } pictures[] = {{*wxRED, 160, 120}, {*wxBLUE, 160, 120}, {*wxGREEN, 80, 60}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.colour.GetAsString().ToStdString());
        present(p.colour, p.width, p.height);
        for (const wxPoint& at : corners) EXPECT_EQ(WaitForPixel(video, at, p.colour), p.colour);
    }
    video->Refresh();
    Pump();
    EXPECT_EQ(WaitForPixel(video, corners[0], *wxGREEN), *wxGREEN);
    EXPECT_EQ(video->LastFrameSize(), wxSize(80, 60));
    video->ClearPicture();
    EXPECT_EQ(WaitForPixel(video, corners[1], *wxBLACK), *wxBLACK);
}

// Hands the video area a picture on a thread of its own, as the panel's
// drawing thread does.
void PresentOnAThread(CPreviewVideo* video, const std::vector<unsigned char>& rgb, int width,
                      int height) {
    ZANPANEL_WINDOW* window = video->PanelWindow();
    std::thread([&] { window->present(window->user, rgb.data(), width, height); }).join();
}

// A picture of four quarters: red, green above; blue, white below.
std::vector<unsigned char> Quarters(int width, int height) {
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2, below = y >= height / 2;
            const wxColour c = below ? (right ? *wxWHITE : *wxBLUE) : (right ? *wxGREEN : *wxRED);
            rgb.insert(rgb.end(), {c.Red(), c.Green(), c.Blue()});
        }
    return rgb;
}

// The video area stretches each picture over the whole area, each pixel
// from the one it falls on: every quarter of the picture shows in its
// place, out to the area's corners and up to two pixels from the middle,
// at the area's size, from a smaller picture, after the area grew (the
// panel's next picture still of the old size, then one of the new) and
// after it shrank. Kept as artifacts.
TEST_F(Controls, VideoAreaDrawsEachQuarterInItsPlaceAtAnySize) {
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    auto* video = new CPreviewVideo(panel, wxID_ANY);
    video->SetSize(20, 20, 160, 120);
    ShowHost();
    const struct {
        wxSize area, picture;
    } steps[] = {{{160, 120}, {160, 120}},
                 {{160, 120}, {80, 60}},
                 {{300, 150}, {160, 120}},
                 {{300, 150}, {300, 150}},
                 {{120, 90}, {300, 150}}};
    for (const auto& s : steps) {
        const std::string name = std::to_string(s.area.x) + "x" + std::to_string(s.area.y) +
                                 "-from-" + std::to_string(s.picture.x) + "x" +
                                 std::to_string(s.picture.y);
        SCOPED_TRACE(name);
        if (video->GetClientSize() != s.area) {
            video->SetSize(20, 20, s.area.x, s.area.y);
            Pump([&] { return video->GetClientSize() == s.area; });
        }
        PresentOnAThread(video, Quarters(s.picture.x, s.picture.y), s.picture.x, s.picture.y);
        const int w = s.area.x, h = s.area.y, mx = w / 2, my = h / 2;
        const struct {
            wxPoint at;
            wxColour colour;
        } looks[] = {{{1, 1}, *wxRED},           {{mx - 2, my - 2}, *wxRED},
                     {{w - 2, 1}, *wxGREEN},     {{mx + 1, my - 2}, *wxGREEN},
                     {{1, h - 2}, *wxBLUE},      {{mx - 2, my + 1}, *wxBLUE},
                     {{w - 2, h - 2}, *wxWHITE}, {{mx + 1, my + 1}, *wxWHITE}};
        // One read of the area's pixels a look.
        std::vector<unsigned char> rgb;
        const auto shown = [&](const wxPoint& at) {
            const size_t i = (static_cast<size_t>(at.y) * w + at.x) * 3;
            return i + 2 < rgb.size() ? wxColour(rgb[i], rgb[i + 1], rgb[i + 2]) : wxColour();
        };
        WaitForScreen([&] {
            rgb = ScreenRegion(video->GetScreenRect());
            for (const auto& l : looks)
                if (shown(l.at) != l.colour) return false;
            return true;
        });
        for (const auto& l : looks) EXPECT_EQ(shown(l.at), l.colour) << l.at.x << "," << l.at.y;
        EXPECT_EQ(video->LastFrameSize(), s.picture);
        // Kept from the pixels read (each read of the screen runs a program).
        wxImage shot(w, h);
        if (rgb.size() == static_cast<size_t>(w) * h * 3)
            std::copy(rgb.begin(), rgb.end(), shot.GetData());
        EXPECT_TRUE(shot.SaveFile((artifacts / ("live-view-" + name + ".png")).string(),
                                  wxBITMAP_TYPE_PNG));
    }
}

// A picture is drawn without fresh memory. Ostrel runs the allocator so that
// blocks of 1 MiB and more come fresh from the system and go back when freed
// (COperateModel); a bitmap made for each picture then faulted in about a
// picture's pages every time, which cost the window most of a core on a
// machine where page faults are dear. Over pictures drawn on a large area
// the process's minor page faults stay far below one picture's pages a
// picture.
TEST_F(Controls, VideoAreaDrawsPicturesWithoutFreshMemoryEach) {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    constexpr int W = 1000, H = 600, PICTURES = 20;
    constexpr long PICTURE_PAGES = long{W} * H * 4 / 4096;
    host->SetSize(0, 0, W + 40, H + 40);
    auto* video = new CPreviewVideo(panel, wxID_ANY);
    video->SetSize(20, 20, W, H);
    ShowHost();
    ASSERT_EQ(video->GetClientSize(), wxSize(W, H));
    std::vector<unsigned char> pictures[2] = {Quarters(W, H), Quarters(W, H)};
    std::reverse(pictures[1].begin(), pictures[1].end());
    // One thread hands the pictures, as the panel's drawing thread does,
    // each once the one before is drawn; the window's thread draws them.
    ZANPANEL_WINDOW* window = video->PanelWindow();
    rusage before{}, after{};
    std::atomic<bool> done{false};
    int notDrawn = -1;
    std::thread feeder([&] {
        for (int n = 0; n < PICTURES + 2 && notDrawn < 0; ++n) {
            // What is made once for the area's size is out of the count.
            if (n == 2) getrusage(RUSAGE_SELF, &before);
            const unsigned long long drawn = video->FramesDrawn();
            window->present(window->user, pictures[n % 2].data(), W, H);
            if (!zantest::WaitFor([&] { return video->FramesDrawn() > drawn; },
                                  std::chrono::seconds(10)))
                notDrawn = n;
        }
        getrusage(RUSAGE_SELF, &after);
        done = true;
    });
    // Ends: the feeder gives up on the first picture not drawn in 10 s.
    while (!done) Pump([&] { return done.load(); });
    feeder.join();
    ASSERT_EQ(notDrawn, -1) << "a picture was not drawn";
    const long perPicture = (after.ru_minflt - before.ru_minflt) / PICTURES;
    RecordProperty("minor_faults_a_picture", static_cast<int>(perPicture));
    EXPECT_LT(perPicture, PICTURE_PAGES / 8)
        << "minor page faults a picture (one picture is " << PICTURE_PAGES << " pages)";
}

TEST_F(Controls, SkinnedButtonShowsFourLooksAndClicksOncePerPressAndRelease) {
    auto* button = new CxSkinButton(panel, 1500, wxPoint(40, 40), wxSize(28, 28));
    button->SetSkin(SKIN_ALL);
    int clicks = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    ShowHost();
    wxUIActionSimulator sim;
    const wxPoint centre = button->ClientToScreen(wxPoint(14, 14));
    const wxPoint away = host->ClientToScreen(wxPoint(300, 200));
    const wxPoint ground(2, 2), edge(0, 0);  // off the glyph; the frame of the hover look

    sim.MouseMove(away);
    Pump();
    EXPECT_EQ(WaitForPixel(button, ground, *wxWHITE), *wxWHITE) << "normal";
    EXPECT_EQ(WaitForPixel(button, edge, *wxWHITE), *wxWHITE);
    sim.MouseMove(centre);
    EXPECT_EQ(WaitForPixel(button, edge, BLUE), BLUE) << "hover: framed";
    EXPECT_EQ(WaitForPixel(button, ground, *wxWHITE), *wxWHITE);
    sim.MouseDown();
    EXPECT_EQ(WaitForPixel(button, ground, BLUE), BLUE) << "pressed";
    // Dragged off before the release: the pushed look goes and no click.
    sim.MouseMove(away);
    EXPECT_EQ(WaitForPixel(button, ground, *wxWHITE), *wxWHITE);
    sim.MouseUp();
    Pump();
    EXPECT_EQ(clicks, 0);
    // Press and release over the button: one click.
    sim.MouseMove(centre);
    Pump();
    sim.MouseClick();
    Pump([&] { return clicks > 0; });
    EXPECT_EQ(clicks, 1);

    button->Disable();
    EXPECT_EQ(WaitForPixel(button, ground, GREY), GREY) << "disabled";
    sim.MouseClick();
    Pump();
    EXPECT_EQ(clicks, 1) << "a disabled button ignores clicks";
    button->Enable();
    button->SetForcedImage(FORCED_DISABLED);
    EXPECT_EQ(WaitForPixel(button, ground, GREY), GREY) << "forced 3 while hovered";
}

// The address field typed into with the keyboard: dots and third digits
// move on, letters stay out, a part above 255 becomes 255, and every typed
// change reaches the parent as the field's own notice (setting the address
// from code raises none).
TEST_F(Controls, AddressFieldTakesTypedAddressesPartByPart) {
    auto* field = new CIpAddressCtrl(panel, 1040, wxPoint(20, 20), wxSize(177, 23));
    std::vector<std::string> notices;
    panel->Bind(wxEVT_TEXT, [&](wxCommandEvent& e) {
        if (e.GetId() == 1040) notices.push_back(field->GetAddressText());
    });
    ShowHost();
    field->SetAddressText("10.1.2.3");
    EXPECT_EQ(field->GetAddressText(), "10.1.2.3");
    EXPECT_TRUE(notices.empty());
    field->SetAddressText("10.1.2");
    EXPECT_TRUE(field->IsBlank()) << "not an address: blank";
    EXPECT_EQ(field->GetAddressText(), "0.0.0.0");
    EXPECT_EQ(field->GetAddress(), 0u);

    host->Raise();
    field->Part(0)->SetFocus();
    Pump([&] { return field->Part(0)->HasFocus(); });
    ASSERT_TRUE(field->Part(0)->HasFocus());
    wxUIActionSimulator sim;
    sim.Text("192.168x.3.300");
    Pump([&] { return field->GetAddressText() == "192.168.3.255"; });
    EXPECT_EQ(field->GetAddressText(), "192.168.3.255");
    EXPECT_EQ(field->GetAddress(), 0xC0A803FFu);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), "192.168.3.255");
    EXPECT_EQ(notices.front(), "1.0.0.0") << "one notice per typed digit";
    // A dot in an empty part does not move on.
    field->SetAddressText("");
    field->Part(1)->SetFocus();
    Pump([&] { return field->Part(1)->HasFocus(); });
    sim.Text(".7");
    Pump([&] { return field->Part(1)->GetValue() == "7"; });
    EXPECT_EQ(field->GetAddressText(), "0.7.0.0");
    field->Enable(false);
    EXPECT_FALSE(field->Part(0)->IsEnabled());
}

TEST_F(Controls, ListShowsBandsSelectionGridAndLocksDividers) {
    auto* list = new CMyColorListCtrlEx(panel, 1501, wxPoint(0, 0), wxSize(300, 200));
    list->InsertColumn(0, "IP", 80);
    list->InsertColumn(1, "MAC", 60);
    for (long row = 0; row < 3; ++row) {
        list->InsertItem(row, "r");
        list->SetItemText(row, 1, "m");
    }
    list->SetResizableColumns(0x1);
    long selected = -1;
    host->Bind(wxEVT_LIST_ITEM_SELECTED, [&](wxListEvent& e) { selected = e.GetIndex(); });
    ShowHost();
    wxUIActionSimulator sim;
    // Select row 1 with a real click.
    sim.MouseMove(list->ClientToScreen(wxPoint(40, LIST_HEADER_HEIGHT + LIST_ROW_HEIGHT + 12)));
    Pump();
    sim.MouseClick();
    Pump([&] { return selected == 1; });
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(list->IsSelected(1));

    const auto rowY = [](int row) { return LIST_HEADER_HEIGHT + row * LIST_ROW_HEIGHT + 12; };
    const wxColour even = ColourRef(LIST_EVEN_ROW), odd = ColourRef(LIST_ODD_ROW),
                   chosen = ColourRef(LIST_SELECTED_ROW);
    const struct {
        const char* what;
        wxPoint at;
        wxColour colour;
    } points[] = {
        {"row 0, even", {70, rowY(0)}, even},
        {"row 1, selected", {70, rowY(1)}, chosen},
        {"row 2, even", {70, rowY(2)}, even},
        {"right of the columns, by index", {250, rowY(1)}, odd},
        {"right of the columns, row 0", {250, rowY(0)}, even},
        {"grid between the columns", {79, rowY(0)}, *wxWHITE},
        {"grid between rows", {40, LIST_HEADER_HEIGHT + LIST_ROW_HEIGHT - 1}, *wxWHITE},
        {"header", {70, 3}, ColourRef(LIST_HEADER)},
    };
    for (const auto& p : points) {
        EXPECT_EQ(WaitForPixel(list, p.at, p.colour), p.colour) << p.what;
    }

    // Divider 0 may be dragged; divider 1 not.
    const auto drag = [&](int x) {
        sim.MouseMove(list->ClientToScreen(wxPoint(x, LIST_HEADER_HEIGHT / 2)));
        Pump();
        sim.MouseDown();
        Pump();
        sim.MouseMove(list->ClientToScreen(wxPoint(x + 20, LIST_HEADER_HEIGHT / 2)));
        Pump();
        sim.MouseUp();
        Pump();
    };
    drag(80);
    EXPECT_EQ(list->GetColumnWidth(0), 100);
    drag(160);
    EXPECT_EQ(list->GetColumnWidth(1), 60);
}

// The longest message of English, Russian and Arabic (placeholders filled)
// in the box: wrapped, every line fits the text area by the control's own
// font, the lines hold the whole text, the area lies inside the box above
// the button band, and success shows the information image, errors the
// warning image. Screenshots stay beside the build as artifacts.
TEST_F(Controls, TipWrapsAndGrowsUntilTheLongestMessageShowsWhole) {
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    CLanguage* language = CLanguage::GetInstance();
    const std::u16string before = language->CurrentPath();
    const auto blue = [](const wxImage& im) {
        const int x = im.GetWidth() / 2, y = im.GetHeight() * 9 / 10;
        return im.GetBlue(x, y) > 150 && im.GetRed(x, y) < 100;
    };
    for (const char* file : {"eng.lang", "Ru.lang", "Ar.lang"}) {
        SCOPED_TRACE(file);
        const std::string path = std::string(OSTREL_SOURCE_DIR) + "/Config File/Lang/" + file;
        ASSERT_TRUE(language->Load(Tool::ToWide(path), true));
        std::u16string longest;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("msg.", 0) != 0 && line.rfind("info.", 0) != 0) continue;
            const std::u16string text =
                FormatText(CLanguage::GetText(line.substr(0, line.find('=')).c_str()),
                           {u"1C:BE:E0:12:34:56 (192.168.100.100)"});
            if (text.size() > longest.size()) longest = text;
        }
        ASSERT_GT(longest.size(), 80u);

        for (const int kind : {TIP_ICON_INFO, TIP_ICON_WARNING}) {
            CDlgTip tip;
            tip.SetContent(longest, CLanguage::GetText("msg.Msg"), kind == TIP_ICON_WARNING, true,
                           kind);
            wxStaticText* text = ShowTip(tip);
            ASSERT_NE(text, nullptr);
            const wxRect area = text->GetRect();
            const wxSize client = tip.GetClientSize();
            EXPECT_LE(area.GetRight(), client.x);
            EXPECT_LE(area.GetBottom(), client.y - TIP_BUTTON_BAND);
            EXPECT_LE(client.x, TIP_TEXT_MAX_WIDTH + 120);
            const wxString shown = text->GetLabelText();
            EXPECT_GT(shown.Freq('\n'), 0);
            wxClientDC dc(text);
            dc.SetFont(text->GetFont());
            const wxSize extent = dc.GetMultiLineTextExtent(shown);
            EXPECT_LE(extent.x, area.width) << shown;
            EXPECT_LE(extent.y, area.height) << shown;
            wxString whole = ToWx(longest), lines = shown;
            whole.Replace(" ", "");
            lines.Replace(" ", "");
            lines.Replace("\n", "");
            EXPECT_EQ(lines, whole);
            auto* icon = dynamic_cast<wxStaticBitmap*>(tip.FindWindow(1147));
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(blue(icon->GetBitmap().ConvertToImage()), kind == TIP_ICON_INFO);
            const std::string shot =
                (artifacts / ("tip-" + std::to_string(kind) + "-" + file + ".png")).string();
            EXPECT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);
            tip.Hide();
            Pump();
        }
    }
    language->Load(before, true);
}

// The network dialog with DHCP on and off, and the export's replace
// question, in three scripts; the screenshots stay beside the build.
TEST_F(Controls, NetworkDialogAndReplaceQuestionInThreeLanguages) {
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    CLanguage* language = CLanguage::GetInstance();
    const std::u16string before = language->CurrentPath();
    for (const char* file : {"eng.lang", "Ru.lang", "Ar.lang"}) {
        SCOPED_TRACE(file);
        const std::string name = std::string(file).substr(0, std::string(file).find('.'));
        const std::string path = std::string(OSTREL_SOURCE_DIR) + "/Config File/Lang/" + file;
        ASSERT_TRUE(language->Load(Tool::ToWide(path), true));

        CDlgModifyNetworkNew network;
        network.m_record = zantest::NetworkRecord({.mac = "02:AA:00:00:00:01",
                                                   .ip = "127.0.0.10",
                                                   .gateway = "127.0.0.1",
                                                   .mask = "255.0.0.0",
                                                   .dns1 = "127.0.0.53",
                                                   .dns2 = "127.0.0.54",
                                                   .dhcp = NET_DHCP_ON});
        network.m_record.m_nCaps = DEVCAP_LAN_V3;
        network.m_bV3 = true;
        int on = 0, off = 0;
        WhenModal<CDlgModifyNetworkNew>([&](CDlgModifyNetworkNew& d) {
            auto* dhcp = dynamic_cast<wxCheckBox*>(d.FindWindow(IDC_NET_DHCP));
            ASSERT_NE(dhcp, nullptr);
            Pump();
            on = MarkedPixels(ScreenRegion(ShownScreenRect(dhcp)));
            SaveScreenRegion(d.GetScreenRect(), artifacts / ("network-dhcp-on-" + name + ".png"));
            dhcp->SetValue(false);
            wxCommandEvent click(wxEVT_CHECKBOX, dhcp->GetId());
            click.SetEventObject(dhcp);
            dhcp->GetEventHandler()->ProcessEvent(click);
            Pump();
            off = MarkedPixels(ScreenRegion(ShownScreenRect(dhcp)));
            SaveScreenRegion(d.GetScreenRect(), artifacts / ("network-dhcp-off-" + name + ".png"));
            d.EndModal(IDCANCEL);
        });
        network.DoModal();
        EXPECT_GE(on, off + 100) << "the tick does not show";

        CDlgTip tip;
        tip.SetContent(FormatText(CLanguage::GetText("msg.Replace_existing_file"), {u"export.coi"}),
                       CLanguage::GetText("msg.Msg"), true, true, TIP_ICON_QUESTION);
        wxStaticText* text = ShowTip(tip);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->GetLabelText().Contains("export.coi"));
        SaveScreenRegion(tip.GetScreenRect(), artifacts / ("replace-question-" + name + ".png"));
        tip.Hide();
        Pump();
    }
    language->Load(before, true);
}

}  // namespace

int main(int argc, char** argv) {
    tag_WindowHost host;
    host.settleRounds = 20;
    return RunWindowTests(argc, argv, host);
}
