// LAN configuration protocol: sets a device's address by UDP broadcast,
// addressed by its MAC, for devices the SDK cannot reach. The packets are
// lanproto's (platform/sondel/lanproto.h), shared with the simulator.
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
#include "lanproto.h"
#include "zansocket.h"

#include <cstdint>
#include <string>
#include <vector>

// The packets for a record: the MAC from its MAC text, the addresses from
// its dotted texts (a bad text gives 0.0.0.0). V3 carries the user "admin"
// and the record's password; it is empty when the password does not fit.
std::vector<uint8_t> BuildLanV2(const DeviceRecord& rec);
std::vector<uint8_t> BuildLanV3(const DeviceRecord& rec);

class CLanProtocol {
public:
    // How long a V2 probe or a V3 packet waits for its answer.
    static constexpr int REPLY_WAIT_MS = 3000;

    CLanProtocol() = default;
    ~CLanProtocol() { CloseLanSockets(); }
    CLanProtocol(const CLanProtocol&) = delete;
    CLanProtocol& operator=(const CLanProtocol&) = delete;

    // Tests shorten the wait; 0 or less restores REPLY_WAIT_MS.
    void SetReplyWaitMs(int ms) { m_nWaitMs = ms > 0 ? ms : REPLY_WAIT_MS; }

    // 1 when both sockets are ready, else -1 to -7 by the failing step.
    int OpenLanSockets();
    void CloseLanSockets();
    // 1 sent; -8 first probe not sent; -1 no matching reply within the wait
    // or a later send failed (also when the sockets cannot be opened).
    int SendNetworkConfigV2(const DeviceRecord& rec);
    // 1 echoed; -8 not sent; -3 no valid reply within the wait; -1 refused,
    // other values echoed, password too long or sockets not opened.
    int SendNetworkConfigV3(const DeviceRecord& rec);

    int SetNetworkV2(const DeviceRecord& rec);
    int SetNetworkV3(const DeviceRecord& rec);

private:
    bool SendTo(const std::vector<uint8_t>& p);
    // One datagram within `ms`; its length, or a negative code.
    int Receive(uint8_t* buf, int len, int ms);

    int m_nWaitMs = REPLY_WAIT_MS;
    CZanSocketUDP m_sockSend;
    CZanSocketUDP m_sockRecv;
    std::string m_strBroadcast;  // destination address text
    uint16_t m_nBroadcastPort = 0;
    std::string m_strFrom;  // sender of the last datagram received
};
