#include "zantest/stderrsink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zantest {

CStderrSink::CStderrSink() {
    fflush(stderr);
    char path[] = "/tmp/zantest-stderr-XXXXXX";
    m_file = mkstemp(path);
    if (m_file < 0) std::abort();
    unlink(path);
    m_saved = dup(STDERR_FILENO);
    dup2(m_file, STDERR_FILENO);
}

CStderrSink::~CStderrSink() {
    fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    close(m_file);
}

std::string CStderrSink::Text() {
    fflush(stderr);
    std::string text;
    char buf[4096];
    for (off_t at = 0;;) {
        ssize_t n = pread(m_file, buf, sizeof buf, at);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return text;
}

}  // namespace zantest
