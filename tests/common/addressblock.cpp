#include "zantest/addressblock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace zantest {

CAddressBlock::CAddressBlock() {
    // Start at a place that depends on the process so parallel tests do not
    // all race for the first block.
    const unsigned span = LAST - FIRST + 1;
    const unsigned start = static_cast<unsigned>(getpid()) % span;
    for (unsigned i = 0; i < span; ++i) {
        const unsigned x = FIRST + (start + i) % span;
        const std::string path = "/tmp/zantest-block-" + std::to_string(x) + ".lock";
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_lock = fd;
            m_prefix = "127.0." + std::to_string(x);
            return;
        }
        close(fd);
    }
    std::abort();
}

CAddressBlock::~CAddressBlock() {
    if (m_lock >= 0) close(m_lock);
}

}  // namespace zantest
