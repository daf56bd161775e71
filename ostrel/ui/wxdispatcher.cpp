/*
 * Forwards message-bus work to the wx main thread through CallAfter.
 */
#include "wxdispatcher.h"

#include <wx/app.h>
#include <wx/thread.h>

bool CWxDispatcher::IsUiThread() const {
    return wxThread::IsMain();
}

void CWxDispatcher::RunLater(std::function<void()> work) {
    if (wxTheApp != nullptr) wxTheApp->CallAfter(std::move(work));
}
