// Runs message-bus work on the wx user-interface thread.
#pragma once

#include "messagebus.h"

class CWxDispatcher : public IUiDispatcher {
public:
    bool IsUiThread() const override;
    // Queued through the application's event queue; dropped when no
    // application runs (a waiting sender then gets 0).
    void RunLater(std::function<void()> work) override;
};
