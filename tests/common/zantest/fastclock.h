// A tick clock that runs faster than time: a library's limits of seconds
// pass in a fraction of that, while the peers of the test keep real time.
// Header only, for the tests that link ZanBase.
#pragma once

#include <cstdint>

#include "zantime.h"

namespace zantest {

// CZanTime's tick clock runs factor times as fast as the steady clock while
// this lives (process-wide, as every tick clock a test injects).
class CFastTickClock {
public:
    explicit CFastTickClock(uint64_t factor) {
        CZanTime::SetTickClock([factor] { return CZanTime::GetSteadyMS() * factor; });
    }
    ~CFastTickClock() { CZanTime::SetTickClock(nullptr); }
    CFastTickClock(const CFastTickClock&) = delete;
    CFastTickClock& operator=(const CFastTickClock&) = delete;
};

}  // namespace zantest
