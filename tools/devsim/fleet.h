// Fleet description of the device simulator: one record per simulated
// device, read from a fleet file or generated.
//
// Fleet file: lines of key=value under "[defaults]" or "[device]" headers;
// "#" starts a comment. Each [device] starts from the defaults given so far.
// "account=user:password" lines add accounts (a device's own account lines
// replace the default ones).
#pragma once

#include "sondel.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace devsim {

struct DeviceSpec {
    std::string mac;
    std::string ip = "127.0.1.1";
    std::string mask = "255.255.255.0";
    std::string gateway = "127.0.1.254";
    std::string dns1 = "127.0.0.53";
    std::string dns2 = "127.0.0.54";
    uint16_t tcpPort = 34567;
    uint16_t httpPort = 8080;
    uint16_t rtspPort = 554;
    uint8_t dhcp = 0;
    std::string type = "NVR";
    std::string model = "SIM-NVR-08";
    std::string cloud;
    std::string version = "V4.0.1 Build:2026-01-15";
    std::string releaseTime = "2026-01-15 10:00:00";
    std::string startTime = "2026-12-01 08:00:00";
    std::string deviceTime = "now";  // "now" reads the local clock
    std::string customer = SONDEL_NEUTRAL_CUSTOMER;
    int32_t onvif = 0;
    uint8_t caps = 0x09;
    std::vector<std::pair<std::string, std::string>> accounts{{"admin", ""}};
    // scrypt cost 2^n of the password verifiers (tests take cheaper ones).
    uint8_t scryptLogN = 14;

    // Faults for tests.
    bool offline = false;
    int slowMs = 0;              // every reply waits this long
    int userinfoMs = 0;          // a password change is answered this much later
    int refuseLogin = 0;         // every login fails with this code
    int lockAfter = 0;           // wrong passwords before the account locks
    int lockMs = 600000;         // how long it stays locked, and wrong tries count
    int lockoutNames = 1024;     // names whose lock-out state the device keeps at most
    std::string upgrade = "ok";  // ok, fail or stall
    int upgradeMs = 600;         // time the device takes to write an image
    bool rejectConfig = false;   // refuses configuration and password writes and defaults
    int shortConfig = 0;         // configuration reads answer only this many bytes
    bool singleSession = false;  // a second login of one user is refused
    int maxSessions = 16;
    int rebootMs = 200;
};

// The largest fleet file read (a fleet of 65536 devices takes about 20 MiB).
constexpr size_t MAX_FLEET_FILE = 64u << 20;

// Gives false with a message naming the line on a bad file, or saying why
// the file was not read (missing, not a regular file, too large).
bool LoadFleet(const std::string& path, std::vector<DeviceSpec>& out, std::string& error);
bool ParseFleet(const std::string& text, std::vector<DeviceSpec>& out, std::string& error);
// n devices from `baseIp` upwards, mixed recorders and cameras.
std::vector<DeviceSpec> GenerateFleet(size_t n, const std::string& baseIp);
std::string FleetText(const std::vector<DeviceSpec>& fleet);
// Overwrites every account password (once the devices hold their verifiers).
void WipePasswords(std::vector<DeviceSpec>& fleet);
// The address after `ip`, skipping .0 and .255; empty past 127.255.255.254.
std::string NextAddress(const std::string& ip);

}  // namespace devsim
