// A device record holding what the LAN configuration packets carry, for the
// tests of the LAN protocol, the simulator and the network dialog. Header
// only: its users link OstrelSearch.
#pragma once

#include <cstdint>
#include <string>

#include "devicerecord.h"

namespace zantest {

struct NetworkFields {
    std::string mac{}, ip{}, gateway{}, mask{}, dns1{}, dns2{};
    uint8_t dhcp = 0;
    std::string password{};
};

inline DeviceRecord NetworkRecord(const NetworkFields& f) {
    DeviceRecord r;
    r.m_strMac = f.mac;
    r.m_strIp = f.ip;
    r.m_strGateway = f.gateway;
    r.m_strMask = f.mask;
    r.m_strDns1 = f.dns1;
    r.m_strDns2 = f.dns2;
    r.m_nDhcp = f.dhcp;
    r.m_strPassword = f.password;
    return r;
}

}  // namespace zantest
