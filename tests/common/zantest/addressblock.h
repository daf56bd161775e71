// A 127.0.X.0/24 block of loopback addresses held by this process alone, so
// simulators of parallel tests (and of parallel test runs in other build
// folders) never bind the same addresses. The lease is a lock on a file in
// the temporary folder, released when the block (or the process) ends.
#pragma once

#include <string>

namespace zantest {

class CAddressBlock {
public:
    // Takes the first free block; the test aborts when all are taken.
    CAddressBlock();
    ~CAddressBlock();
    CAddressBlock(const CAddressBlock&) = delete;
    CAddressBlock& operator=(const CAddressBlock&) = delete;

    // "127.0.X", for fleets written as prefix + ".1".
    const std::string& Prefix() const { return m_prefix; }
    // "127.0.X.host".
    std::string Ip(unsigned host) const { return m_prefix + "." + std::to_string(host); }

    // Leased blocks are 127.0.FIRST.0 .. 127.0.LAST.0; the blocks below are
    // left to the demo's fleet and to the benchmarks' fleets of more than
    // one block, which run alone. No test names an address to listen on
    // (its other servers take a free port on 127.0.0.1).
    static constexpr unsigned FIRST = 128;
    static constexpr unsigned LAST = 254;

private:
    int m_lock = -1;
    std::string m_prefix;
};

}  // namespace zantest
