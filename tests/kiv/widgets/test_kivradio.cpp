// Radio buttons on a real screen: presses and pointer motion injected into
// the event loop, the five images read back from the display.
#include <gtest/gtest.h>

#include <cstdint>

#include "checktest.h"
#include "kivradio.h"
#include "zantest/stderrsink.h"

namespace {

// Three radios of 100 x 40 in a row at page (20, 20), 120 pixels apart.
constexpr int RW = 100, RH = 40;
constexpr unsigned BACK[ZANCONTROL_STATE_ALL] = {0xFF300000, 0xFF300000, 0xFF003000, 0xFF300000};

class KivRadioTest : public KivCheckFamilyTest {
protected:
    void SetUp() override {
        KivCheckFamilyTest::SetUp();
        if (!Started()) return;
        for (int i = 0; i < 3; ++i) {
            m_radio[i] = new IKivRadio("radio");
            tag_KivRect r{20 + 120 * i, 20, RW, RH};
            ASSERT_EQ(0, m_radio[i]->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
            m_radio[i]->SetAlign(KIVRADIO_ALIGN_CENTER);
            for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s)
                m_radio[i]->SetColorBackground(s, BACK[s], false);
            m_radio[i]->SetOwner(&m_log[i]);
            m_radio[i]->SetClicked(CKivCallLog::Handler());
            // The alignment and colours above repaint nothing: a frame drawn
            // right after Create would otherwise stay.
            m_radio[i]->KivDraw();
            m_log[i].m_onCall = [this, i](IKivControl*, void* data) {
                m_values[i].push_back(*static_cast<bool*>(data));
            };
        }
        m_radio[0]->SetGroup(m_radio[0]);
        m_radio[0]->SetGroup(m_radio[1]);
        m_radio[0]->SetGroup(m_radio[2]);
        IKivImage* store = m_pPage->GetImage();
        for (unsigned char s = 0; s < 5; ++s) {
            tag_Kiv_IMAGE* image = store->GetImageSystem(KIV_IMAGE_GROUP_BASE5, 0, s);
            ASSERT_NE(nullptr, image) << "the test images carry the radio's five";
            m_image[s] = KivImageCentre(image);
        }
    }
    void TearDown() override {
        for (IKivRadio*& r : m_radio) Drop(r);
        KivCheckFamilyTest::TearDown();
    }
    static void Drop(IKivRadio*& r) {
        if (!r) return;
        r->Delete();
        r->Release();
        r = nullptr;
    }
    int CentreX(int i) const { return PAGE_X + 20 + 120 * i + RW / 2; }
    int CentreY() const { return PAGE_Y + 20 + RH / 2; }
    // Waits until each radio's middle shows the image colour of its state.
    bool Shows(std::initializer_list<unsigned> states) {
        return CKivScreenshot::WaitFor([&] {
            int i = 0;
            for (unsigned s : states)
                if (m_shot.Pixel(CentreX(i++), CentreY()) != m_image[s]) return false;
            return true;
        });
    }

    IKivRadio* m_radio[3] = {};
    CKivCallLog m_log[3];
    std::vector<bool> m_values[3];
    unsigned m_image[5] = {};
};

}  // namespace

// A press checks one radio, unchecks the others silently and fires its own
// handler alone, with true; a second press fires again; SetChecked(false)
// fires with false and touches no other member.
TEST_F(KivRadioTest, PressChecksOneAndFiresOnlyItsHandler) {
    ASSERT_TRUE(Shows({0, 0, 0}));
    m_radio[2]->SetChecked(true);
    m_values[2].clear();
    Click(CentreX(1), CentreY());
    Drain();
    EXPECT_FALSE(m_radio[0]->GetChecked());
    EXPECT_TRUE(m_radio[1]->GetChecked());
    EXPECT_FALSE(m_radio[2]->GetChecked());
    EXPECT_EQ((std::vector<bool>{true}), m_values[1]);
    EXPECT_TRUE(m_values[0].empty());
    EXPECT_TRUE(m_values[2].empty());
    ASSERT_EQ(1u, m_log[1].m_calls.size());
    EXPECT_EQ(m_radio[1], m_log[1].m_calls[0].control);

    Click(CentreX(1), CentreY());
    Drain();
    EXPECT_EQ((std::vector<bool>{true, true}), m_values[1]) << "a checked radio fires again";

    m_radio[0]->SetChecked(false);
    EXPECT_EQ((std::vector<bool>{false}), m_values[0]);
    EXPECT_TRUE(m_radio[1]->GetChecked()) << "an uncheck leaves the others alone";
}

// The pointer over any member lights all three with the hover images
// (checked ones with theirs); leaving the group puts them back.
TEST_F(KivRadioTest, HoverLightsTheWholeGroup) {
    m_radio[2]->SetChecked(true);
    ASSERT_TRUE(Shows({0, 0, 3}));
    Move(CentreX(0), CentreY(), false);
    Drain();
    EXPECT_TRUE(Shows({1, 1, 4})) << std::hex << m_shot.Pixel(CentreX(1), CentreY());
    Move(CentreX(1), CentreY(), false);  // from one member to the next
    Drain();
    EXPECT_TRUE(Shows({1, 1, 4}));
    Move(PAGE_X + 5, PAGE_Y + 300, false);
    Drain();
    EXPECT_TRUE(Shows({0, 0, 3}));
    // A disabled radio: image 2 on background colour 2, checked or not.
    m_radio[2]->Enable(false, true);
    EXPECT_TRUE(Shows({0, 0, 2}));
    EXPECT_TRUE(m_shot.WaitPixel(CentreX(2) - RW / 2 + 1, CentreY(), BACK[2]));
}

// The group is shared and counted: grouping the leader again keeps it, the
// leader may go first, and the rest still uncheck each other.
TEST_F(KivRadioTest, TheLeaderMayGoFirst) {
    m_radio[0]->SetGroup(m_radio[0]);
    EXPECT_EQ(3u, m_radio[1]->GetGroupCount()) << "grouping the leader again keeps the group";
    m_radio[1]->SetGroup(m_radio[0]);  // not the leader: nothing
    EXPECT_EQ(3u, m_radio[0]->GetGroupCount());
    Drop(m_radio[0]);
    EXPECT_EQ(2u, m_radio[1]->GetGroupCount());
    Click(CentreX(1), CentreY());
    Click(CentreX(2), CentreY());
    Drain();
    EXPECT_FALSE(m_radio[1]->GetChecked());
    EXPECT_TRUE(m_radio[2]->GetChecked());
    // A radio never grouped stays checked whatever the others do.
    IKivRadio alone("alone");
    alone.SetChecked(true);
    m_radio[1]->SetChecked(true);
    EXPECT_TRUE(alone.GetChecked());
    EXPECT_EQ(0u, alone.GetGroupCount());
}

TEST(KivRadioModel, CreateAndStateIndex) {
    IKivRadio r("r");
    tag_KivRect rect{0, 0, 10, 10};
    EXPECT_EQ(ZAN_ERR_FAIL, r.Create(KivDisplay0(), 0, 0, &rect));
    EXPECT_EQ(0xFFFF0033u, r.GetColorBackground(0));
    EXPECT_EQ(0xFFFFFF33u, r.GetColorBackground(2));
    zantest::CStderrSink sink;
    IKivRadio::SetDefaultColorBackground(4, 1);
    EXPECT_NE(std::string::npos, sink.Text().find("IKivRadio::SetDefaultColorBackground"));
}
