// The network settings of one device without the toolkit: what the network
// dialog shows, fills in and accepts (CNetworkForm), and the device list's
// network command around it (ModifyNetworkRecord, AfterNetworkChangeRecord).
// The wx dialog (dlgmodifynetworknew.*) only carries these decisions out.
//
// Threads: user-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "devicerecord.h"

class CDeviceSearch;
class CMessageBus;

// Control ids of the dialog.
enum : int {
    IDC_NET_MODIFY = 1,
    IDC_NET_IP = 1040,
    IDC_NET_IP_LABEL = 1074,
    IDC_NET_MASK = 1080,
    IDC_NET_GATEWAY = 1081,
    IDC_NET_DNS2 = 1082,
    IDC_NET_DNS1 = 1083,
    IDC_NET_DHCP = 1100,
    IDC_NET_DNS1_LABEL = 1101,
    IDC_NET_DNS2_LABEL = 1102,
    IDC_NET_CLOSE = 1113,
    IDC_NET_CAPTION = 1127,
    IDC_NET_GATEWAY_LABEL = 1142,
    IDC_NET_MASK_LABEL = 1143,
    IDC_NET_DHCP_LABEL = 1144,
    IDC_NET_MAC = 1164,
    IDC_NET_MAC_LABEL = 1179,
    IDC_NET_SEPARATOR1 = 1234,
    IDC_NET_SEPARATOR2 = 1235,
    IDC_NET_PASSWORD_LABEL = 1258,
    IDC_NET_PASSWORD = 1259,
    IDC_NET_SECURITY_TITLE = 1260,
    IDC_NET_NETWORK_TITLE = 1261,
};

// The DHCP byte of a record.
constexpr uint8_t NET_DHCP_ON = 1;
constexpr uint8_t NET_DHCP_OFF = 2;

// An address as the address fields hold it: the first part in the highest
// byte; 0 for a text that is not a dotted IPv4 address.
uint32_t PackAddress(const std::string& text);
std::string AddressText(uint32_t packed);

// The gateway the dialog proposes for an IP text: the text up to its last
// "." followed by ".1" (the text itself + ".1" when it has no ".").
std::string AutoGateway(const std::string& ipText);
// The mask the dialog proposes: 255.0.0.0, 255.255.0.0 or 255.255.255.0 for
// the private ranges 10/8, 172.16/12 and 192.168/16 (their last address
// excepted), 0.0.0.0 for any other.
std::string AutoMask(uint32_t ip);
// From the lowest set bit up to bit 31 every bit is set (0 is contiguous).
bool IsContiguousMask(uint32_t mask);
// What the modify button accepts: all three non-zero, the IP's last part not
// 255, a contiguous mask, and the gateway in the IP's subnet.
bool IsValidNetwork(uint32_t ip, uint32_t mask, uint32_t gateway);

// The dialog's state. Texts are UTF-8.
class CNetworkForm {
public:
    // Geometry of the short form, in pixels: the address rows and the
    // modify button move up, the window becomes shorter.
    static constexpr int SHORT_FORM_ROWS_UP = 140;
    static constexpr int SHORT_FORM_BUTTON_UP = 210;
    static constexpr int SHORT_FORM_SHORTER = 210;

    // Takes the values to edit; the full form when the device takes the V3
    // packet (capability bit 3).
    void Init(const DeviceRecord& rec);

    bool IsV3() const { return m_bV3; }
    // Whether a control is shown: the short form hides the password, DHCP
    // and DNS rows, both section titles and both separators.
    bool IsShown(int id) const;
    // How far a control moves up from its place in the full form.
    int MoveUp(int id) const;

    bool DhcpChecked() const { return m_bDhcp; }
    // Whether the IP, mask and gateway fields take input: not while DHCP is
    // on in the full form. The short form has no DHCP box, so they always
    // do there.
    bool AddressEnabled() const { return !(m_bV3 && m_bDhcp); }
    void OnDhcpClicked(bool checked) { m_bDhcp = checked; }

    // The IP field changed: the gateway and mask to show, or false (nothing
    // changes) when the field is blank.
    bool OnIpFieldChanged(bool blank, const std::string& ipText, std::string& gateway,
                          std::string& mask) const;

    // What the fields hold when the modify button is pressed.
    struct Fields {
        std::string ip, mask, gateway, dns1, dns2;
        std::string password;
        bool dhcp = false;
    };
    // The fields' first contents (the password starts empty).
    Fields Initial() const { return m_initial; }
    // The modify button: false ("info.IP_set_error", the dialog stays) for
    // an invalid IP, mask or gateway, also while DHCP is on; otherwise the
    // values go into rec (the DHCP byte only in the full form, which has the
    // box) and the dialog ends with IDOK.
    bool OnModify(const Fields& f, DeviceRecord& rec) const;

private:
    bool m_bV3 = false;
    bool m_bDhcp = false;
    Fields m_initial;
};

// What the device list's network command needs around the form.
class INetworkChangeUi {
public:
    virtual ~INetworkChangeUi() = default;
    // Runs the dialog modally on rec; IDOK (1) when rec holds new values.
    virtual int RunDialog(DeviceRecord& rec) = 0;
    // Sends the change (SendNetworkConfigV3 or V2); 1, -3 or another failure.
    virtual int Send(const DeviceRecord& rec, bool v3) = 0;
    // The row's record changed: the page's AfterNetworkChange.
    virtual void AfterChange(DeviceRecord& row) = 0;
    // A result box: the text of key under "msg.Msg", OK alone, icon kind 48.
    virtual void ShowResult(const char* key) = 0;
};

// The network command on one row's record (null: the row has none). The
// record changes only when the device took the change: V3 takes IP,
// gateway, mask, both DNS servers and the DHCP byte, V2 IP, gateway and
// mask. Gives the protocol's result, 0 when the dialog was closed, or -1
// for a missing record. The typed password is wiped once sent.
int ModifyNetworkRecord(DeviceRecord* row, INetworkChangeUi& ui);

// The result text of a protocol result.
const char* NetworkResultKey(int result);

// A record whose address changed: its login is handed to the search's
// stale logins (logged out before the next search) and the record counts
// as logged out; the batch page hears WM_DEVICE_RENAMED with the address of
// the MAC text, synchronously. Gives 1.
int AfterNetworkChangeRecord(DeviceRecord& rec, CDeviceSearch& search, CMessageBus& bus);
