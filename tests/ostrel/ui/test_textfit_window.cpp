// Every page and dialog of the main window in every shipped language: each
// label, button caption, check box, choice, list header and dialog caption
// fits the control that shows it (measured with the control's own font),
// and no two text controls of one window overlap or reach outside it. A text shortened on
// purpose ends in an ellipsis and carries the whole text as its tool tip.
// Screenshots of each page and dialog in English, Russian and Arabic stay
// beside the build as artifacts.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/control.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>
#include <wx/treectrl.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "batchrun.h"
#include "batchtree.h"
#include "devicerecord.h"
#include "devlogin.h"
#include "dlgcapacitycalculator.h"
#include "dlgcapacitychannelinfo.h"
#include "dlgdevinfo.h"
#include "dlghelp.h"
#include "dlgloginlocal.h"
#include "dlgmainmenu.h"
#include "dlgmodifymodel.h"
#include "dlgmodifynetworknew.h"
#include "dlgoperate.h"
#include "dlgoperatesub.h"
#include "dlgpreview.h"
#include "dlgsetting.h"
#include "dlgtip.h"
#include "language.h"
#include "mainwindowtest.h"
#include "mainmenu.h"
#include "messagebus.h"
#include "mycolorlistctrlex.h"
#include "ostreldlg.h"
#include "previewlayout.h"
#include "sondel.h"
#include "skinlook.h"
#include "tool.h"
#include "windowtest.h"
#include "xskinbutton.h"
#include "zantest/addressblock.h"

using namespace ostreltest;

namespace {

// The languages whose screenshots are kept.
bool KeepsShots(const std::u16string& code) {
    return code == u"En" || code == u"Ru" || code == u"Ar";
}

wxString WindowName(wxWindow* w) {
    // The class's own name ("11CxSkinButton" reads well enough) and the id.
    return wxString(typeid(*w).name()) << " #" << w->GetId();
}

// The widest line of a text in a font.
wxSize TextSize(wxWindow* w, const wxString& text) {
    int width = 0, height = 0;
    w->GetTextExtent("Wy", nullptr, &height);
    int lines = 0;
    for (const wxString& line : wxSplit(text, '\n', '\0')) {
        width = std::max(width, w->GetTextExtent(line).x);
        ++lines;
    }
    return {width, height * std::max(1, lines)};
}

// The start of a text shortened with an ellipsis ("..." or its one
// character), or
// empty when it was not shortened (a text of dots alone is a caption).
wxString ShortenedStart(const wxString& shown) {
    for (const wxString& ellipsis : {wxString("..."), wxString::FromUTF8("\xE2\x80\xA6")}) {
        wxString start;
        if (shown.EndsWith(ellipsis, &start) && !start.empty()) return start;
    }
    return {};
}

// Whether a text was shortened as it should be: an ellipsis at its end and
// the whole text in the tool tip.
bool ShortenedWithTip(wxWindow* w, const wxString& shown) {
    const wxString start = ShortenedStart(shown);
    const wxString tip = w->GetToolTipText();
    return !start.empty() && tip.length() > start.length() && tip.StartsWith(start);
}

// The width the toolkit's entry gives a one-line edit's text: its text
// area (GTK, found in the running toolkit), once the toolkit has laid the
// edit out at the size it was given.
int EditTextRoom(wxTextCtrl* edit) {
    struct Area {
        int x, y, width, height;
    };
    using TextArea = void (*)(void* entry, Area* area);
    using Allocated = int (*)(void* widget);
    static const auto textArea =
        reinterpret_cast<TextArea>(dlsym(RTLD_DEFAULT, "gtk_entry_get_text_area"));
    static const auto allocated =
        reinterpret_cast<Allocated>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_width"));
    if (textArea == nullptr || allocated == nullptr) {
        ADD_FAILURE() << "the toolkit's entry text area is not to be found";
        return 0;
    }
    Pump([&] { return allocated(edit->GetHandle()) == edit->GetSize().x; });
    EXPECT_EQ(allocated(edit->GetHandle()), edit->GetSize().x) << "the edit is not laid out";
    Area area{};
    textArea(edit->GetHandle(), &area);
    return area.width;
}

// Collects every text of a window and its shown children that does not fit.
class FitCheck {
public:
    explicit FitCheck(std::string where) : m_where(std::move(where)) {}

    void Walk(wxWindow* w) {
        if (!w->IsShown()) return;
        Check(w);
        std::vector<wxWindow*> texts;
        for (wxWindow* child : w->GetChildren()) {
            if (child->IsTopLevel()) continue;
            Walk(child);
            if (child->IsShown() && CarriesText(child)) texts.push_back(child);
        }
        const wxRect inside(w->GetClientSize());
        for (size_t i = 0; i < texts.size(); ++i) {
            if (!inside.Contains(texts[i]->GetRect())) Fail(texts[i], "reaches outside its window");
            for (size_t j = i + 1; j < texts.size(); ++j) {
                if (texts[i]->GetRect().Intersects(texts[j]->GetRect())) {
                    Fail(texts[i], "overlaps " + WindowName(texts[j]));
                }
            }
        }
    }

    const std::vector<std::string>& Faults() const { return m_faults; }
    const std::vector<std::string>& Shortened() const { return m_shortened; }
    int Checked() const { return m_checked; }

private:
    static bool CarriesText(wxWindow* w) {
        if (auto* b = dynamic_cast<CxSkinButton*>(w)) return !b->Text().empty();
        if (dynamic_cast<wxStaticText*>(w) != nullptr) return !w->GetLabel().empty();
        // An edit box counts too: a form narrowed for a wide neighbour keeps
        // its boxes inside.
        return dynamic_cast<wxTextCtrl*>(w) != nullptr || dynamic_cast<wxCheckBox*>(w) != nullptr ||
               dynamic_cast<wxChoice*>(w) != nullptr ||
               dynamic_cast<wxRadioButton*>(w) != nullptr || dynamic_cast<wxButton*>(w) != nullptr;
    }

    void Fail(wxWindow* w, const wxString& what) {
        m_faults.push_back(m_where + ": " + WindowName(w).ToStdString(wxConvUTF8) + " " +
                           what.ToStdString(wxConvUTF8));
    }

    void Compare(wxWindow* w, const wxString& text, int need, int have) {
        ++m_checked;
        if (ShortenedWithTip(w, text)) {
            m_shortened.push_back(m_where + ": " + w->GetToolTipText().ToStdString(wxConvUTF8));
        } else if (!ShortenedStart(text).empty()) {
            Fail(w, "\"" + text + "\" is shortened without the whole text in its tool tip");
        }
        if (need > have) Fail(w, wxString::Format("\"%s\" needs %d px, has %d", text, need, have));
    }

    void Check(wxWindow* w) {
        if (auto* b = dynamic_cast<CxSkinButton*>(w)) {
            if (b->Text().empty()) return;
            const wxSize size = b->GetClientSize();
            const int area = ButtonTextRect(size.x, size.y).Width();
            // A caption drawn shortened names the whole text in its tool tip;
            // still, it must fit where it can grow (the test lists none).
            Compare(w, b->Text(), w->GetTextExtent(b->Text()).x, area);
        } else if (auto* s = dynamic_cast<wxStaticText*>(w)) {
            const wxString text = s->GetLabel();
            if (text.empty()) return;
            const wxSize need = TextSize(s, text);
            const wxSize have = s->GetClientSize();
            Compare(w, text, need.x, have.x);
            if (need.y > have.y + 2) {
                Fail(w, wxString::Format("\"%s\" needs %d px of height, has %d", text, need.y,
                                         have.y));
            }
        } else if (dynamic_cast<wxCheckBox*>(w) != nullptr ||
                   dynamic_cast<wxRadioButton*>(w) != nullptr ||
                   dynamic_cast<wxButton*>(w) != nullptr) {
            Compare(w, w->GetLabel(), w->GetBestSize().x, w->GetSize().x);
        } else if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) {
            // A one-line edit shows its value whole (the calculator's inputs
            // hold their largest values): the value in the edit's font
            // within the room the toolkit gives the edit's text.
            const wxString value = edit->GetValue();
            if (edit->IsSingleLine() && !value.empty())
                Compare(w, value, edit->GetTextExtent(value).x, EditTextRoom(edit));
        } else if (auto* c = dynamic_cast<wxChoice*>(w)) {
            // The chosen entry and the arrow, a whole line high.
            Compare(w, c->GetStringSelection(), c->GetBestSize().x, c->GetSize().x);
            // (The toolkit's best height has a margin to spare; a line and
            // the frame's 5 pixels each side must fit.)
            if (c->GetCharHeight() + 10 > c->GetSize().y) {
                Fail(w, wxString::Format("is %d px high, needs %d", c->GetSize().y,
                                         c->GetCharHeight() + 10));
            }
        } else if (auto* tree = dynamic_cast<wxTreeCtrl*>(w)) {
            // Each visible entry inside the tree's width.
            const int width = tree->GetClientSize().x;
            for (wxTreeItemId item = tree->GetFirstVisibleItem(); item.IsOk();
                 item = tree->GetNextVisible(item)) {
                wxRect r;
                if (!tree->GetBoundingRect(item, r, true)) continue;
                Compare(w, tree->GetItemText(item), r.GetRight() + 1, width);
            }
        } else if (auto* list = dynamic_cast<CMyColorListCtrlEx*>(w)) {
            for (int col = 0; col < list->GetColumnCount(); ++col) {
                const int width = list->GetColumnWidth(col);
                if (width == 0) continue;  // a hidden column
                const wxString head = list->GetColumnHeading(col);
                // The header and every cell keep 4 pixels of margin each side.
                Compare(w, head, list->GetTextExtent(head).x + 8, width);
                for (long row = 0; row < list->GetItemCount(); ++row) {
                    const wxString cell = list->GetItemText(row, col);
                    if (!cell.empty()) Compare(w, cell, list->GetTextExtent(cell).x + 8, width);
                }
                // The list scrolls sideways to the whole column.
                list->ScrollToColumn(col);
                const wxRect shown = list->GetColumnRect(col);
                const int visible = list->GetVisibleWidth();
                if (shown.x < 0 || (shown.GetRight() >= visible && shown.x > 0)) {
                    Fail(w, wxString::Format("column \"%s\" (%d px) cannot be scrolled into "
                                             "the %d px the list shows",
                                             head, width, visible));
                }
            }
            list->ScrollToColumn(0);
        } else if (auto* native = dynamic_cast<wxListCtrl*>(w)) {
            for (int col = 0; col < native->GetColumnCount(); ++col) {
                wxListItem item;
                item.SetMask(wxLIST_MASK_TEXT);
                native->GetColumn(col, item);
                const int width = native->GetColumnWidth(col);
                if (width == 0) continue;
                // The header button's padding and its separator.
                Compare(w, item.GetText(), native->GetTextExtent(item.GetText()).x + 14, width);
            }
        }
    }

    std::string m_where;
    std::vector<std::string> m_faults;
    std::vector<std::string> m_shortened;
    int m_checked = 0;
};

class TextFit : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (!Started()) return;
        artifacts = OSTREL_ARTIFACT_DIR;
    }
    void TearDown() override {
        if (dlg != nullptr) {
            dlg->Destroy();
            Pump([] { return wxTopLevelWindows.empty(); });
        }
    }

    void Open() {
        tag_OstrelDlgSetup setup;
        setup.programFolder = Tool::ToWide(dir.Path() + "/");
        setup.sdk = search.Sdk();
        setup.startSearchTimer = [](int) {};
        setup.stopSearchTimer = [] {};
        dlg = new COstrelDlg(nullptr, setup);
        g_pMainDlg = dlg;
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->Show();
        Pump([this] {
            return dlg->IsShownOnScreen() && search.Count() == 1 && !dlg->IsSearching();
        });
        Pump();
        ShowDevices(3);
    }

    // The device list with count devices: three with the longest values the
    // columns show, then short ones. The three keep their records (the
    // batch page holds them); the list lets go of the others, through a
    // filter that matches none, before they go.
    void ShowDevices(int count) {
        CDeviceSearch::DeviceMap& devices = dlg->Search().Devices();
        const auto shortMac = [](int i) {
            char mac[24];
            std::snprintf(mac, sizeof mac, "02:00:00:00:%02X:%02X", i >> 8, i & 0xFF);
            return std::string(mac);
        };
        for (int i = 0; i < count; ++i) {
            DeviceRecord rec;
            if (i < 3) {
                rec.m_strMac = "DD:DD:DD:DD:DD:D" + std::to_string(i);
                rec.m_strIp = "255.255.255.25" + std::to_string(i);
                rec.m_strModel = "CAM-LOBBY" + std::to_string(i);
                rec.m_strVersion = "V5.00.R02.000529F7.10010.140400.0000000";
                rec.m_strCloud = "ABCDEF0123456789";
                rec.m_strDevTime = rec.m_strStartTime = rec.m_strReleaseTime =
                    "2026-12-31 23:59:59";
                rec.m_nHttpPort = rec.m_nTcpPort = rec.m_nOnvifPort = 65535;
            } else {
                rec.m_strMac = shortMac(i);
                rec.m_strIp = "10.0." + std::to_string(i >> 8) + "." + std::to_string(i & 0xFF);
                rec.m_strModel = "IPC-A1";
                rec.m_strVersion = "V5.00.R02";
                rec.m_nHttpPort = 80;
                rec.m_nTcpPort = 34567;
            }
            devices.emplace(rec.m_strMac, rec);
        }
        auto* find =
            dynamic_cast<wxTextCtrl*>(dlg->DevInfo()->FindWindow(CDlgDevInfo::IDC_FIND_EDIT));
        ASSERT_NE(find, nullptr);
        find->ChangeValue("#");  // no device's
        dlg->DevInfo()->OnFind();
        for (int i = count; i < static_cast<int>(SEARCH_MAX_ENTRIES); ++i)
            devices.erase(shortMac(i));
        dlg->DevInfo()->OnShowAll();
        ASSERT_EQ(dlg->DevInfo()->List()->GetItemCount(), count);
        dlg->DevInfo()->SetLoginState("DD:DD:DD:DD:DD:D1", 1);
    }

    // The calculator's results at their largest: the list holds groups of
    // the largest the channel dialog gives and one of the smallest. With the
    // large ones ticked the disk a year needs is beyond the figure's range
    // and bandwidth and bit rate are at their top; with the small one alone
    // the days a full disk lasts are.
    void ShowLargestResults(CDlgCapacityCalculator* calculator, bool days) {
        auto* list = dynamic_cast<CMyColorListCtrlEx*>(
            calculator->FindWindow(CDlgCapacityCalculator::IDC_LIST));
        ASSERT_NE(list, nullptr);
        constexpr int LARGE_ROWS = 32;
        if (calculator->Model().Rows().empty()) {
            CapacityChannelGroup large{1024, 5, "PAL", "H.264", "3840x2160", 25, 20480};
            for (int i = 0; i < LARGE_ROWS; ++i) {
                CMessageBus::Instance().Send(OSTREL_PAGE_CALCULATOR, WM_CHANNEL_ADD,
                                             reinterpret_cast<uintptr_t>(&large), 0);
            }
            CapacityChannelGroup small{1, 0, "PAL", "H.265+", "D1", 1, 35};
            CMessageBus::Instance().Send(OSTREL_PAGE_CALCULATOR, WM_CHANNEL_ADD,
                                         reinterpret_cast<uintptr_t>(&small), 0);
        }
        ASSERT_EQ(list->GetItemCount(), LARGE_ROWS + 1);
        for (long row = 0; row < list->GetItemCount(); ++row) {
            const bool tick = (row == LARGE_ROWS) == days;
            if (list->IsItemChecked(row) != tick) list->CheckItem(row, tick);
        }
        const std::pair<int, const char*> edits[] = {
            {CDlgCapacityCalculator::IDC_DISK, "999999999"},
            {CDlgCapacityCalculator::IDC_DISK_HOURS, days ? "1" : "24"},
            {CDlgCapacityCalculator::IDC_DAYS, "366"},
            {CDlgCapacityCalculator::IDC_DAYS_HOURS, "24"},
        };
        for (const auto& [id, value] : edits) {
            auto* edit = dynamic_cast<wxTextCtrl*>(calculator->FindWindow(id));
            ASSERT_NE(edit, nullptr);
            edit->SetValue(value);
        }
        const CCapacityCalculatorModel& model = calculator->Model();
        if (days) {
            ASSERT_TRUE(model.m_bDaysSaturated) << model.m_nDays;
        } else {
            ASSERT_EQ(model.m_nDiskGB, INT_MAX);
        }
    }

    // Each result a batch run gives, one per device of the tree: the common
    // ones, those only a password change gives, or those of a device the run
    // could not log in (two sets).
    enum class Results { COMMON, PASSWORD, LOGIN, LOGIN_VERSION };
    void ShowResults(CDlgOperate* operate, Results kind) {
        CMessageBus::Instance().Send(OSTREL_PAGE_OPERATE, WM_SEARCH_DONE, 0, 0);
        const char* const common[] = {"tx.success", "tx.fail", "info.Login_fail"};
        const char* const changes[] = {"tx.pwd_changed", "tx.pwd_unchanged", "tx.pwd_unknown"};
        const char* const login[] = {"info.login_user_lock", "info.login_timeout",
                                     "info.login_con_lost"};
        const char* const version[] = {"info.login_version", "info.login_password_err",
                                       "tx.success"};
        const char* const* keys = kind == Results::PASSWORD        ? changes
                                  : kind == Results::LOGIN         ? login
                                  : kind == Results::LOGIN_VERSION ? version
                                                                   : common;
        const CBatchTree& tree = operate->Model().Tree();
        for (size_t i = 0; i < tree.Count() && i < 3; ++i) {
            operate->ItemText(
                tree.Generation(), i,
                CBatchTree::IpText(*tree.Item(i).record) + u"  " + CLanguage::GetText(keys[i]));
        }
    }

    // Checks one window (and saves its picture in the kept languages).
    void Look(wxWindow* top, const std::string& name) {
        // Sizes are set at once; only a picture needs the drawing done.
        wxTheApp->ProcessPendingEvents();
        FitCheck check(language + "/" + name);
        check.Walk(top);
        for (const std::string& f : check.Faults()) faults.push_back(f);
        for (const std::string& s : check.Shortened()) shortened.push_back(s);
        checked += check.Checked();
        if (!shots) return;
        top->Update();
        Pump();
        const wxRect r = top->GetScreenRect();
        const std::filesystem::path folder = artifacts / language;
        std::filesystem::create_directories(folder);
        const std::string command = "import -window root -crop " + std::to_string(r.width) + "x" +
                                    std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                                    std::to_string(r.y) + " '" +
                                    (folder / (name + ".png")).string() + "' 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
    }

    // Runs a modal dialog, looks at it once its loop runs and closes it.
    template <typename T>
    void LookModal(const std::string& name, const std::function<void()>& run) {
        bool seen = false;
        WhenModal<T>([&](T& d) {
            Look(&d, name);
            seen = true;
            if (d.IsModal()) d.EndModal(IDCANCEL);
        });
        run();
        EXPECT_TRUE(seen) << name;
    }

    void WalkLanguage(int row) {
        language = Tool::ToUtf8(g_languageTable[row].code);
        shots = KeepsShots(g_languageTable[row].code);
        CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_LANGUAGE_CHANGED,
                                     static_cast<uintptr_t>(row), 0);
        Pump();
        ASSERT_EQ(dlg->Config().m_nLangIndex, row);
        CDlgMainMenu* menu = dlg->Menu();

        Click(menu->Entry(IDC_MENU_DEVICES));
        Look(dlg, "devices");
        // Every column shown, then the user's set again.
        const uint32_t shipped = dlg->Config().m_nColumnMask;
        CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED, 0x3FFF, 0);
        Look(dlg, "devices-all-columns");
        CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED, shipped, 0);
        // As many devices as the list holds: the count has four digits.
        ShowDevices(static_cast<int>(SEARCH_MAX_ENTRIES));
        Look(dlg, "devices-full");
        ShowDevices(3);

        Click(menu->Entry(IDC_MENU_BATCH));
        CDlgOperate* operate = dlg->OperatePage();
        const std::pair<int, const char*> subs[] = {
            {CDlgOperate::IDC_UPGRADE, "batch-upgrade"},
            {CDlgOperate::IDC_CONFIGURATION, "batch-configuration"},
            {CDlgOperate::IDC_PASSWORD, "batch-password"},
            {CDlgOperate::IDC_PORTS, "batch-ports"},
            {CDlgOperate::IDC_REBOOT, "batch-reboot"},
        };
        for (const auto& [id, name] : subs) {
            Click(operate, id);
            ShowResults(operate, id == CDlgOperate::IDC_PASSWORD        ? Results::PASSWORD
                                 : id == CDlgOperate::IDC_REBOOT        ? Results::LOGIN
                                 : id == CDlgOperate::IDC_CONFIGURATION ? Results::LOGIN_VERSION
                                                                        : Results::COMMON);
            Look(dlg, name);
        }
        // A search while the find box holds a filter: the tree shows what
        // the box says.
        auto* find = dynamic_cast<wxTextCtrl*>(operate->FindWindow(CDlgOperate::IDC_SEARCH_BOX));
        ASSERT_NE(find, nullptr);
        find->ChangeValue("255.255.255.251");
        Click(operate, CDlgOperate::IDC_FIND);
        CMessageBus::Instance().Send(OSTREL_PAGE_OPERATE, WM_SEARCH_START, 0, 0);
        CMessageBus::Instance().Send(OSTREL_PAGE_OPERATE, WM_SEARCH_DONE, 0, 0);
        EXPECT_EQ(operate->Model().Tree().Count(), 1u);
        EXPECT_EQ(find->GetValue(), "255.255.255.251");
        Look(dlg, "batch-search-filtered");
        Click(operate, CDlgOperate::IDC_ALL);

        Click(menu->Entry(IDC_MENU_CALCULATOR));
        auto* calculator = dynamic_cast<CDlgCapacityCalculator*>(dlg->PageWindow(PAGE_CALCULATOR));
        ASSERT_NE(calculator, nullptr);
        ShowLargestResults(calculator, false);
        Look(dlg, "calculator");
        ShowLargestResults(calculator, true);
        Look(dlg, "calculator-days");
        for (wxWindow* w : wxTopLevelWindows) {
            if (auto* channel = dynamic_cast<CDlgCapacityChannelInfo*>(w)) {
                // Adding and changing a group: each its own caption.
                for (const bool modify : {false, true}) {
                    channel->ShowMode(modify);
                    Pump([channel] { return channel->IsShownOnScreen(); });
                    Look(channel, modify ? "calculator-channel-modify" : "calculator-channel");
                    Click(channel, CDlgCapacityChannelInfo::IDC_CLOSE);
                    Pump();
                }
            }
        }

        const std::pair<SettingSubPage, const char*> pages[] = {
            {SUBPAGE_LANGUAGE, "settings-language"},
            {SUBPAGE_COLUMNS, "settings-columns"},
            {SUBPAGE_SEARCH, "settings-search"},
            {SUBPAGE_ABOUT, "settings-about"},
        };
        Click(menu->Entry(IDC_MENU_SETTINGS));
        Pump([this] { return dlg->Setting()->IsShownOnScreen(); });
        for (const auto& [page, name] : pages) {
            dlg->Setting()->ShowSubPage(page);
            Look(dlg->Setting(), name);
        }
        Click(dlg->Setting()->FindWindow(CDlgSetting::IDC_CANCEL));
        Pump();
        Click(menu->Entry(IDC_MENU_DEVICES));

        LookModal<CDlgLoginLocal>("login", [] {
            CDlgLoginLocal login;
            login.m_bShowIp = true;
            login.m_strIp = u"192.168.100.200";
            login.DoModal();
        });
        // The login a batch run asks for, with its own caption.
        LookModal<CDlgLoginLocal>("login-batch", [] {
            CDlgLoginLocal login;
            login.m_strCaption = CLanguage::GetText("msg.Login_first");
            login.m_strDetail = BatchLoginPurpose(BATCH_UPGRADE, SEARCH_MAX_ENTRIES);
            login.DoModal();
        });
        LookModal<CDlgModifyNetworkNew>("network", [] {
            CDlgModifyNetworkNew network;
            network.m_record.m_strIp = "192.168.100.200";
            network.m_record.m_strMac = "00:12:34:56:78:9A";
            network.DoModal();
        });
        LookModal<CDlgModifyModel>("model", [] {
            CDlgModifyModel model;
            model.m_strMac = u"00:12:34:56:78:9A";
            model.m_strModel = u"IPC-A1";
            model.DoModal();
        });
        LookModal<CDlgTip>("box", [] { CDlgTip::Prompt("msg.Exit", true, TIP_ICON_QUESTION); });
        LookModal<CDlgTip>("login box",
                           [] { CDlgTip::Prompt("info.login_con_lost", false, TIP_ICON_ERROR); });
        // A device of another login version, as the device list says it.
        LookModal<CDlgTip>("login box other version", [] {
            CDlgTip::ShowTip(LoginResultText(LOGIN_REFUSED, SONDEL_LOGIN_VERSION),
                             CLanguage::GetText("msg.Msg"), false, true, TIP_ICON_ERROR);
        });
        // The live view that could not be opened (nothing listens at the
        // address), then each way of failing or stopping the window names.
        bool previewSeen = false;
        WhenModal<CDlgPreview>([this, &previewSeen](CDlgPreview& p) {
            Pump([&p] { return !p.Opening(); });
            Look(&p, "preview-cannot-connect");
            const struct {
                const char* name;
                int step, loginError;
            } outcomes[] = {
                {"preview-login-locked", ZANPANEL_FAIL_LOGIN, SONDEL_LOGIN_LOCKED},
                {"preview-login-other-version", ZANPANEL_FAIL_LOGIN, SONDEL_LOGIN_VERSION},
                {"preview-no-answer", ZANPANEL_FAIL_NO_ANSWER, 0},
                {"preview-stream-refused", ZANPANEL_FAIL_STREAM, 0},
                {"preview-stream-ended", ZANPANEL_FAIL_ENDED, 0},
                {"preview-no-picture", ZANPANEL_FAIL_NO_PICTURE, 0},
            };
            for (const auto& o : outcomes) {
                p.ShowOutcome(-1, {o.step, o.loginError});
                Look(&p, o.name);
            }
            previewSeen = !p.Opening() && p.Notice()->IsShown();
            p.Close();
        });
        ShowPreview(0, previewBlock.Ip(1), "admin", "", 34567, 0, PREVIEW_MAIN);
        EXPECT_TRUE(previewSeen);
        LookModal<CDlgHelp>("help", [this] { dlg->OpenHelp(); });
    }

    COstrelDlg* dlg = nullptr;
    HeldSearch search;
    zantest::CAddressBlock previewBlock;  // nothing listens there
    std::filesystem::path artifacts;
    std::string language;
    bool shots = false;
    std::vector<std::string> faults;
    std::vector<std::string> shortened;  // with an ellipsis and a tool tip
    int checked = 0;
};

// The walk through every page and dialog in the 26 languages.
TEST_F(TextFit, EveryTextFitsItsControlInEveryLanguage) {
    Open();
    for (int row = 0; row < LANGUAGE_COUNT; ++row) {
        SCOPED_TRACE(Tool::ToUtf8(g_languageTable[row].nativeName));
        WalkLanguage(row);
        if (HasFatalFailure()) return;
    }
    // Where a place could not grow (for the log).
    for (const std::string& s : shortened) std::printf("shortened: %s\n", s.c_str());
    // The walk saw the texts at all.
    EXPECT_GT(checked, LANGUAGE_COUNT * 100);
    std::ostringstream all;
    for (const std::string& f : faults) all << f << "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " texts do not fit:\n" << all.str();
}

// A right-to-left language mirrors the program: a form's label stands right
// of its field and the device list begins at the right, as the screen shows
// them (the toolkit's own co-ordinates are mirrored with the windows).
TEST_F(TextFit, RightToLeftLanguageMirrorsFormsAndLists) {
    Open();
    const struct {
        const char* code;
        bool rtl;
    } cases[] = {{"En", false}, {"Ar", true}, {"En", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        int row = 0;
        while (row < LANGUAGE_COUNT && Tool::ToUtf8(g_languageTable[row].code) != c.code) ++row;
        CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_LANGUAGE_CHANGED,
                                     static_cast<uintptr_t>(row), 0);
        Pump();
        Click(dlg->Menu()->Entry(IDC_MENU_DEVICES));
        // Three narrow columns, the first row selected: the selection's
        // colour lies on the side where the list begins, the band's colour
        // beyond the last column.
        CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED, 0x7, 0);
        CMyColorListCtrlEx* list = dlg->DevInfo()->List();
        for (int col = 0; col < 3; ++col) list->SetColumnWidth(col, 60);  // room left over
        list->Select(0);
        wxRect cell;
        ASSERT_TRUE(list->GetItemRect(0, cell));
        const wxRect window = dlg->GetScreenRect();
        const wxRect line(window.x, list->ClientToScreen(cell.GetPosition()).y + cell.height / 2,
                          window.width, 1);
        const wxColour selected = ColourRef(LIST_SELECTED_ROW);
        // The list's own middle (from both its ends: a mirrored window
        // gives its right end as its origin); a selection across every
        // column would stand on both sides of it.
        const int width = list->GetClientSize().x;
        const int centre =
            (list->ClientToScreen(wxPoint(0, 0)).x + list->ClientToScreen(wxPoint(width, 0)).x) / 2;
        int seen = -1;
        WaitForScreen([&] {
            seen = MeanX(line, selected);
            return seen >= 0 && (seen > centre) == c.rtl;
        });
        EXPECT_GE(seen, 0) << "the selected row is not on the screen";
        EXPECT_EQ(seen > centre, c.rtl) << "selected row's cells around x " << seen;
        CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED,
                                     dlg->Config().m_nColumnMask, 0);

        // The login form: the user name's label and field in colours of
        // their own.
        int label = -1, field = -1;
        WhenModal<CDlgLoginLocal>([&](CDlgLoginLocal& d) {
            wxWindow* l = d.FindWindow(CDlgLoginLocal::IDC_USER_LABEL);
            wxWindow* f = d.FindWindow(CDlgLoginLocal::IDC_USER);
            l->SetBackgroundColour(wxColour(255, 0, 255));
            f->SetBackgroundColour(wxColour(0, 255, 0));
            l->Refresh();
            f->Refresh();
            const wxRect box = d.GetScreenRect();
            const wxRect band(box.x, l->GetScreenRect().y + l->GetSize().y / 2, box.width, 1);
            WaitForScreen([&] {
                label = MeanX(band, wxColour(255, 0, 255));
                field = MeanX(band, wxColour(0, 255, 0));
                return label >= 0 && field >= 0 && (label > field) == c.rtl;
            });
            d.EndModal(IDCANCEL);
        });
        CDlgLoginLocal login;
        login.DoModal();
        EXPECT_TRUE(label >= 0 && field >= 0) << "label at " << label << ", field at " << field;
        EXPECT_EQ(label > field, c.rtl) << "label at " << label << ", field at " << field;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Boxes stay up until the walk has looked at them.
    tag_WindowHost host;
    host.autoCloseMs = "20000";
    return RunWindowTests(argc, argv, host);
}
