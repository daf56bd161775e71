/*
 * Holds the network dialog's logic and the device-list command around it. The address helpers pack
 * dotted text into 32 bits with the first part highest, propose a gateway and mask, and validate a
 * triple. CNetworkForm uses them to decide which controls show and how far they move, what the IP
 * field fills in, and whether Modify is accepted. ModifyNetworkRecord edits a scratch copy of a
 * row through INetworkChangeUi and writes back only on success; AfterNetworkChangeRecord then
 * drops the row's login and notifies the batch page.
 */
#include "modifynetwork.h"

#include <algorithm>

#include "devicesearch.h"
#include "lanproto.h"
#include "messagebus.h"

uint32_t PackAddress(const std::string& text) {
    lanproto::Addr a{};
    if (!lanproto::AddrFromText(text, a)) return 0;
    return (static_cast<uint32_t>(a[0]) << 24) | (static_cast<uint32_t>(a[1]) << 16) |
           (static_cast<uint32_t>(a[2]) << 8) | a[3];
}

std::string AddressText(uint32_t packed) {
    return lanproto::AddrText({static_cast<uint8_t>(packed >> 24),
                               static_cast<uint8_t>(packed >> 16),
                               static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed)});
}

std::string AutoGateway(const std::string& ipText) {
    size_t dot = ipText.rfind('.');
    return (dot == std::string::npos ? ipText : ipText.substr(0, dot)) + ".1";
}

std::string AutoMask(uint32_t ip) {
    const struct {
        uint32_t from, to;
        const char* mask;
    } ranges[] = {
        {0x0A000000u, 0x0AFFFFFEu, "255.0.0.0"},
        {0xAC100000u, 0xAC1FFFFEu, "255.255.0.0"},
        {0xC0A80000u, 0xC0A8FFFEu, "255.255.255.0"},
    };
    for (const auto& r : ranges)
        if (ip >= r.from && ip <= r.to) return r.mask;
    return "0.0.0.0";
}

bool IsContiguousMask(uint32_t mask) {
    // Ones above zeros: the clear bits are the lowest ones, a run that
    // adding 1 carries through.
    const uint32_t clear = ~mask;
    return (clear & (clear + 1)) == 0;
}

bool IsValidNetwork(uint32_t ip, uint32_t mask, uint32_t gateway) {
    return ip != 0 && mask != 0 && gateway != 0 && (ip & 0xFF) != 0xFF && IsContiguousMask(mask) &&
           (gateway & mask) == (ip & mask);
}

namespace {

bool InShortForm(int id) {
    switch (id) {
        case IDC_NET_IP:
        case IDC_NET_IP_LABEL:
        case IDC_NET_MAC:
        case IDC_NET_MAC_LABEL:
        case IDC_NET_MASK:
        case IDC_NET_MASK_LABEL:
        case IDC_NET_GATEWAY:
        case IDC_NET_GATEWAY_LABEL:
        case IDC_NET_MODIFY:
        case IDC_NET_CAPTION:
        case IDC_NET_CLOSE:
            return true;
        default:
            return false;
    }
}

}  // namespace

void CNetworkForm::Init(const DeviceRecord& rec) {
    m_bV3 = (rec.m_nCaps & DEVCAP_LAN_V3) != 0;
    // Another DHCP byte leaves the box as it starts: cleared.
    m_bDhcp = rec.m_nDhcp == NET_DHCP_ON;
    // The password starts empty, and the DHCP flag is the normalised one rather than the raw byte.
    m_initial = Fields{rec.m_strIp,   rec.m_strMask, rec.m_strGateway, rec.m_strDns1,
                       rec.m_strDns2, std::string(), m_bDhcp};
}

bool CNetworkForm::IsShown(int id) const {
    return m_bV3 || InShortForm(id);
}

int CNetworkForm::MoveUp(int id) const {
    // The caption and close button keep their places in the short form; the full form moves
    // nothing, and hidden controls give 0.
    if (m_bV3 || !InShortForm(id) || id == IDC_NET_CAPTION || id == IDC_NET_CLOSE) return 0;
    return id == IDC_NET_MODIFY ? SHORT_FORM_BUTTON_UP : SHORT_FORM_ROWS_UP;
}

bool CNetworkForm::OnIpFieldChanged(bool blank, const std::string& ipText, std::string& gateway,
                                    std::string& mask) const {
    if (blank) return false;
    gateway = AutoGateway(ipText);
    mask = AutoMask(PackAddress(ipText));
    return true;
}

bool CNetworkForm::OnModify(const Fields& f, DeviceRecord& rec) const {
    // Only IP, mask and gateway are checked; the DNS texts and the password are copied as typed.
    if (!IsValidNetwork(PackAddress(f.ip), PackAddress(f.mask), PackAddress(f.gateway)))
        return false;
    rec.m_strIp = f.ip;
    rec.m_strMask = f.mask;
    rec.m_strGateway = f.gateway;
    rec.m_strDns1 = f.dns1;
    rec.m_strDns2 = f.dns2;
    rec.m_strPassword = f.password;
    // The short form has no DHCP box, so its record keeps the byte it had.
    if (m_bV3) rec.m_nDhcp = f.dhcp ? NET_DHCP_ON : NET_DHCP_OFF;
    return true;
}

const char* NetworkResultKey(int result) {
    if (result == 1) return "info.operate_success";
    if (result == -3) return "info.operate_timeout";
    return "info.operate_fail";
}

int ModifyNetworkRecord(DeviceRecord* row, INetworkChangeUi& ui) {
    if (!row) {
        ui.ShowResult("info.operate_fail");
        return -1;
    }
    // Only the MAC, the network fields and the capabilities are copied, so a cancelled or failed
    // change leaves the row untouched.
    DeviceRecord rec;
    rec.m_strMac = row->m_strMac;
    rec.m_strIp = row->m_strIp;
    rec.m_strGateway = row->m_strGateway;
    rec.m_strMask = row->m_strMask;
    rec.m_strDns1 = row->m_strDns1;
    rec.m_strDns2 = row->m_strDns2;
    rec.m_nDhcp = row->m_nDhcp;
    rec.m_nCaps = row->m_nCaps;
    if (ui.RunDialog(rec) != 1) {
        // The dialog may have filled the password even when it was closed; the password is
        // overwritten before rec goes away.
        std::fill(rec.m_strPassword.begin(), rec.m_strPassword.end(), '\0');
        return 0;
    }
    const bool v3 = (rec.m_nCaps & DEVCAP_LAN_V3) != 0;
    const int result = ui.Send(rec, v3);
    std::fill(rec.m_strPassword.begin(), rec.m_strPassword.end(), '\0');
    if (result == 1) {
        row->m_strIp = rec.m_strIp;
        row->m_strGateway = rec.m_strGateway;
        row->m_strMask = rec.m_strMask;
        // V2 devices take only IP, gateway and mask, so DNS and DHCP are written back for V3
        // alone.
        if (v3) {
            row->m_strDns1 = rec.m_strDns1;
            row->m_strDns2 = rec.m_strDns2;
            row->m_nDhcp = rec.m_nDhcp;
        }
        ui.AfterChange(*row);
    }
    // The box shows for every sent result, failures and time-outs included; only a closed dialog
    // skips it.
    ui.ShowResult(NetworkResultKey(result));
    return result;
}

int AfterNetworkChangeRecord(DeviceRecord& rec, CDeviceSearch& search, CMessageBus& bus) {
    // A zero handle is taken as no login; a nonzero one is handed to the search instead of being
    // closed here.
    if (rec.m_hLogin != 0) search.AddStaleLogin(rec.m_hLogin);
    rec.m_bLoggedIn = 0;
    rec.m_hLogin = 0;
    // wParam carries the MAC text's address; Send waits for the handler, so the pointer stays
    // valid while it runs.
    bus.Send(OSTREL_PAGE_OPERATE, WM_DEVICE_RENAMED, reinterpret_cast<uintptr_t>(&rec.m_strMac), 0);
    return 1;
}
