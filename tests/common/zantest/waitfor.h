// Waiting on a condition instead of a fixed time: the test goes on as soon
// as the condition holds, and a generous limit only bounds a failure.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zantest {

// Asks done() at once and then every few milliseconds until it holds or
// limit has passed; gives whether it held.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace zantest
