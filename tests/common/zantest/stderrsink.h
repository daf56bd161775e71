// Catches what this process writes to standard error (ZanPrintf, traces)
// while the sink lives, and puts the stream back afterwards.
#pragma once

#include <string>

namespace zantest {

class CStderrSink {
public:
    CStderrSink();
    ~CStderrSink();
    CStderrSink(const CStderrSink&) = delete;
    CStderrSink& operator=(const CStderrSink&) = delete;

    // Everything written since the sink was made.
    std::string Text();

private:
    int m_saved = -1;  // the original standard error
    int m_file = -1;   // an unlinked temporary file standing in for it
};

}  // namespace zantest
