// The batch operations page as a real window under the virtual display,
// against the device simulator: the tree's boxes, the sub-dialogs' checks
// and a reboot run from its button to the results beside the devices.
// Skipped without a display, failed without one under CI.
#include <gtest/gtest.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "batchtest.h"
#include "dlgoperate.h"
#include "dlgoperatesub.h"
#include "dlgtip.h"
#include "language.h"
#include "layoutdirection.h"
#include "messagebus.h"
#include "msgbox.h"
#include "mytreectrl.h"
#include "skinlook.h"
#include "skinresource.h"
#include "sondel.h"
#include "textdirection.h"
#include "windowtest.h"
#include "zantest/devsimproc.h"

using namespace ostreltest;

namespace {

bool g_answerOk = false;
// The picture of the last message box shown.
wxImage g_lastIcon;

// Ends the box on screen: OK when the test says so, else Cancel.
void AnswerBox(const ShownBox&) {
    g_lastIcon = wxImage();
    for (wxWindow* w : wxTopLevelWindows) {
        auto* tip = dynamic_cast<CDlgTip*>(w);
        auto* icon =
            tip != nullptr ? dynamic_cast<wxStaticBitmap*>(tip->FindWindow(1147)) : nullptr;
        if (icon != nullptr && icon->GetBitmap().IsOk())
            g_lastIcon = icon->GetBitmap().ConvertToImage();
    }
    const int answer = g_answerOk ? IDOK : IDCANCEL;
    wxTheApp->CallAfter([answer] {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* d = dynamic_cast<wxDialog*>(w);
            if (d != nullptr && d->IsModal()) d->EndModal(answer);
        }
    });
}

class OperateWindow : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (!Started()) return;
        g_answerOk = false;
        ASSERT_TRUE(
            CLanguage::GetInstance()->Load(Tool::ToWide(dir / "Config File/Lang/eng.lang"), true));
        std::string fleet = "[defaults]\naccount=admin:Adm1n!pw\nscrypt_log_n=10\nreboot_ms=50\n";
        for (int i = 1; i <= 4; ++i) {
            fleet += "[device]\nmac=02:33:44:55:66:0" + std::to_string(i) +
                     "\nip=" + sim.Block().Ip(i) + "\n" + deviceLines(i);
        }
        ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
        for (int i = 1; i <= 4; ++i) {
            const std::string mac = "02:33:44:55:66:0" + std::to_string(i);
            map[mac].m_strMac = mac;
            map[mac].m_strIp = sim.Block().Ip(i);
            map[mac].m_nTcpPort = 34567;
        }
        SondelInit(0, nullptr);
        frame = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(1211, 700));
        page = new CDlgOperate(frame, nullptr, &map, &login, dir / "Config File/Config/Config.ini");
        page->Show();
        frame->Show();
        Pump([this] { return frame->IsShownOnScreen(); });
        CMessageBus::Instance().Send(OSTREL_PAGE_OPERATE, WM_SEARCH_DONE, 0, 0);
    }
    void TearDown() override {
        if (frame == nullptr) return;
        Pump([this] { return !page->IsOperating(); });
        page->Model().WaitIdle();
        frame->Destroy();
        Pump();
    }
    wxString ItemText(size_t i) {
        wxTreeItemIdValue cookie;
        const wxTreeItemId root = page->Tree()->GetRootItem();
        wxTreeItemId id = page->Tree()->GetFirstChild(root, cookie);
        for (size_t k = 0; k < i && id.IsOk(); ++k) id = page->Tree()->GetNextChild(root, cookie);
        return id.IsOk() ? page->Tree()->GetItemText(id) : wxString();
    }
    void StateClick(const wxTreeItemId& id) {
        wxTreeEvent e(wxEVT_TREE_STATE_IMAGE_CLICK, page->Tree(), id);
        page->Tree()->GetEventHandler()->ProcessEvent(e);
    }
    wxString Ip(int i) { return wxString::FromUTF8(sim.Block().Ip(i)); }

    // What each of the four devices does wrong: the third refuses logins.
    std::function<std::string(int)> deviceLines = [](int i) {
        return std::string(i == 3 ? "refuse_login=1\n" : "");
    };
    zantest::CDevsimProcess sim;
    CBatchTree::DeviceMap map;
    int prompts = 0;
    std::string password = "Adm1n!pw";  // what the credentials prompt gives
    batchtest::CFnAsker asker{[this](std::string& user, std::string& pw) {
        ++prompts;
        user = "admin";
        pw = password;
        return true;
    }};
    CDeviceLogin login{asker};
    wxFrame* frame = nullptr;
    CDlgOperate* page = nullptr;
};

TEST_F(OperateWindow, RebootFromItsButtonWritesEveryResult) {
    ASSERT_EQ(4u, page->Tree()->GetChildrenCount(page->Tree()->GetRootItem(), false));
    EXPECT_EQ(Ip(1), ItemText(0));

    // Nothing ticked: the reboot is refused with a tip.
    Click(page, CDlgOperate::IDC_REBOOT);
    EXPECT_TRUE(page->RebootDialog()->IsShown());
    g_answerOk = true;
    Click(page->RebootDialog(), CDlgReboot::IDC_REBOOT);
    Pump();
    ASSERT_EQ(2u, g_boxes.size());
    EXPECT_EQ(g_boxes[1].text, ToWx(CLanguage::GetText("msg.Sel_dev_first")));
    EXPECT_FALSE(page->IsOperating());

    // The root's box ticks every device; the run reboots them.
    StateClick(page->Tree()->GetRootItem());
    EXPECT_EQ(4, page->Model().Tree().CheckedCount());
    EXPECT_EQ(1, page->Tree()->GetItemState(page->Tree()->GetRootItem()));
    g_boxes.clear();
    Click(page->RebootDialog(), CDlgReboot::IDC_REBOOT);
    Pump([this] { return !page->IsOperating(); });
    EXPECT_EQ(1, prompts);
    const wxString ok = ToWx(CLanguage::GetText("tx.success"));
    EXPECT_EQ(Ip(1) + "  " + ok, ItemText(0));
    EXPECT_EQ(Ip(3) + "  " + ToWx(CLanguage::GetText("info.login_password_err")), ItemText(2));
    EXPECT_EQ(Ip(4) + "  " + ok, ItemText(3));
    ASSERT_EQ(2u, g_boxes.size()) << "the confirmation and one completion tip";
    EXPECT_EQ(g_boxes[1].text, ToWx(CLanguage::GetText("info.operate_completed")));

    // A renamed device gets its new address as its text.
    map.begin()->second.m_strIp = "127.9.9.9";
    const std::string mac = map.begin()->first;
    EXPECT_EQ(1, CMessageBus::Instance().Send(OSTREL_PAGE_OPERATE, WM_DEVICE_RENAMED,
                                              reinterpret_cast<uintptr_t>(&mac), 0));
    EXPECT_EQ("127.9.9.9", ItemText(0));

    // Find keeps the matching device; show all brings the rest back.
    auto* box = wxDynamicCast(page->FindWindow(CDlgOperate::IDC_SEARCH_BOX), wxTextCtrl);
    box->SetValue("127.9.");
    Click(page, CDlgOperate::IDC_FIND);
    EXPECT_EQ(1u, page->Tree()->GetChildrenCount(page->Tree()->GetRootItem(), false));
    Click(page, CDlgOperate::IDC_ALL);
    EXPECT_EQ(4u, page->Tree()->GetChildrenCount(page->Tree()->GetRootItem(), false));
    EXPECT_EQ("", box->GetValue()) << "every device shows: no filter text stays";
}

TEST_F(OperateWindow, SearchKeepsTheTicksOfDevicesFoundAgain) {
    auto item = [this](size_t i) {
        wxTreeItemIdValue cookie;
        const wxTreeItemId root = page->Tree()->GetRootItem();
        wxTreeItemId id = page->Tree()->GetFirstChild(root, cookie);
        for (size_t k = 0; k < i && id.IsOk(); ++k) id = page->Tree()->GetNextChild(root, cookie);
        return id;
    };
    auto ticks = [&] {
        std::vector<int> out;
        for (size_t i = 0; item(i).IsOk(); ++i) out.push_back(page->Tree()->GetItemState(item(i)));
        return out;
    };
    StateClick(item(0));
    StateClick(item(2));
    ASSERT_EQ((std::vector<int>{1, 0, 1, 0}), ticks());

    // A periodic search: the third device is gone, a fifth is new.
    CMessageBus& bus = CMessageBus::Instance();
    bus.Send(OSTREL_PAGE_OPERATE, WM_SEARCH_START, 0, 0);
    EXPECT_FALSE(item(0).IsOk());
    map.erase(std::next(map.begin(), 2));
    DeviceRecord& fresh = map["02:33:44:55:66:05"];
    fresh.m_strMac = "02:33:44:55:66:05";
    fresh.m_strIp = "127.9.9.5";
    bus.Send(OSTREL_PAGE_OPERATE, WM_SEARCH_DONE, 0, 0);
    EXPECT_EQ((std::vector<int>{1, 0, 0, 0}), ticks());
    EXPECT_EQ(Ip(1), ItemText(0));
    EXPECT_EQ("127.9.9.5", ItemText(3));
    EXPECT_EQ(0, page->Tree()->GetItemState(page->Tree()->GetRootItem()));
    Pump();
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    SaveScreenRegion(frame->GetScreenRect(), (artifacts / "ticks-after-search.png").string());

    // Every device ticked stays so, the root with them.
    StateClick(page->Tree()->GetRootItem());
    bus.Send(OSTREL_PAGE_OPERATE, WM_SEARCH_START, 0, 0);
    bus.Send(OSTREL_PAGE_OPERATE, WM_SEARCH_DONE, 0, 0);
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1}), ticks());
    EXPECT_EQ(1, page->Tree()->GetItemState(page->Tree()->GetRootItem()));
}

// The completion box's picture tells how the run went: information when
// every device succeeded, an error when every one failed, a warning for a
// mixed run (the third device refuses logins).
TEST_F(OperateWindow, CompletionPictureTellsHowTheRunWent) {
    auto item = [this](size_t i) {
        wxTreeItemIdValue cookie;
        const wxTreeItemId root = page->Tree()->GetRootItem();
        wxTreeItemId id = page->Tree()->GetFirstChild(root, cookie);
        for (size_t k = 0; k < i && id.IsOk(); ++k) id = page->Tree()->GetNextChild(root, cookie);
        return id;
    };
    const auto picture = [](int skin) {
        const wxImage image = LoadSkinBitmap(skin).ConvertToImage();
        return g_lastIcon.IsOk() ? image.Scale(g_lastIcon.GetWidth(), g_lastIcon.GetHeight(),
                                               wxIMAGE_QUALITY_HIGH)
                                 : image;
    };
    const auto same = [](const wxImage& a, const wxImage& b) {
        return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
               std::memcmp(a.GetData(), b.GetData(), 3u * a.GetWidth() * a.GetHeight()) == 0;
    };
    const struct {
        std::vector<size_t> ticks;
        int skin;
        const char* what;
    } runs[] = {
        {{0}, SKIN_INFO, "every device succeeded"},
        {{2}, SKIN_ERROR, "every device failed"},
        {{1, 2, 3}, SKIN_WARNING, "some failed"},
    };
    g_answerOk = true;
    Click(page, CDlgOperate::IDC_REBOOT);
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        for (size_t i = 0; i < 4; ++i) {
            const bool want = std::find(r.ticks.begin(), r.ticks.end(), i) != r.ticks.end();
            if (page->Model().Tree().Item(i).checked != want) StateClick(item(i));
        }
        g_boxes.clear();
        Click(page->RebootDialog(), CDlgReboot::IDC_REBOOT);
        Pump([this] { return !page->IsOperating(); });
        ASSERT_EQ(2u, g_boxes.size()) << "the confirmation and one completion tip";
        EXPECT_EQ(g_boxes[1].text, ToWx(CLanguage::GetText("info.operate_completed")));
        EXPECT_TRUE(same(g_lastIcon, picture(r.skin)));
        for (int other : {SKIN_INFO, SKIN_WARNING, SKIN_ERROR}) {
            if (other != r.skin) {
                EXPECT_FALSE(same(g_lastIcon, picture(other))) << other;
            }
        }
    }
}

// Results shown before a switch of language are shown in the new one; the
// tree after each switch stays as a screenshot in three languages.
TEST_F(OperateWindow, ResultsFollowALanguageSwitch) {
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    const auto load = [this](const char* lang) {
        ASSERT_TRUE(CLanguage::GetInstance()->Load(
            Tool::ToWide(dir / ("Config File/Lang/" + std::string(lang) + ".lang")), true));
        ApplyLayoutDirection(frame);
        CMessageBus::Instance().Send(OSTREL_PAGE_OPERATE, WM_LANGUAGE_CHANGED, 0, 0);
    };
    load("Ru");
    StateClick(page->Tree()->GetRootItem());
    g_answerOk = true;
    Click(page, CDlgOperate::IDC_REBOOT);
    Click(page->RebootDialog(), CDlgReboot::IDC_REBOOT);
    Pump([this] { return !page->IsOperating(); });
    const char* const keys[4] = {"tx.success", "tx.success", "info.login_password_err",
                                 "tx.success"};
    Pump();
    for (const char* lang : {"Ar", "eng", "Ru"}) {
        SCOPED_TRACE(lang);
        const std::vector<unsigned char> before = ScreenRegion(ShownScreenRect(page));
        load(lang);
        for (size_t i = 0; i < 4; ++i) {
            const std::u16string text =
                FromWx(Ip(static_cast<int>(i + 1))) + u"  " + CLanguage::GetText(keys[i]);
            EXPECT_EQ(ToWx(TextDirection::Marked(text)), ItemText(i));
        }
        // The page drawn anew in the new language (mirrored for Arabic):
        // the screen no longer shows what it showed before the switch.
        frame->Refresh();
        frame->Update();
        for (int round = 0; round < 50 && ScreenRegion(ShownScreenRect(page)) == before; ++round)
            Pump();
        EXPECT_NE(ScreenRegion(ShownScreenRect(page)), before);
        Pump();
        EXPECT_TRUE(SaveScreenRegion(
            ShownScreenRect(page), artifacts / (std::string(lang) + "-results-after-switch.png")));
    }
    load("eng");
}

// A path longer than its box shows its end, the file name. A run of wide
// letters in the folder part and dashes in the name tell which end
// the box shows by how much of it they darken.
TEST_F(OperateWindow, PathBoxesShowTheEndOfALongPath) {
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    const std::string folder = "/tmp/" + std::string(80, 'W');
    const std::string file = folder + "/" + std::string(70, '-') + ".bin";
    const struct {
        int button;
        wxWindow* sub;
        std::function<void(const std::string&)> setPath;
        const char* shot;
    } boxes[] = {
        {CDlgOperate::IDC_CONFIGURATION, page->ConfigurationDialog(),
         [this](const std::string& p) { page->ConfigurationDialog()->SetPath(p); },
         "path-configuration.png"},
        {CDlgOperate::IDC_UPGRADE, page->UpgradeDialog(),
         [this](const std::string& p) { page->UpgradeDialog()->SetPath(p); }, "path-upgrade.png"},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.shot);
        Click(page, b.button);
        Pump([&] { return b.sub->IsShownOnScreen(); });
        wxWindow* box = b.sub->FindWindow(CDlgUpgrade::IDC_PATH);
        ASSERT_NE(box, nullptr);
        const auto inside = [box] { return ScreenRegion(box->GetScreenRect().Deflate(4)); };
        b.setPath(folder);
        Pump();
        const int wide = MarkedPixels(inside());
        b.setPath(file);
        // Each look at the screen takes a while: a few rounds only.
        for (int i = 0; i < 20 && MarkedPixels(inside()) * 2 >= wide; ++i) Pump();
        EXPECT_LT(MarkedPixels(inside()) * 2, wide) << "the box shows the start of the path";
    }
    for (const char* lang : {"eng", "Ru", "Ar"}) {
        ASSERT_TRUE(CLanguage::GetInstance()->Load(
            Tool::ToWide(dir / ("Config File/Lang/" + std::string(lang) + ".lang")), true));
        page->ApplyTexts();
        for (const auto& b : boxes) {
            Click(page, b.button);
            Pump([&] { return b.sub->IsShownOnScreen(); });
            Pump();
            EXPECT_TRUE(SaveScreenRegion(page->GetScreenRect(),
                                         artifacts / (std::string(lang) + "-" + b.shot)));
        }
    }
}

TEST_F(OperateWindow, PasswordAndPortDialogsCheckBeforeSending) {
    Click(page, CDlgOperate::IDC_PASSWORD);
    CDlgModifyPassword* pw = page->PasswordDialog();
    EXPECT_TRUE(pw->IsShown());
    EXPECT_FALSE(page->UpgradeDialog()->IsShown());
    auto box = [](wxWindow* dlg, int id) { return wxDynamicCast(dlg->FindWindow(id), wxTextCtrl); };
    box(pw, CDlgModifyPassword::IDC_NEW)->SetValue("bad pass");
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_TRUE(g_boxes[0].text.Contains("not allowed"));
    EXPECT_EQ("", box(pw, CDlgModifyPassword::IDC_NEW)->GetValue()) << "the whole box is emptied";
    box(pw, CDlgModifyPassword::IDC_NEW)->SetValue(wxString(70, 'x'));
    EXPECT_EQ(wxString(64, 'x'), box(pw, CDlgModifyPassword::IDC_NEW)->GetValue());
    box(pw, CDlgModifyPassword::IDC_NEW)->SetValue("");
    g_answerOk = true;
    Click(pw, CDlgModifyPassword::IDC_APPLY);
    EXPECT_EQ(g_boxes.back().text, ToWx(CLanguage::GetText("info.new_password_empty")));
    EXPECT_FALSE(page->IsOperating());

    Click(page, CDlgOperate::IDC_PORTS);
    CDlgModifyPort* port = page->PortDialog();
    EXPECT_FALSE(pw->IsShown());
    // The shipped DEFAULT_CFG leaves the TCP port to its built-in 34567.
    EXPECT_EQ("80", box(port, CDlgModifyPort::IDC_HTTP)->GetValue());
    EXPECT_EQ("34567", box(port, CDlgModifyPort::IDC_TCP)->GetValue());
    box(port, CDlgModifyPort::IDC_RTSP)->SetValue("99999");
    EXPECT_EQ("65535", box(port, CDlgModifyPort::IDC_RTSP)->GetValue());
    box(port, CDlgModifyPort::IDC_TCP)->SetValue("80");
    Click(port, CDlgModifyPort::IDC_APPLY);
    EXPECT_EQ(g_boxes.back().text, ToWx(CLanguage::GetText("info.Port_set_error_same")));
    // Hidden and shown again: the defaults are back.
    Click(page, CDlgOperate::IDC_REBOOT);
    Click(page, CDlgOperate::IDC_PORTS);
    EXPECT_EQ("34567", box(port, CDlgModifyPort::IDC_TCP)->GetValue());
}

// The results an installer reads after restoring defaults and changing the
// password, with a device that refuses both and one that answers slowly
// (the password change not within the SDK's time-out), in three languages.
class OperateResults : public OperateWindow {
protected:
    OperateResults() {
        deviceLines = [](int i) {
            switch (i) {
                case 2:
                    return std::string("reject_config=1\n");
                case 3:
                    // Locked by the wrong login the test makes first.
                    return std::string("lock_after=1\n");
                case 4:
                    return std::string("slow_ms=700\nuserinfo_ms=8000\n");
                default:
                    return std::string();
            }
        };
    }
    // Each device's address and result, with the direction marks that keep
    // them in order in a right-to-left language.
    void ExpectResults(const char* const keys[4]) {
        for (size_t i = 0; i < 4; ++i) {
            const std::u16string text =
                FromWx(Ip(static_cast<int>(i + 1))) + u"  " + CLanguage::GetText(keys[i]);
            EXPECT_EQ(ToWx(TextDirection::Marked(text)), ItemText(i));
        }
    }
    // A device that restarted after its defaults answers logins again.
    void WaitForDevice(int i) {
        long h = 0;
        Pump([&] {
            h = SondelLogin(sim.Block().Ip(i).c_str(), 34567, "admin", password.c_str(), nullptr,
                            nullptr, 0, nullptr);
            return h != 0;
        });
        ASSERT_NE(0, h);
        SondelLogout(h);
    }
};

TEST_F(OperateResults, DefaultsAndPasswordShowWhatEachDeviceDid) {
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    // Device 3's account locked by someone's wrong password.
    EXPECT_EQ(0, SondelLogin(sim.Block().Ip(3).c_str(), 34567, "admin", "Wr0ng-pw", nullptr,
                             nullptr, 0, nullptr));
    StateClick(page->Tree()->GetRootItem());
    ASSERT_EQ(4, page->Model().Tree().CheckedCount());
    g_answerOk = true;
    auto box = [](wxWindow* dlg, int id) { return wxDynamicCast(dlg->FindWindow(id), wxTextCtrl); };
    int round = 0;
    for (const char* lang : {"eng", "Ru", "Ar"}) {
        SCOPED_TRACE(lang);
        ASSERT_TRUE(CLanguage::GetInstance()->Load(
            Tool::ToWide(dir / ("Config File/Lang/" + std::string(lang) + ".lang")), true));
        page->ApplyTexts();

        Click(page, CDlgOperate::IDC_CONFIGURATION);
        Click(page->ConfigurationDialog(), CDlgConfiguration::IDC_DEFAULT);
        PumpLong([this] { return !page->IsOperating(); });
        const char* const defaults[4] = {"tx.success", "tx.fail", "info.login_user_lock",
                                         "tx.success"};
        ExpectResults(defaults);
        Pump();
        EXPECT_TRUE(SaveScreenRegion(page->GetScreenRect(),
                                     artifacts / (std::string(lang) + "-results-defaults.png")));
        WaitForDevice(1);
        WaitForDevice(4);

        const std::string fresh = "Fresh-" + std::to_string(++round);
        Click(page, CDlgOperate::IDC_PASSWORD);
        CDlgModifyPassword* pw = page->PasswordDialog();
        box(pw, CDlgModifyPassword::IDC_OLD)->SetValue(password);
        box(pw, CDlgModifyPassword::IDC_NEW)->SetValue(fresh);
        box(pw, CDlgModifyPassword::IDC_CONFIRM)->SetValue(fresh);
        Click(pw, CDlgModifyPassword::IDC_APPLY);
        PumpLong([this] { return !page->IsOperating(); });
        // The refusing device kept its first login; the slow one changed its
        // password without saying so in time.
        const char* const changes[4] = {"tx.success", "tx.fail", "info.login_user_lock",
                                        "tx.pwd_changed"};
        ExpectResults(changes);
        Pump();
        EXPECT_TRUE(SaveScreenRegion(page->GetScreenRect(),
                                     artifacts / (std::string(lang) + "-results-password.png")));
        password = fresh;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Boxes report what they showed and are answered at once; the
    // unattended time-out is only a fallback.
    tag_WindowHost host;
    host.autoCloseMs = "10000";
    host.waitRounds = 1000;
    host.onBox = AnswerBox;
    return RunWindowTests(argc, argv, host);
}
