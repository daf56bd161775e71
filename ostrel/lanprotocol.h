// LAN configuration protocol: sets a device's address by UDP broadcast,
// addressed by its MAC, for devices the SDK cannot reach.
//
// Settings from the environment (defaults as the devices expect them):
//   ZAN_DISCOVERY_ADDR   broadcast address (255.255.255.255)
//   ZAN_LAN_DEVICE_PORT  port the devices listen on (5000)
//   ZAN_LAN_REPLY_PORT   port the replies come to (5001)
//   ZAN_LAN_SOURCE_PORT  local port the packets leave from (5003)
//
// Threads: one call at a time, on the user-interface thread; the sockets
// exist only for the length of one SendNetworkConfigV2/V3 call.
#pragma once

#include "devicerecord.h"

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <vector>

constexpr size_t LAN_PROBE_SIZE = 16;
constexpr size_t LAN_PROBE_REPLY_SIZE = 152;
constexpr size_t LAN_V2_SIZE = 33;
constexpr size_t LAN_V3_SIZE = 285;
constexpr size_t LAN_V3_PASSWORD_MAX = 96;

// The six MAC bytes from the record's MAC text (pairs at 0, 3, ..., 15);
// missing or bad pairs give 0.
std::array<uint8_t, 6> LanMacBytes(const std::string& macText);
std::vector<uint8_t> BuildLanV2(const DeviceRecord& rec);
// Empty when the password does not fit its 96-byte field.
std::vector<uint8_t> BuildLanV3(const DeviceRecord& rec);

class CLanProtocol {
public:
    CLanProtocol() = default;
    ~CLanProtocol() { CloseLanSockets(); }
    CLanProtocol(const CLanProtocol&) = delete;
    CLanProtocol& operator=(const CLanProtocol&) = delete;

    // 1 when both sockets are ready, else -1 to -7 by the failing step.
    int OpenLanSockets();
    void CloseLanSockets();
    // 1 sent; -8 first probe not sent; -1 no matching reply in 3000 ms or a
    // later send failed (also when the sockets cannot be opened).
    int SendNetworkConfigV2(const DeviceRecord& rec);
    // 1 echoed; -8 not sent; -3 no valid reply in 3000 ms; -1 refused, other
    // values echoed, password too long or sockets not opened.
    int SendNetworkConfigV3(const DeviceRecord& rec);

    int SetNetworkV2(const DeviceRecord& rec);
    int SetNetworkV3(const DeviceRecord& rec);

private:
    bool SendTo(const std::vector<uint8_t>& p);
    int m_sockSend = -1;
    int m_sockRecv = -1;
    sockaddr_in m_addrBroadcast{};
    sockaddr_in m_addrFrom{};
};
