// Entry pads: a type-4 on-screen keyboard of the tier's size whose keys are
// echoed into a label below it, and a 3 x 3 pattern lock beside it that
// takes one pattern (the L of nodes 0, 3, 6, 7, 8) as right, with a button
// that resets it after a wrong one.
//
// Output lines: "keyboard <x> <y> <w> <h>", "lock <x> <y> <w> <h> <radius>"
// and "reset <x> <y>" (screen rectangles and the reset button's centre) once
// built; then "typed <text>" for each typed key (UTF-8), "func <id>" for
// Backspace, the caret keys and close, "pattern right", "pattern wrong" and
// "pattern reset".
#include <string>

#include "kivbutton.h"
#include "kivgallery.h"
#include "kivkeyboard.h"
#include "kivparam.h"
#include "kivpattern.h"
#include "kivstatic.h"

namespace {

constexpr const char* RIGHT_PATTERN = "03678";
constexpr unsigned LABEL_COLOUR = 0xFF202020, LABEL_TEXT = 0xFFE0E0E0;
constexpr int GAP = 20, RESET_ID = 1;

// Owner of the pads: keeps the typed text and answers the lock.
class CPadsOwner : public CGalleryOwner {
public:
    int OnText(IKivControl*, void* p) {
        auto* t = static_cast<tag_KivKEYBOARD_TEXT*>(p);
        Say("typed %s", t->pText ? t->pText : "");
        if (t->pText) m_typed += t->pText;
        Show();
        return 0;
    }
    int OnFunc(IKivControl*, void* p) {
        auto id = static_cast<int>(reinterpret_cast<intptr_t>(p));
        Say("func %d", id);
        if (id == KIVKEYBOARD_FUNC_BACKSPACE && !m_typed.empty()) {
            // Drop one UTF-8 character: its continuation bytes, then its lead.
            while (!m_typed.empty() && (m_typed.back() & 0xC0) == 0x80) m_typed.pop_back();
            if (!m_typed.empty()) m_typed.pop_back();
        } else if (id == KIVKEYBOARD_FUNC_CLOSE) {
            m_typed.clear();
        }
        Show();
        return 0;
    }
    int OnPattern(IKivControl*, void* p) {
        bool right = std::string(static_cast<const char*>(p)) == RIGHT_PATTERN;
        Say("pattern %s", right ? "right" : "wrong");
        return right ? 0 : -1;
    }
    int OnReset(IKivControl*, void*) {
        m_pLock->Reset();
        Say("pattern reset");
        return 0;
    }
    void Show() {
        // A prefix keeps a typed "&" from reading as a language key.
        m_pLabel->SetText(("Typed: " + m_typed).c_str(), true);
    }

    std::string m_typed;
    IKivStatic* m_pLabel = nullptr;
    IKivPattern* m_pLock = nullptr;
};

class CKeyboardPage : public CGalleryPage {
public:
    void Build(IKivPage* pPage, const tag_KivRect& area, CGalleryOwner*) override {
        int kw = 391, kh = 146, line = 28;
        if (IKivParam* param = pPage->GetParam()) {
            param->GetKeyboardSize(kw, kh);
            line = static_cast<int>(param->GetHeightCtrl());
        }
        auto* keyboard = Keep(new IKivKeyboard(KIVKEYBOARD_TYPE_LATIN_CYRILLIC));
        tag_KivRect kr{area.x, area.y, kw, kh};
        keyboard->Create(pPage, KIVSTYLE_VISIBLE, 0, &kr);
        keyboard->SetOwner(&m_owner);
        keyboard->SetTextClicked(static_cast<KivEventHandler>(&CPadsOwner::OnText));
        keyboard->SetFuncClicked(static_cast<KivEventHandler>(&CPadsOwner::OnFunc));

        auto* label = Keep(new IKivStatic("Typed: "));
        tag_KivRect lr{area.x, area.y + kh + GAP, kw, line};
        for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) {
            label->SetColorBackground(s, LABEL_COLOUR, false);
            label->SetColorText(s, LABEL_TEXT, false);
        }
        label->SetMargin(8, 8, 0, 0);
        label->Create(pPage, KIVSTYLE_VISIBLE, 0, &lr);
        m_owner.m_pLabel = label;

        // The lock as high as the keyboard, to its right.
        auto* lock = Keep(new IKivPattern(3, 3));
        tag_KivRect pr{area.x + kw + GAP, area.y, kh, kh};
        lock->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &pr);
        lock->SetOwner(&m_owner);
        lock->SetPatternChanged(static_cast<KivEventHandler>(&CPadsOwner::OnPattern));
        m_owner.m_pLock = lock;

        auto* reset = Keep(new IKivButton("Reset", RESET_ID));
        tag_KivRect rr{pr.x, pr.y + kh + GAP, kh, line};
        reset->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, KIVFLAG_FOCUS, &rr);
        reset->SetOwner(&m_owner);
        reset->SetButtonClicked(static_cast<KivEventHandler>(&CPadsOwner::OnReset));

        tag_KivRect v;
        keyboard->GetViewRect(v);
        CGalleryOwner::Say("keyboard %d %d %d %d", v.x, v.y, v.w, v.h);
        lock->GetViewRect(v);
        CGalleryOwner::Say("lock %d %d %d %d %u", v.x, v.y, v.w, v.h, lock->GetRadius());
        reset->GetViewRect(v);
        CGalleryOwner::Say("reset %d %d", v.x + v.w / 2, v.y + v.h / 2);
    }

private:
    CPadsOwner m_owner;
};

}  // namespace

KIV_GALLERY_PAGE(keyboard, "On-screen keyboard and pattern lock", CKeyboardPage)
