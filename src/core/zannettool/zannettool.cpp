// Library-level pieces of the network-client library.
#include "zannettool.h"

#include <csignal>

namespace {
// A peer that drops a connection must not end the host process: writes on a
// closed socket report an error instead of raising SIGPIPE.
struct CIgnoreSigpipe {
    CIgnoreSigpipe() { signal(SIGPIPE, SIG_IGN); }
} s_ignoreSigpipe;
}  // namespace
