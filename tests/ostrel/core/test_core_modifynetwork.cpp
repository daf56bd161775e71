// The network settings dialog's decisions (proposed gateway and mask, the
// DHCP switch, the full and short forms, what the modify button accepts)
// and the device list's network command around it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicesearch.h"
#include "messagebus.h"
#include "modifynetwork.h"

namespace {

TEST(NetworkForm, TypingAnIpProposesGatewayAndMask) {
    const struct {
        const char* ip;
        const char* gateway;
        const char* mask;
    } cases[] = {
        {"192.168.3.20", "192.168.3.1", "255.255.255.0"},
        {"192.168.255.254", "192.168.255.1", "255.255.255.0"},
        {"192.168.255.255", "192.168.255.1", "0.0.0.0"},
        {"172.20.1.5", "172.20.1.1", "255.255.0.0"},
        {"172.16.0.0", "172.16.0.1", "255.255.0.0"},
        {"172.32.0.1", "172.32.0.1", "0.0.0.0"},
        {"10.0.0.0", "10.0.0.1", "255.0.0.0"},
        {"10.255.255.254", "10.255.255.1", "255.0.0.0"},
        {"10.255.255.255", "10.255.255.1", "0.0.0.0"},
        {"8.8.8.8", "8.8.8.1", "0.0.0.0"},
        {"11.0.0.1", "11.0.0.1", "0.0.0.0"},
    };
    CNetworkForm form;
    form.Init(DeviceRecord{});
    for (const auto& c : cases) {
        std::string gateway = "old", mask = "old";
        EXPECT_TRUE(form.OnIpFieldChanged(false, c.ip, gateway, mask));
        EXPECT_EQ(c.gateway, gateway) << c.ip;
        EXPECT_EQ(c.mask, mask) << c.ip;
    }
    std::string gateway = "old", mask = "old";
    // A true first argument marks the field as blank: the call returns false and both outputs keep
    // "old".
    EXPECT_FALSE(form.OnIpFieldChanged(true, "0.0.0.0", gateway, mask)) << "a blank field";
    EXPECT_EQ("old", gateway);
    EXPECT_EQ("old", mask);
}

TEST(NetworkForm, ModifyAcceptsOnlyAnAddressInItsGatewaysSubnet) {
    const struct {
        const char* why;
        const char* ip;
        const char* mask;
        const char* gateway;
        bool valid;
    } cases[] = {
        {"plain", "192.168.1.10", "255.255.255.0", "192.168.1.1", true},
        {"last part 255", "192.168.1.255", "255.255.255.0", "192.168.1.1", false},
        {"last part 0 is an address", "10.1.1.0", "255.0.0.0", "10.0.0.1", true},
        {"mask with a hole", "192.168.1.10", "255.0.255.0", "192.168.1.1", false},
        {"mask 0.0.0.0 from an unknown range", "8.8.8.8", "0.0.0.0", "8.8.8.1", false},
        {"all-ones mask", "192.168.1.10", "255.255.255.255", "192.168.1.10", true},
        {"mask of one bit", "192.168.1.10", "128.0.0.0", "192.1.1.1", true},
        {"mask with a low bit alone", "192.168.1.10", "0.0.0.1", "192.168.1.1", false},
        {"gateway in another subnet", "192.168.1.10", "255.255.255.0", "192.168.2.1", false},
        {"the same gateway in a wider subnet", "192.168.1.10", "255.255.0.0", "192.168.2.1", true},
        {"no IP", "0.0.0.0", "255.255.255.0", "192.168.1.1", false},
        {"no gateway", "192.168.1.10", "255.255.255.0", "0.0.0.0", false},
        {"not an address", "192.168.1", "255.255.255.0", "192.168.1.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.valid,
                  IsValidNetwork(PackAddress(c.ip), PackAddress(c.mask), PackAddress(c.gateway)));
        for (uint8_t dhcp : {NET_DHCP_ON, NET_DHCP_OFF}) {
            DeviceRecord rec;
            rec.m_nCaps = DEVCAP_LAN_V3;
            rec.m_nDhcp = dhcp;
            rec.m_strIp = "1.2.3.4";
            CNetworkForm form;
            form.Init(rec);
            CNetworkForm::Fields f{c.ip, c.mask, c.gateway, "1.1.1.1", "", "pw", dhcp == 1};
            EXPECT_EQ(c.valid, form.OnModify(f, rec)) << "the check holds with DHCP on too";
            EXPECT_EQ(c.valid ? c.ip : "1.2.3.4", rec.m_strIp) << "nothing stored when refused";
        }
    }
    // The first part lands in the highest byte: 192, 168, 1, 10 are 0xC0, 0xA8, 0x01, 0x0A, and
    // AddressText turns the word back into the same text.
    EXPECT_EQ(0xC0A8010Au, PackAddress("192.168.1.10")) << "first part in the highest byte";
    EXPECT_EQ("192.168.1.10", AddressText(0xC0A8010Au));
}

// The form is the full one when the record has DEVCAP_LAN_V3; the box is ticked only when the DHCP
// byte is NET_DHCP_ON, and the address fields are locked only when the full form opens ticked.
TEST(NetworkForm, FullAndShortFormsOpenFromTheRecord) {
    const struct {
        const char* name;
        uint8_t caps;
        uint8_t dhcp;
        bool v3;
        bool checked;
        bool addressEnabled;
    } cases[] = {
        {"V3, DHCP on", DEVCAP_LAN_V3 | DEVCAP_MODEL_NAME, NET_DHCP_ON, true, true, false},
        {"V3, DHCP off", DEVCAP_LAN_V3, NET_DHCP_OFF, true, false, true},
        {"V3, DHCP byte 0 as the box starts", DEVCAP_LAN_V3, 0, true, false, true},
        {"short form, DHCP on: the hidden box locks nothing", DEVCAP_MODEL_NAME, NET_DHCP_ON, false,
         true, true},
        {"short form, DHCP off", 0, NET_DHCP_OFF, false, false, true},
    };
    // The controls in shortOnly are shown in both forms; the short form moves them up by 140, the
    // modify button by 210, and the full form leaves them where they are.
    const int shortOnly[] = {IDC_NET_IP,        IDC_NET_IP_LABEL,      IDC_NET_MAC,
                             IDC_NET_MAC_LABEL, IDC_NET_MASK,          IDC_NET_MASK_LABEL,
                             IDC_NET_GATEWAY,   IDC_NET_GATEWAY_LABEL, IDC_NET_MODIFY};
    const int fullOnly[] = {IDC_NET_PASSWORD,   IDC_NET_PASSWORD_LABEL, IDC_NET_DHCP,
                            IDC_NET_DHCP_LABEL, IDC_NET_DNS1,           IDC_NET_DNS1_LABEL,
                            IDC_NET_DNS2,       IDC_NET_DNS2_LABEL,     IDC_NET_SEPARATOR1,
                            IDC_NET_SEPARATOR2, IDC_NET_SECURITY_TITLE, IDC_NET_NETWORK_TITLE};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRecord rec;
        rec.m_nCaps = c.caps;
        rec.m_nDhcp = c.dhcp;
        rec.m_strIp = "192.168.1.10";
        rec.m_strDns1 = "192.168.1.2";
        CNetworkForm form;
        form.Init(rec);
        EXPECT_EQ(c.v3, form.IsV3());
        EXPECT_EQ(c.checked, form.DhcpChecked());
        EXPECT_EQ(c.addressEnabled, form.AddressEnabled());
        EXPECT_EQ("192.168.1.10", form.Initial().ip);
        EXPECT_EQ("192.168.1.2", form.Initial().dns1);
        EXPECT_EQ("", form.Initial().password);
        for (int id : shortOnly) {
            EXPECT_TRUE(form.IsShown(id)) << id;
            EXPECT_EQ(c.v3 ? 0 : id == IDC_NET_MODIFY ? 210 : 140, form.MoveUp(id)) << id;
        }
        for (int id : fullOnly) EXPECT_EQ(c.v3, form.IsShown(id)) << id;
    }
    // The box switches the address fields; the DNS fields are not its.
    DeviceRecord rec;
    rec.m_nCaps = DEVCAP_LAN_V3;
    rec.m_nDhcp = NET_DHCP_ON;
    CNetworkForm form;
    form.Init(rec);
    // On a form opened with DHCP on, unticking the box unlocks the address fields and ticking it
    // locks them again.
    form.OnDhcpClicked(false);
    EXPECT_TRUE(form.AddressEnabled());
    form.OnDhcpClicked(true);
    EXPECT_FALSE(form.AddressEnabled());
}

// In both forms OnModify copies all six text fields into the record; only the full form writes the
// DHCP byte, so the short form's stays 0.
TEST(NetworkForm, ModifyStoresEveryFieldAndTheDhcpByteOfTheFullForm) {
    for (bool v3 : {true, false}) {
        SCOPED_TRACE(v3 ? "full form" : "short form");
        DeviceRecord rec;
        rec.m_nCaps = v3 ? DEVCAP_LAN_V3 : 0;
        rec.m_nDhcp = 0;
        CNetworkForm form;
        form.Init(rec);
        CNetworkForm::Fields f{"172.20.1.5", "255.255.0.0", "172.20.1.1", "172.20.1.2",
                               "8.8.8.8",    "admin-pw",    true};
        ASSERT_TRUE(form.OnModify(f, rec));
        EXPECT_EQ("172.20.1.5", rec.m_strIp);
        EXPECT_EQ("255.255.0.0", rec.m_strMask);
        EXPECT_EQ("172.20.1.1", rec.m_strGateway);
        EXPECT_EQ("172.20.1.2", rec.m_strDns1);
        EXPECT_EQ("8.8.8.8", rec.m_strDns2);
        EXPECT_EQ("admin-pw", rec.m_strPassword);
        EXPECT_EQ(v3 ? NET_DHCP_ON : 0, rec.m_nDhcp);
        f.dhcp = false;
        ASSERT_TRUE(form.OnModify(f, rec));
        EXPECT_EQ(v3 ? NET_DHCP_OFF : 0, rec.m_nDhcp);
    }
}

// The dialog, the network and the boxes as the command sees them: the
// dialog types `typed` into the record it is given and ends with `dialog`;
// the device answers `result`.
struct ScriptedUi : INetworkChangeUi {
    // 1 means the dialog accepted a modify; the tests use 2 for a dialog closed without one.
    int dialog = 1;
    int result = 1;
    CNetworkForm::Fields typed{"192.168.9.9", "255.255.0.0", "192.168.0.1", "192.168.0.2",
                               "192.168.0.3", "typed-pw",    true};
    std::vector<std::string> events;
    DeviceRecord opened, sent;
    // Points at the password of the record the dialog filled, so ShowResult can check it was
    // overwritten with eight zero bytes before the result is shown.
    const std::string* dialogPassword = nullptr;

    int RunDialog(DeviceRecord& rec) override {
        events.push_back("dialog");
        // A copy taken before any editing, so the tests can check what the dialog was opened with.
        opened = rec;
        CNetworkForm form;
        form.Init(rec);
        // Only an accepted dialog types the fields in, through OnModify, so the form's own check
        // and copying apply.
        if (dialog == 1) form.OnModify(typed, rec);
        dialogPassword = &rec.m_strPassword;
        return dialog;
    }
    int Send(const DeviceRecord& rec, bool v3) override {
        events.push_back(v3 ? "V3" : "V2");
        sent = rec;
        return result;
    }
    void AfterChange(DeviceRecord& row) override { events.push_back("after " + row.m_strIp); }
    void ShowResult(const char* key) override {
        events.push_back(key);
        if (dialogPassword) {
            EXPECT_EQ(std::string(8, '\0'), *dialogPassword) << "wiped by now";
        }
    }
};

// A row with handle 77, DHCP off and a login password that the tests check is neither shown in the
// dialog nor replaced.
DeviceRecord Row(uint8_t caps) {
    DeviceRecord r;
    r.m_strMac = "02:AA:00:00:00:01";
    r.m_strIp = "192.168.1.10";
    r.m_strMask = "255.255.255.0";
    r.m_strGateway = "192.168.1.1";
    r.m_strDns1 = "192.168.1.2";
    r.m_strDns2 = "192.168.1.3";
    r.m_nDhcp = NET_DHCP_OFF;
    r.m_nCaps = caps;
    r.m_strPassword = "login-pw";
    r.m_hLogin = 77;
    return r;
}

// The call returns the device's answer when the dialog accepted and 0 when it was closed; the row
// takes the new values only on an answer of 1, a V2 send leaves its DNS and DHCP byte as they
// were, -3 is reported as a timeout and -1 or -8 as a failure.
TEST(ModifyNetwork, RowChangesOnlyWhenTheDeviceTookTheChange) {
    using E = std::vector<std::string>;
    const struct {
        const char* name;
        uint8_t caps;
        int dialog;
        int result;
        E events;
        const char* ip;
        const char* dns1;
        uint8_t dhcp;
    } cases[] = {
        {"V3 taken",
         DEVCAP_LAN_V3,
         1,
         1,
         {"dialog", "V3", "after 192.168.9.9", "info.operate_success"},
         "192.168.9.9",
         "192.168.0.2",
         NET_DHCP_ON},
        {"V2 taken: DNS and DHCP stay",
         DEVCAP_MODEL_NAME,
         1,
         1,
         {"dialog", "V2", "after 192.168.9.9", "info.operate_success"},
         "192.168.9.9",
         "192.168.1.2",
         NET_DHCP_OFF},
        {"V3 without answer",
         DEVCAP_LAN_V3,
         1,
         -3,
         {"dialog", "V3", "info.operate_timeout"},
         "192.168.1.10",
         "192.168.1.2",
         NET_DHCP_OFF},
        {"V3 refused",
         DEVCAP_LAN_V3,
         1,
         -1,
         {"dialog", "V3", "info.operate_fail"},
         "192.168.1.10",
         "192.168.1.2",
         NET_DHCP_OFF},
        {"V2 probe not sent",
         0,
         1,
         -8,
         {"dialog", "V2", "info.operate_fail"},
         "192.168.1.10",
         "192.168.1.2",
         NET_DHCP_OFF},
        {"dialog closed",
         DEVCAP_LAN_V3,
         2,
         1,
         {"dialog"},
         "192.168.1.10",
         "192.168.1.2",
         NET_DHCP_OFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRecord row = Row(c.caps);
        ScriptedUi ui;
        ui.dialog = c.dialog;
        ui.result = c.result;
        EXPECT_EQ(c.dialog == 1 ? c.result : 0, ModifyNetworkRecord(&row, ui));
        EXPECT_EQ(c.events, ui.events);
        EXPECT_EQ(c.ip, row.m_strIp);
        EXPECT_EQ(c.dns1, row.m_strDns1);
        EXPECT_EQ(c.dhcp, row.m_nDhcp);
        // The typed password reaches the device in the sent record but never the row, and the
        // dialog opens with an empty password while other fields, such as the second DNS, stay
        // filled.
        EXPECT_EQ("login-pw", row.m_strPassword) << "the typed password never reaches the row";
        EXPECT_EQ("", ui.opened.m_strPassword) << "the dialog opens without a password";
        EXPECT_EQ("192.168.1.3", ui.opened.m_strDns2);
        if (c.dialog == 1) {
            EXPECT_EQ("typed-pw", ui.sent.m_strPassword);
        }
    }
    ScriptedUi ui;
    // A null row gives -1 and a failure notice with no dialog shown.
    EXPECT_EQ(-1, ModifyNetworkRecord(nullptr, ui));
    EXPECT_EQ((std::vector<std::string>{"info.operate_fail"}), ui.events);
}

// For a logged-in row, AfterNetworkChangeRecord moves the login handle to the stale list, marks
// the row logged out and tells the batch page through WM_DEVICE_RENAMED with the MAC and 0, all
// before it returns 1.
TEST(ModifyNetwork, AfterTheChangeTheLoginIsStaleAndTheBatchPageHears) {
    std::vector<long> loggedOut;
    SearchSdk sdk;
    sdk.logout = [&](long h) {
        loggedOut.push_back(h);
        return 0;
    };
    CDeviceSearch search(sdk);
    CMessageBus& bus = CMessageBus::Instance();
    std::vector<std::string> heard;
    bus.Register(OSTREL_PAGE_OPERATE, WM_DEVICE_RENAMED, [&](uintptr_t w, intptr_t l) {
        heard.push_back(*reinterpret_cast<const std::string*>(w) + " " + std::to_string(l));
        return 0;
    });
    DeviceRecord rec = Row(DEVCAP_LAN_V3);
    rec.m_bLoggedIn = 1;
    EXPECT_EQ(1, AfterNetworkChangeRecord(rec, search, bus));
    EXPECT_EQ((std::vector<std::string>{"02:AA:00:00:00:01 0"}), heard) << "sent before return";
    EXPECT_EQ(0, rec.m_bLoggedIn);
    EXPECT_EQ(0, rec.m_hLogin);
    EXPECT_EQ((std::list<long>{77}), search.StaleLogins());
    // A device never logged in leaves nothing to log out.
    EXPECT_EQ(1, AfterNetworkChangeRecord(rec, search, bus));
    EXPECT_EQ(1u, search.StaleLogins().size());
    // WaitLogouts is called before loggedOut is read, by which point the stub has seen handle 77
    // once.
    search.LogoutAll();
    search.WaitLogouts();
    EXPECT_EQ((std::vector<long>{77}), loggedOut);
    bus.Unregister(OSTREL_PAGE_OPERATE);
    // No batch page: nobody hears, nothing fails.
    EXPECT_EQ(1, AfterNetworkChangeRecord(rec, search, bus));
}

}  // namespace
