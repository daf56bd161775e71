// The capacity calculator page and its channel group dialog as real windows
// under the virtual display: groups added, modified and deleted through the
// dialog update every result; a malformed Encode.ini leaves the dialog
// usable. Skipped without a display, failed without one under CI.
#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listbase.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/panel.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "dlgcapacitycalculator.h"
#include "dlgcapacitychannelinfo.h"
#include "language.h"
#include "layoutdirection.h"
#include "messagebus.h"
#include "mycolorlistctrlex.h"
#include "windowtest.h"
#include "xskinbutton.h"

using namespace ostreltest;

namespace {

// Selects a position in a choice box and then fires the choice event by hand, because
// wxChoice::SetSelection alone sends no wxEVT_CHOICE. The position is asserted to be below the
// box's count first, so an empty or short box fails the test here rather than inside the dialog.
void Choose(wxWindow* dialog, int id, int position) {
    auto* box = wxDynamicCast(dialog->FindWindow(id), wxChoice);
    ASSERT_NE(box, nullptr) << id;
    ASSERT_LT(position, static_cast<int>(box->GetCount())) << id;
    box->SetSelection(position);
    Fire(box, wxEVT_CHOICE, position);
}

class CapacityWindow : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // When the fixture has not started, the language is not loaded and the test body is left
        // to the fixture's own skip or failure.
        if (!Started()) return;
        ASSERT_TRUE(
            CLanguage::GetInstance()->Load(Tool::ToWide(dir / "Config File/Lang/eng.lang"), true));
    }
    void TearDown() override {
        if (frame != nullptr) {
            frame->Destroy();
            Pump();
        }
    }

    // The page is built inside a 1211 by 700 frame at the screen origin and shown before the
    // frame. The channel dialog already exists at this point and only becomes visible later, which
    // is why the tests wait on its IsShown.
    void Open(const std::string& encodeIni) {
        frame = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(1211, 700));
        wxFont bold(wxFontInfo(16).Bold());
        page = new CDlgCapacityCalculator(frame, bold, encodeIni);
        page->Show();
        frame->Show();
        Pump([this] { return frame->IsShownOnScreen(); });
        dlg = page->ChannelDialog();
    }
    std::string ShippedEncodeIni() const { return dir / "Config File/Config/Encode.ini"; }

    wxString Text(int id) const { return page->FindWindow(id)->GetLabel(); }
    CMyColorListCtrlEx* List() const {
        // The same id, 1195, is the one the header column-click event carries in the header test.
        return dynamic_cast<CMyColorListCtrlEx*>(page->FindWindow(1195));
    }
    void SetEdit(wxWindow* parent, int id, const wxString& text) {
        wxDynamicCast(parent->FindWindow(id), wxTextCtrl)->SetValue(text);
    }
    // Every result, in the order the page shows them.
    std::vector<wxString> Results() const {
        // The expected values fix the order as days, gigabytes, megabits per second, channel count
        // and kilobits per second.
        return {Text(1233), Text(1232), Text(1240), Text(1246), Text(1265)};
    }
    std::vector<wxString> Column(int column) const {
        std::vector<wxString> cells;
        // List() is looked up again on every call, so the cells always come from the page's
        // current list. An empty list gives an empty vector.
        for (long row = 0; row < List()->GetItemCount(); ++row) {
            cells.push_back(List()->GetItemText(row, column));
        }
        return cells;
    }

    wxFrame* frame = nullptr;
    CDlgCapacityCalculator* page = nullptr;
    CDlgCapacityChannelInfo* dlg = nullptr;
};

using V = std::vector<wxString>;

// A screen region once it has shown the same picture for a tenth of a
// second (an animation has ended).
std::vector<unsigned char> HeldStill(const wxRect& r) {
    using Clock = std::chrono::steady_clock;
    // The region's picture and the time it was last seen to change. Any differing frame restarts
    // the 100 ms count, so a fade that is still running never counts as still.
    std::vector<unsigned char> last = ScreenRegion(r);
    Clock::time_point since = Clock::now();
    Pump([&] {
        std::vector<unsigned char> now = ScreenRegion(r);
        if (now != last) {
            last = std::move(now);
            since = Clock::now();
            return false;
        }
        return Clock::now() - since >= std::chrono::milliseconds(100);
    });
    return last;
}

TEST_F(CapacityWindow, AddModifyAndDeleteUpdateEveryResult) {
    Open(ShippedEncodeIni());
    EXPECT_EQ(Results(), (V{"0 Days", "0 GB", "0 Mbps", "0", "0 Kb/s"}));
    SetEdit(page, 1164, "1000");
    SetEdit(page, 1020, "24");
    SetEdit(page, 1019, "30");
    // 99 is entered, but the edit is expected to read back 24.
    SetEdit(page, 1021, "99");  // clamped to 24 hours
    EXPECT_EQ(wxDynamicCast(page->FindWindow(1021), wxTextCtrl)->GetValue(), "24");

    // Add mode: each confirmation appends a row, the dialog stays open.
    Click(page, 1184);
    Pump([this] { return dlg->IsShown(); });
    // While the channel dialog is shown, the frame stays disabled, and it is enabled again only
    // when the dialog closes.
    EXPECT_FALSE(frame->IsEnabled());
    EXPECT_EQ(dlg->FindWindow(1127)->GetLabel(), "Add Channels");
    auto* pal = wxDynamicCast(dlg->FindWindow(1250), wxRadioButton);
    auto* ntsc = wxDynamicCast(dlg->FindWindow(1251), wxRadioButton);
    EXPECT_TRUE(pal->GetValue() && !ntsc->GetValue());
    // Each button shows its state: its picture changes with it.
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    Pump();
    SaveScreenRegion(dlg->GetScreenRect(), artifacts / "channel-pal.png");
    // Snapshots taken before the switch: PAL marked, NTSC unmarked.
    const std::vector<unsigned char> palOn = ScreenRegion(pal->GetScreenRect());
    const std::vector<unsigned char> ntscOff = ScreenRegion(ntsc->GetScreenRect());
    ntsc->SetValue(true);
    // Like SetSelection, wxRadioButton::SetValue sends no event, so the event is fired here.
    Fire(ntsc, wxEVT_RADIOBUTTON);
    // The theme fades a radio's mark in and out over a few frames: wait for
    // each mark's end state, not for the first changed frame.
    Pump([&] {
        // Waits for PAL's region to lose at least 100 of the pixels MarkedPixels counts. HeldStill
        // then waits out the rest of the fade.
        return MarkedPixels(palOn) >= MarkedPixels(ScreenRegion(pal->GetScreenRect())) + 100;
    });
    const std::vector<unsigned char> palOff = HeldStill(pal->GetScreenRect());
    Pump([&] {
        return MarkedPixels(ScreenRegion(ntsc->GetScreenRect())) >= MarkedPixels(ntscOff) + 100;
    });
    const std::vector<unsigned char> ntscOn = HeldStill(ntsc->GetScreenRect());
    EXPECT_GE(MarkedPixels(palOn), MarkedPixels(palOff) + 100) << "PAL's mark does not show";
    EXPECT_GE(MarkedPixels(ntscOn), MarkedPixels(ntscOff) + 100) << "NTSC's mark does not show";
    SaveScreenRegion(dlg->GetScreenRect(), artifacts / "channel-ntsc.png");
    // Switching the standard rebuilds choice 1216: it holds 30 entries under NTSC and 25 under
    // PAL.
    EXPECT_EQ(wxDynamicCast(dlg->FindWindow(1216), wxChoice)->GetCount(), 30u);
    pal->SetValue(true);
    Fire(pal, wxEVT_RADIOBUTTON);
    EXPECT_EQ(wxDynamicCast(dlg->FindWindow(1216), wxChoice)->GetCount(), 25u);
    EXPECT_TRUE(pal->GetValue() && !ntsc->GetValue());
    Choose(dlg, 1054, 0);  // D1
    Choose(dlg, 1217, 4);  // 2048 Kb/s at 25 fps, "better"
    SetEdit(dlg, 1218, "4");
    // The first confirmation adds 4 channels at 2048. After the rate is changed, the second adds 1
    // channel at 1024. Both append rows, and the dialog stays open.
    Click(dlg, 1190);
    SetEdit(dlg, 1218, "1");
    Choose(dlg, 1217, 2);  // 1024 Kb/s
    Click(dlg, 1190);
    EXPECT_TRUE(dlg->IsShown());
    EXPECT_FALSE(frame->IsEnabled());
    Click(dlg, 1113);
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_TRUE(frame->IsEnabled());

    EXPECT_EQ(Column(1), (V{"4", "1"}));
    EXPECT_EQ(Column(4), (V{"Better", "Standard"}));
    EXPECT_EQ(Column(7), (V{"2048", "1024"}));
    // The rows are appended unticked, so every figure stays zero until a row is ticked.
    EXPECT_EQ(Results(), (V{"0 Days", "0 GB", "0 Mbps", "0", "0 Kb/s"})) << "rows come unticked";

    List()->CheckItem(0, true);
    // The expected figures fit the sum of channels times rate: 4 × 2048 = 8192 Kb/s, which is 8
    // Mbps. The last figure sums each row's own rate once: 2048.
    EXPECT_EQ(Results(), (V{"11 Days", "2718 GB", "8 Mbps", "4", "2048 Kb/s"}));
    List()->CheckItem(1, true);
    // Both rows ticked: 4 × 2048 + 1 × 1024 = 9216 Kb/s, or 9 Mbps. There are 5 channels, and the
    // per-row rate sum is 2048 + 1024 = 3072.
    EXPECT_EQ(Results(), (V{"9 Days", "3058 GB", "9 Mbps", "5", "3072 Kb/s"}));

    // Modify mode writes the group into every ticked row and closes.
    Click(page, 1103);
    Pump([this] { return dlg->IsShown(); });
    EXPECT_EQ(dlg->FindWindow(1127)->GetLabel(), "Modify Channels");
    SetEdit(dlg, 1218, "2");
    Choose(dlg, 1217, 0);  // 512 Kb/s, "lowest"
    Click(dlg, 1190);
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_TRUE(frame->IsEnabled());
    EXPECT_EQ(Column(1), (V{"2", "2"}));
    EXPECT_EQ(Column(4), (V{"Lowest", "Lowest"}));
    EXPECT_EQ(Column(5), (V{"D1", "D1"}));
    EXPECT_EQ(Column(7), (V{"512", "512"}));
    EXPECT_TRUE(List()->IsItemChecked(0) && List()->IsItemChecked(1));
    // Each row now has 2 channels at 512, so 4 × 512 = 2048 Kb/s, or 2 Mbps, and the day count
    // grows fourfold, from 11 to 44.
    EXPECT_EQ(Results(), (V{"44 Days", "680 GB", "2 Mbps", "4", "1024 Kb/s"}));

    // Unticking a row takes it out of every figure; deleting the ticked one
    // leaves the other.
    List()->CheckItem(0, false);
    // With only row 1 ticked, the rate sum is that row's 512.
    EXPECT_EQ(Results()[4], "512 Kb/s");
    Click(page, 1007);
    EXPECT_EQ(List()->GetItemCount(), 1);
    // Deleting removes the ticked row 1. The remaining row 0 is unticked, so all figures return to
    // zero.
    EXPECT_EQ(Results(), (V{"0 Days", "0 GB", "0 Mbps", "0", "0 Kb/s"}));

    // Nothing ticked: modify and delete only say so.
    Click(page, 1103);
    Click(page, 1007);
    // Each of the two clicks adds one entry to g_boxes, and neither opens the dialog nor changes
    // the list.
    EXPECT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(List()->GetItemCount(), 1);
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_TRUE(frame->IsEnabled());
}

TEST_F(CapacityWindow, HeaderTicksEveryRowAndTextsFollowTheLanguage) {
    Open(ShippedEncodeIni());
    for (int channels : {3, 5}) {
        CapacityChannelGroup group{channels, 5, "NTSC", "H.265", "4K", 30, 4096};
        // The group is passed by its address. It goes out of scope at the end of each loop
        // iteration.
        CMessageBus::Instance().Send(OSTREL_PAGE_CALCULATOR, WM_CHANNEL_ADD,
                                     reinterpret_cast<uintptr_t>(&group), 0);
    }
    // A click on column 0's header of list 1195 ticks every row. Channels total 3 + 5 = 8.
    wxListEvent header(wxEVT_LIST_COL_CLICK, 1195);
    header.m_col = 0;
    List()->GetEventHandler()->ProcessEvent(header);
    EXPECT_TRUE(List()->IsItemChecked(0) && List()->IsItemChecked(1));
    EXPECT_EQ(Text(1246), "8");
    List()->CheckItem(1, false);
    List()->GetEventHandler()->ProcessEvent(header);
    // Even with row 0 still ticked, the click ticks all rows rather than toggling them.
    EXPECT_TRUE(List()->IsItemChecked(1)) << "the next header click ticks every row again";
    // The rate sum of the two rows: 4096 + 4096.
    EXPECT_EQ(Text(1265), "8192 Kb/s");

    const std::string ge = dir / "Config File/Lang/Ge.lang";
    WriteFile(ge,
              "[String]\ntx.Days=Tage\ntx.Image_quality_best=Beste\ntx.Add_channel=Neu\n"
              "tx.Total_channel=Kan\xC3\xA4le gesamt\ntx.Unit_Kbps=kbit/s\n");
    ASSERT_TRUE(CLanguage::GetInstance()->Load(Tool::ToWide(ge), true));
    CMessageBus::Instance().Send(OSTREL_PAGE_CALCULATOR, WM_LANGUAGE_CHANGED, 3, 0);
    // The dialog's title is the last text to follow the new language, so the test waits for it
    // before checking the page.
    Pump([this] { return dlg->FindWindow(1127)->GetLabel() == "Neu"; });
    EXPECT_EQ(Text(1233), "0 Tage");
    EXPECT_EQ(Text(1265), "8192 kbit/s") << "the unit follows the language";
    EXPECT_EQ(Text(1245).utf8_string(), "Kan\xC3\xA4le gesamt");
    EXPECT_EQ(Column(4), (V{"Beste", "Beste"}));
    EXPECT_EQ(dlg->FindWindow(1127)->GetLabel(), "Neu");

    frame->SetSize(1400, 800);
    Pump();
    CMessageBus::Instance().Send(OSTREL_PAGE_CALCULATOR, WM_RELAYOUT, 0, 0);
    // The page sits 60 pixels in from the frame's client origin and fills the rest of the client
    // area.
    EXPECT_EQ(page->GetPosition(), wxPoint(60, 60));
    EXPECT_EQ(page->GetSize(), frame->GetClientSize() - wxSize(60, 60));
    // The list's rectangle must equal the one LayoutCapacityPage computes for the page's current
    // client size and field width.
    const CapacityLayout layout =
        LayoutCapacityPage(page->GetClientSize().x, page->GetClientSize().y, page->FieldWidth());
    EXPECT_EQ(List()->GetRect(),
              wxRect(layout.list.x, layout.list.y, layout.list.w, layout.list.h));
}

// The pointer itself: the spin arrows step the edits and the row's check
// box ticks the row.
TEST_F(CapacityWindow, PointerStepsTheEditsAndTicksRows) {
    Open(ShippedEncodeIni());
    new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(1, 1));  // keep the page unstretched
    // Re-lays out the page after the extra child has been added to the frame.
    page->Relayout();
    CapacityChannelGroup group{4, 5, "PAL", "H.264", "D1", 25, 2048};
    CMessageBus::Instance().Send(OSTREL_PAGE_CALCULATOR, WM_CHANNEL_ADD,
                                 reinterpret_cast<uintptr_t>(&group), 0);
    SetEdit(page, 1164, "1000");
    Pump();

    wxUIActionSimulator sim;
    const auto clickAt = [&sim](const wxPoint& screen) {
        sim.MouseMove(screen);
        Pump();
        sim.MouseClick();
        Pump();
    };
    const wxRect up = page->FindWindow(1241)->GetScreenRect();
    auto* hours = wxDynamicCast(page->FindWindow(1020), wxTextCtrl);
    for (int i = 0; i < 2; ++i) {
        // The upper quarter of spin control 1241 steps the hours edit up. Each step is awaited,
        // going from 1 to 2, before the next click.
        clickAt(wxPoint(up.x + up.width / 2, up.y + up.height / 4));
        Pump([hours, i] { return hours->GetValue() == wxString::Format("%d", i + 1); });
    }
    EXPECT_EQ(hours->GetValue(), "2");
    // The lower quarter steps it back down to 1.
    clickAt(wxPoint(up.x + up.width / 2, up.y + 3 * up.height / 4));
    Pump([hours] { return hours->GetValue() == "1"; });
    EXPECT_EQ(hours->GetValue(), "1");

    wxRect row;
    ASSERT_TRUE(List()->GetItemRect(0, row));
    // The click point is 10 pixels into the row, inside its tick column, at half the row's height.
    const wxPoint box = List()->ClientToScreen(wxPoint(row.x + 10, row.y + row.height / 2));
    // The inside of the box, centred in the 42-pixel tick column: white
    // until the tick is drawn in it.
    const wxRect inside(List()->ClientToScreen(wxPoint(row.x + 21 - 5, row.y + 12 - 5)),
                        wxSize(10, 10));
    // Before the click, the box's inside holds no counted pixels.
    EXPECT_EQ(MarkedPixels(ScreenRegion(inside)), 0);
    clickAt(box);
    Pump([this] { return List()->IsItemChecked(0); });
    EXPECT_TRUE(List()->IsItemChecked(0));
    Pump([&] { return MarkedPixels(ScreenRegion(inside)) > 10; });
    EXPECT_GT(MarkedPixels(ScreenRegion(inside)), 10) << "the tick does not show";
    // 4 channels at 2048 Kb/s is 8 Mbps, as in the first test, where 24 hours a day gave 11 days.
    // At 1 hour a day, that becomes 11 × 24 = 264.
    EXPECT_EQ(Text(1233), "264 Days");
    EXPECT_EQ(Text(1246), "4");
}

// The page and its dialog in three scripts, kept as artifacts to look at:
// the skinned list with a ticked and an unticked row, the translated
// channel total, the dialog's frame and its standard buttons.
TEST_F(CapacityWindow, ScreenshotsInEnglishRussianAndArabic) {
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    Open(ShippedEncodeIni());
    for (int channels : {4, 16}) {
        CapacityChannelGroup group{channels, 3, "PAL", "H.265", "1080P", 25, 2048};
        CMessageBus::Instance().Send(OSTREL_PAGE_CALCULATOR, WM_CHANNEL_ADD,
                                     reinterpret_cast<uintptr_t>(&group), 0);
    }
    // Only row 1 is ticked, so each screenshot shows one ticked row and one unticked row.
    List()->CheckItem(1, true);
    for (const char* file : {"eng.lang", "Ru.lang", "Ar.lang"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(CLanguage::GetInstance()->Load(
            Tool::ToWide(dir / ("Config File/Lang/" + std::string(file))), true));
        CMessageBus::Instance().Send(OSTREL_PAGE_CALCULATOR, WM_LANGUAGE_CHANGED, 0, 0);
        // Applies the language's layout direction to the frame before the page and dialog are
        // checked.
        ApplyLayoutDirection(frame);  // as the main window does
        const wxString total = ToWx(CLanguage::GetText("tx.Total_channel"));
        // The key itself coming back would mean the language file has no entry for it.
        EXPECT_NE(total, "tx.Total_channel");
        EXPECT_EQ(Text(1245), total);
        Click(page, 1184);
        Pump([this] { return dlg->IsShownOnScreen(); });
        Pump();
        // Over the page, also where the page is mirrored.
        EXPECT_TRUE(frame->GetScreenRect().Contains(dlg->GetScreenRect()))
            << "dialog at x " << dlg->GetScreenRect().x;
        // The part of the file name before the first dot, so "Ru.lang" is saved as
        // calculator-Ru.png and channel-Ru.png.
        const std::string name = std::string(file).substr(0, std::string(file).find('.'));
        EXPECT_TRUE(
            SaveScreenRegion(frame->GetScreenRect(), artifacts / ("calculator-" + name + ".png")));
        EXPECT_TRUE(
            SaveScreenRegion(dlg->GetScreenRect(), artifacts / ("channel-" + name + ".png")));
        Click(dlg, 1113);
        // The dialog must be hidden before the next language loop reopens it.
        Pump([this] { return !dlg->IsShown(); });
    }
}

TEST_F(CapacityWindow, MalformedEncodeIniLeavesTheValidEntries) {
    const std::string ini = dir / "bad/Encode.ini";
    // Of these six resolution entries, only two are expected to survive.
    WriteFile(ini, "[ENCODE]\nResolution=x|40,BAD|1,HD|0,D1|-1,NEG|0,DUP|7\n");
    Open(ini);
    Click(page, 1184);
    Pump([this] { return dlg->IsShown(); });
    auto* resolutions = wxDynamicCast(dlg->FindWindow(1054), wxChoice);
    ASSERT_EQ(resolutions->GetCount(), 2u);
    // D1 is listed first, yet HD is the one selected.
    EXPECT_EQ(resolutions->GetString(0), "D1");
    EXPECT_EQ(resolutions->GetStringSelection(), "HD");
    // The malformed resolution line leaves the other choice box's six entries in place.
    EXPECT_EQ(wxDynamicCast(dlg->FindWindow(1217), wxChoice)->GetCount(), 6u);
    Click(dlg, 1190);
    // Confirming adds one row, and it carries the selected HD.
    EXPECT_EQ(Column(5), (V{"HD"}));
    Click(dlg, 1113);
    EXPECT_TRUE(frame->IsEnabled());
}

TEST_F(CapacityWindow, MissingEncodeIniOffersNothingToConfirm) {
    Open(dir / "none/Encode.ini");
    Click(page, 1184);
    Pump([this] { return dlg->IsShown(); });
    EXPECT_EQ(wxDynamicCast(dlg->FindWindow(1054), wxChoice)->GetCount(), 0u);
    EXPECT_EQ(wxDynamicCast(dlg->FindWindow(1217), wxChoice)->GetCount(), 0u);
    // With both choice boxes empty, the confirm button is disabled, and a click on it adds no row.
    EXPECT_FALSE(dlg->FindWindow(1190)->IsEnabled());
    Click(dlg, 1190);
    EXPECT_EQ(List()->GetItemCount(), 0);
    Click(dlg, 1113);
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_TRUE(frame->IsEnabled());
}

}  // namespace

int main(int argc, char** argv) {
    // The host settings are passed to RunWindowTests, which runs every test in this file.
    tag_WindowHost host;
    host.autoCloseMs = "20";
    return RunWindowTests(argc, argv, host);
}
