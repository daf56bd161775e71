/*
 * Reads, writes and generates the simulator's fleet of DeviceSpec records. ParseFleet walks the
 * text one line at a time, trims each line in a reused buffer and passes every key=value pair to
 * Apply, which checks the value and stores it on the record under the current header. A [defaults]
 * section edits a template, and each [device] header copies that template as it stands. LoadFleet
 * reads a file for ParseFleet and wipes the text afterwards. GenerateFleet builds records from a
 * base address stepped by NextAddress, FleetText prints records in the form ParseFleet reads, and
 * WipePasswords clears the passwords of a fleet whose devices already hold their verifiers.
 */
#include "fleet.h"

#include "sondelproto.h"
#include "sondelspake.h"
#include "zanutil.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace devsim {

namespace {

// Overwrites each password over its whole capacity, so bytes left past the current length by
// earlier, longer contents are cleared too.
void WipeAccounts(DeviceSpec& d) {
    for (auto& [user, password] : d.accounts) OPENSSL_cleanse(password.data(), password.capacity());
}

// dst = src[pos, pos + n), wiping what dst held when it must grow, so no
// copy of a password is freed unwiped.
void AssignWiped(std::string& dst, const std::string& src, size_t pos, size_t n) {
    // Only growth reallocates. When n fits, assign reuses the buffer and overwrites the old bytes
    // in place. Example: with capacity 15 and a 40-byte line, those 15 bytes are cleansed before
    // assign frees them.
    if (n > dst.capacity()) OPENSSL_cleanse(dst.data(), dst.capacity());
    dst.assign(src, pos, n);
}

// Trims in the string's own buffer, so no copy of its bytes is left behind.
void TrimInPlace(std::string& s) {
    const size_t e = s.find_last_not_of(" \t\r");
    if (e == std::string::npos) {
        s.clear();
        return;
    }
    s.erase(e + 1);
    s.erase(0, s.find_first_not_of(" \t\r"));
}

// True only when ZanParseLong returns ZAN_OK for a whole number within [lo, hi].
bool ToInt(const std::string& v, long lo, long hi, long& out) {
    return ZanParseLong(v.c_str(), lo, hi, &out, 0) == ZAN_OK;
}

// Any other text, including "0", "no" or a capitalised "Yes", reads as false and is never an
// error.
bool ToBool(const std::string& v) {
    return v == "1" || v == "yes" || v == "true" || v == "on";
}

// Applies one key; false when the key or its value is unknown.
bool Apply(DeviceSpec& d, const std::string& key, const std::string& v, bool& ownAccounts) {
    // A number that fails its check (such as tcp_port=0) matches no later branch and reaches the
    // final else, so it is reported like an unknown key.
    long n = 0;
    in_addr a{};
    // An address is stored as text only after inet_pton accepts it as dotted IPv4; a holds the
    // parsed form for that check alone.
    auto ip = [&](std::string& field) {
        if (inet_pton(AF_INET, v.c_str(), &a) != 1) return false;
        field = v;
        return true;
    };
    if (key == "mac")
        d.mac = v;
    else if (key == "ip")
        return ip(d.ip);
    else if (key == "mask")
        return ip(d.mask);
    else if (key == "gateway")
        return ip(d.gateway);
    else if (key == "dns1")
        return ip(d.dns1);
    else if (key == "dns2")
        return ip(d.dns2);
    else if (key == "tcp_port" && ToInt(v, 1, 65535, n))
        d.tcpPort = static_cast<uint16_t>(n);
    else if (key == "http_port" && ToInt(v, 1, 65535, n))
        d.httpPort = static_cast<uint16_t>(n);
    else if (key == "rtsp_port" && ToInt(v, 1, 65535, n))
        d.rtspPort = static_cast<uint16_t>(n);
    else if (key == "dhcp" && ToInt(v, 0, 255, n))
        d.dhcp = static_cast<uint8_t>(n);
    else if (key == "type")
        d.type = v;
    else if (key == "model")
        d.model = v;
    else if (key == "cloud")
        d.cloud = v;
    else if (key == "version")
        d.version = v;
    else if (key == "release_time")
        d.releaseTime = v;
    else if (key == "start_time")
        d.startTime = v;
    else if (key == "device_time")
        d.deviceTime = v;
    else if (key == "customer")
        d.customer = v;
    else if (key == "onvif" && ToInt(v, INT32_MIN, INT32_MAX, n))
        d.onvif = static_cast<int32_t>(n);
    else if (key == "caps" && ToInt(v, 0, 255, n))
        d.caps = static_cast<uint8_t>(n);
    else if (key == "account") {
        // The user is the non-empty text before the first colon, and the rest (colons included) is
        // the password. So "admin:a:b" gives password "a:b", and "admin:" gives an empty password.
        size_t colon = v.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        // The first account line of a record replaces the accounts it inherited: for a device,
        // those copied from the defaults; for the defaults, the built-in admin entry. Old
        // passwords are wiped before clear releases them.
        if (!ownAccounts) {
            WipeAccounts(d);
            d.accounts.clear();
            d.accounts.reserve(50);  // never moved to a larger array
        }
        ownAccounts = true;
        // A 51st account line is an error, which keeps the count within the room reserved above.
        if (d.accounts.size() >= 50) return false;
        d.accounts.emplace_back(v.substr(0, colon), v.substr(colon + 1));
    } else if (key == "offline")
        d.offline = ToBool(v);
    else if (key == "slow_ms" && ToInt(v, 0, 600000, n))
        d.slowMs = static_cast<int>(n);
    else if (key == "userinfo_ms" && ToInt(v, 0, 600000, n))
        d.userinfoMs = static_cast<int>(n);
    else if (key == "refuse_login" && ToInt(v, 0, 11, n))
        d.refuseLogin = static_cast<int>(n);
    else if (key == "lock_after" && ToInt(v, 0, 1000, n))
        d.lockAfter = static_cast<int>(n);
    else if (key == "lock_ms" && ToInt(v, 0, 86400000, n))
        d.lockMs = static_cast<int>(n);
    else if (key == "lockout_names" && ToInt(v, 1, 65536, n))
        d.lockoutNames = static_cast<int>(n);
    else if (key == "upgrade" && (v == "ok" || v == "fail" || v == "stall"))
        d.upgrade = v;
    else if (key == "upgrade_ms" && ToInt(v, 0, 600000, n))
        d.upgradeMs = static_cast<int>(n);
    else if (key == "reject_config")
        d.rejectConfig = ToBool(v);
    else if (key == "scrypt_log_n" && ToInt(v, 10, 20, n) &&
             sondel::ScryptCost{static_cast<uint8_t>(n), 8, 1}.Acceptable())
        // Only costs a client will compute: any other leaves the account
        // unusable.
        d.scryptLogN = static_cast<uint8_t>(n);
    else if (key == "short_config" && ToInt(v, 0, 1 << 20, n))
        d.shortConfig = static_cast<int>(n);
    else if (key == "single_session")
        d.singleSession = ToBool(v);
    else if (key == "max_sessions" && ToInt(v, 1, 1000, n))
        d.maxSessions = static_cast<int>(n);
    else if (key == "reboot_ms" && ToInt(v, 0, 600000, n))
        d.rebootMs = static_cast<int>(n);
    else
        return false;
    // Reached by every branch that stored a value; the address branches return their own check
    // result instead.
    return true;
}

}  // namespace

bool ParseFleet(const std::string& text, std::vector<DeviceSpec>& out, std::string& error) {
    // The text holds account passwords: it is read in place, each line goes
    // through buffers wiped before they are freed, and no device record is
    // copied by a growing vector.
    std::string line, key, value;
    DeviceSpec defaults;
    // The guard's destructor wipes the line and value buffers and the defaults' passwords on every
    // return, error returns included.
    struct Wipe {
        std::string &line, &value;
        DeviceSpec& defaults;
        ~Wipe() {
            OPENSSL_cleanse(line.data(), line.capacity());
            OPENSSL_cleanse(value.data(), value.capacity());
            WipeAccounts(defaults);
        }
    } wipe{line, value, defaults};
    // Every "[device]" in the text is counted, even inside comments or values, so the count is at
    // least the number of headers. As a result, push_back below never reallocates out and never
    // copies a record with its passwords.
    size_t devices = 0;
    for (size_t at = text.find("[device]"); at != std::string::npos;
         at = text.find("[device]", at + 1))
        ++devices;
    out.reserve(out.size() + devices);
    // Key lines before any header edit the defaults.
    DeviceSpec* cur = &defaults;
    // ownAccounts tells Apply whether the current record has already replaced its inherited
    // accounts. defaultAccounts remembers this for the defaults, so a second [defaults] section
    // adds to the accounts a first one set instead of replacing them.
    bool ownAccounts = false;
    bool defaultAccounts = false;
    int lineNo = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        // A last line without a newline runs to the end of the text. Example: for text "a=1", nl
        // is 3 and pos becomes 4, which ends the loop.
        if (nl == std::string::npos) nl = text.size();
        AssignWiped(line, text, pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        TrimInPlace(line);
        // Only a '#' at the start of a trimmed line marks a comment; a '#' after a value belongs
        // to the value.
        if (line.empty() || line[0] == '#') continue;
        if (line == "[defaults]") {
            cur = &defaults;
            ownAccounts = defaultAccounts;
            continue;
        }
        if (line == "[device]") {
            // The device copies the defaults as they are at this header, so a later [defaults]
            // section affects only the devices after it.
            out.push_back(defaults);
            cur = &out.back();
            ownAccounts = false;
            continue;
        }
        // The key ends at the first '=', so a value may itself contain '='.
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = "line " + std::to_string(lineNo) + ": expected key=value";
            return false;
        }
        key.assign(line, 0, eq);
        TrimInPlace(key);
        AssignWiped(value, line, eq + 1, line.size() - eq - 1);
        TrimInPlace(value);
        // Values are not echoed: an account line holds a password.
        if (!Apply(*cur, key, value, ownAccounts)) {
            error = "line " + std::to_string(lineNo) + ": bad value for '" + key + "'";
            return false;
        }
        // Keeps defaultAccounts current when an account line lands on the defaults.
        if (cur == &defaults) defaultAccounts = ownAccounts;
    }
    // A device without a mac gets one built from its index in out, counting any records out held
    // before the call. Example: index 258 gives 02:5D:EE:00:01:02.
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i].mac.empty()) {
            char buf[32];
            snprintf(buf, sizeof buf, "02:5D:%02X:%02X:%02X:%02X", 0xEE,
                     static_cast<unsigned>((i >> 16) & 0xff),
                     static_cast<unsigned>((i >> 8) & 0xff), static_cast<unsigned>(i & 0xff));
            out[i].mac = buf;
        }
    }
    return true;
}

bool LoadFleet(const std::string& path, std::vector<DeviceSpec>& out, std::string& error) {
    std::string text;
    // Reading stops at MAX_FLEET_FILE bytes, which is reported as ZAN_ERR_RANGE.
    switch (ZanReadRegularFile(path.c_str(), text, MAX_FLEET_FILE)) {
        case ZAN_OK:
            break;
        case ZAN_ERR_ARG:
            error = path + " is not a regular file";
            return false;
        case ZAN_ERR_RANGE:
            // MAX_FLEET_FILE shifted right by 20 gives the limit in MiB: 64.
            error = path + " is larger than " + std::to_string(MAX_FLEET_FILE >> 20) + " MiB";
            return false;
        default:
            error = "cannot read " + path;
            return false;
    }
    const bool ok = ParseFleet(text, out, error);
    // The text holds passwords in clear, so it is wiped whether or not parsing succeeded.
    OPENSSL_cleanse(text.data(), text.size());
    return ok;
}

std::string NextAddress(const std::string& ip) {
    in_addr a{};
    if (inet_pton(AF_INET, ip.c_str(), &a) != 1) return "";
    // Works on the host-order number so that ++ carries into the higher octets.
    uint32_t h = ntohl(a.s_addr);
    do {
        if (h >= 0x7FFFFFFE) return "";
        ++h;
    } while ((h & 0xff) == 0 || (h & 0xff) == 0xff);
    a.s_addr = htonl(h);
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

std::vector<DeviceSpec> GenerateFleet(size_t n, const std::string& baseIp) {
    static const char* const NVR_MODELS[] = {"SIM-NVR-08", "SIM-NVR-16", "SIM-DVR-04", ""};
    static const char* const IPC_MODELS[] = {"SIM-IPC-2M", "SIM-IPC-4M", "SIM-IPC-8M"};
    std::vector<DeviceSpec> fleet;
    std::string ip = baseIp;
    // Stops early once NextAddress gives empty, so the fleet may hold fewer than n records.
    for (size_t i = 0; i < n && !ip.empty(); ++i, ip = NextAddress(ip)) {
        DeviceSpec d;
        char buf[64];
        // The MAC carries the index's four bytes. Example: i = 70000 (0x11170) gives
        // 02:5D:00:01:11:70.
        snprintf(buf, sizeof buf, "02:5D:%02X:%02X:%02X:%02X",
                 static_cast<unsigned>((i >> 24) & 0xff), static_cast<unsigned>((i >> 16) & 0xff),
                 static_cast<unsigned>((i >> 8) & 0xff), static_cast<unsigned>(i & 0xff));
        d.mac = buf;
        d.ip = ip;
        d.gateway = ip.substr(0, ip.rfind('.')) + ".254";
        // Indexes 0, 3, 6 and so on are recorders. Their models cycle by i / 3, so i = 9 takes the
        // fourth entry, an empty model.
        bool camera = i % 3 != 0;
        d.type = camera ? "IPC" : "NVR";
        d.model = camera ? IPC_MODELS[i % 3] : NVR_MODELS[(i / 3) % 4];
        d.httpPort = camera ? 8000 : 8080;
        // The cloud id is the zero-padded index: i = 42 gives SIMCLOUD00000042.
        snprintf(buf, sizeof buf, "SIMCLOUD%08zu", i);
        d.cloud = buf;
        d.onvif = camera ? 0 : 1;
        d.caps = camera ? 0x09 : 0x01;
        fleet.push_back(d);
    }
    return fleet;
}

std::string FleetText(const std::vector<DeviceSpec>& fleet) {
    std::ostringstream o;
    for (const DeviceSpec& d : fleet) {
        // Writes one [device] section per record in the key names Apply reads. Bools print as 0 or
        // 1, which ToBool reads back, and uint8_t fields are cast to int so they print as numbers,
        // not characters.
        o << "[device]\nmac=" << d.mac << "\nip=" << d.ip << "\nmask=" << d.mask
          << "\ngateway=" << d.gateway << "\ndns1=" << d.dns1 << "\ndns2=" << d.dns2
          << "\ntcp_port=" << d.tcpPort << "\nhttp_port=" << d.httpPort
          << "\nrtsp_port=" << d.rtspPort << "\ndhcp=" << static_cast<int>(d.dhcp)
          << "\ntype=" << d.type << "\nmodel=" << d.model << "\ncloud=" << d.cloud
          << "\nversion=" << d.version << "\nrelease_time=" << d.releaseTime
          << "\nstart_time=" << d.startTime << "\ndevice_time=" << d.deviceTime
          << "\ncustomer=" << d.customer << "\nonvif=" << d.onvif
          << "\ncaps=" << static_cast<int>(d.caps) << "\n";
        // Passwords are written in clear, so the returned text holds them.
        for (const auto& [user, password] : d.accounts)
            o << "account=" << user << ":" << password << "\n";
        o << "offline=" << d.offline << "\nslow_ms=" << d.slowMs << "\nuserinfo_ms=" << d.userinfoMs
          << "\nrefuse_login=" << d.refuseLogin << "\nlock_after=" << d.lockAfter
          << "\nlock_ms=" << d.lockMs << "\nlockout_names=" << d.lockoutNames
          << "\nupgrade=" << d.upgrade << "\nupgrade_ms=" << d.upgradeMs
          << "\nreject_config=" << d.rejectConfig << "\nshort_config=" << d.shortConfig
          << "\nscrypt_log_n=" << int(d.scryptLogN) << "\nsingle_session=" << d.singleSession
          << "\nmax_sessions=" << d.maxSessions << "\nreboot_ms=" << d.rebootMs << "\n\n";
    }
    return o.str();
}

void WipePasswords(std::vector<DeviceSpec>& fleet) {
    // Zeroes the bytes in place, so each password keeps its length. Verifiers are derived from
    // these passwords in the CSimDevice constructor, so devices must be built before this runs.
    for (auto& d : fleet)
        for (auto& [name, password] : d.accounts) OPENSSL_cleanse(password.data(), password.size());
}

}  // namespace devsim
