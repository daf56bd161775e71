// The cover over the main window while a box or dialog of it runs modally:
// made on the stack around the modal loop, it lays the cover over the main
// window and takes it away again, unless the main window has gone in the
// meantime. The main window registers itself as the owner for its life;
// without one nothing is covered. A box opened while another dialog runs
// modally lays no cover: that dialog (under its own cover, if it has one)
// stays in sight behind the box.
//
// Threads: user-interface thread only.
#pragma once

#include <optional>

#include "ostrelhost.h"

class CModalCover {
public:
    enum class When {
        SHOWN,   // only over a shown, not minimised main window
        ALWAYS,  // whenever there is a main window
    };
    explicit CModalCover(When when = When::SHOWN);
    ~CModalCover();
    CModalCover(const CModalCover&) = delete;
    CModalCover& operator=(const CModalCover&) = delete;

    // The main window's place, when there is one and it is shown (dialogs
    // centre over it).
    static std::optional<tag_OstrelRect> ShownOwnerRect();
    // The main window's place whenever there is one.
    static std::optional<tag_OstrelRect> OwnerRect();

    // The main window, from its making to its end (null: none).
    static void SetOwner(IOstrelCover* owner);

private:
    IOstrelCover* m_covered = nullptr;
};
