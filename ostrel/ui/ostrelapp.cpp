#include "ostrelapp.h"

#include <wx/image.h>

#include "messagebus.h"
#include "msgbox.h"
#include "ostrelconfig.h"
#include "ostreldlg.h"
#include "singleinstance.h"
#include "sysmessage.h"
#include "tool.h"

bool COstrelApp::OnInit() {
    return InitInstance();
}

int COstrelApp::OnExit() {
    SetSystemMessageBox({});
    CMessageBus::Instance().SetDispatcher(nullptr);
    return wxApp::OnExit();
}

bool COstrelApp::InitInstance() {
    const std::u16string appName = ReadStartupAppName(GetProgramFolder());

    // FAILED (no private folder) starts anyway: refusing would lock the user
    // out of the program for a reason that has nothing to do with a second copy.
    if (CSingleInstance::Acquire(INSTANCE_LOCK) == CSingleInstance::ALREADY_RUNNING) {
        ShowSystemMessage(ToWx(appName), ToWx(RunningMessage(appName)));
        return false;
    }

    wxInitAllImageHandlers();
    CMessageBus::Instance().SetDispatcher(&m_dispatcher);
    SetSystemMessageBox([](const std::u16string& caption, const std::u16string& text) {
        ShowSystemMessage(ToWx(caption), ToWx(text));
    });

    auto* dlg = new COstrelDlg(nullptr);
    g_pMainDlg = dlg;
    SetTopWindow(dlg);
    dlg->OnInitDialog();
    dlg->Show();
    return true;
}
