// The application object: one running copy per user, then the main window
// for the whole run; the program ends when that window closes.
#pragma once

#include <wx/app.h>

#include <memory>

#include "wxdispatcher.h"

class COstrelApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;

    // The start-up steps; false ends the program at once.
    bool InitInstance();

    // Name of the per-user lock that keeps a second copy from starting.
    static constexpr const char* INSTANCE_LOCK = "FD_TOOL";

private:
    CWxDispatcher m_dispatcher;
};
