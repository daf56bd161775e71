// Holding a peer process still, as a hung device or server would be.
#pragma once

#include <sys/types.h>

namespace zantest {

// Stops pid with SIGSTOP and waits (up to 10 s) until every thread of it
// has stopped: kill() returns before the stop takes hold, and a thread
// still running in that moment can answer one more request. True once all
// stopped; false when the signal could not be sent or the stop did not
// take hold in time.
bool HoldProcess(pid_t pid);

}  // namespace zantest
