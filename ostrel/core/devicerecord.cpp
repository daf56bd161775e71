#include "devicerecord.h"

#include "sondelproto.h"

#include <cstring>

const char* const EMPTY_MODEL_TEXT = "-- --";

bool DecodeSearchEntry(const uint8_t* e, size_t size, DeviceRecord& r) {
    using namespace sondel;
    if (!e || size < ENTRY_SIZE) return false;
    DeviceRecord d;
    d.m_bFilled = 1;
    d.m_strIp = EntryText(e, ENTRY_IP);
    d.m_nTcpPort = GetLE16(e + ENTRY_TCP_PORT.off);
    d.m_strMask = EntryText(e, ENTRY_MASK);
    d.m_strGateway = EntryText(e, ENTRY_GATEWAY);
    d.m_strMac = EntryText(e, ENTRY_MAC);
    d.m_strType = EntryText(e, ENTRY_TYPE);
    d.m_strCustomer = EntryText(e, ENTRY_CUSTOMER);
    d.m_nCaps = e[ENTRY_CAPS.off];
    d.m_strDns1 = EntryText(e, ENTRY_DNS1);
    d.m_strDns2 = EntryText(e, ENTRY_DNS2);
    d.m_strModel = EntryText(e, ENTRY_MODEL);
    if (d.m_strModel.empty()) d.m_strModel = EMPTY_MODEL_TEXT;
    d.m_strCloud = EntryText(e, ENTRY_CLOUD);
    d.m_strVersion = EntryText(e, ENTRY_VERSION);
    d.m_nOnvifValue = static_cast<int32_t>(GetLE32(e + ENTRY_ONVIF.off));
    d.m_strDevTime = EntryText(e, ENTRY_DEV_TIME);
    d.m_strReleaseTime = EntryText(e, ENTRY_RELEASE_TIME);
    d.m_strStartTime = EntryText(e, ENTRY_START_TIME);
    d.m_nDhcp = e[ENTRY_DHCP.off];
    d.m_nHttpPort = GetLE16(e + ENTRY_HTTP_PORT.off);
    // ONVIF is served on the HTTP port only when the device reports 0.
    d.m_bOnvif = d.m_nOnvifValue == 0 ? 1 : 0;
    d.m_nOnvifPort = d.m_bOnvif ? d.m_nHttpPort : 0;
    r = std::move(d);
    return true;
}

ListColumn g_listColumns[LIST_COLUMN_COUNT] = {
    {0, L"ck.NO", 40, 1},
    {1, L"ck.IP", 100, 1},
    {2, L"ck.MAC", 120, 1},
    {3, L"ck.Type", 70, 1},
    {4, L"ck.Version", 180, 1},
    {5, L"ck.HTTP_port", 70, 1},
    {6, L"ck.TCP_port", 70, 1},
    {7, L"ck.Onvif_port", 70, 1},
    {8, L"ck.Model", 90, 1},
    {9, L"ck.Cloud", 90, 1},
    {10, L"ck.Dev_time", 105, 1},
    {11, L"ck.Dev_start_time", 125, 1},
    {12, L"ck.Release_time", 120, 1},
    {13, L"ck.Login_state", 100, 1},
};

std::string ColumnText(const DeviceRecord& r, int column, int row) {
    switch (column) {
        case COL_NO:
            return std::to_string(row + 1);
        case COL_IP:
            return r.m_strIp;
        case COL_MAC:
            return r.m_strMac;
        case COL_TYPE:
            return r.m_strType;
        case COL_VERSION:
            return r.m_strVersion;
        case COL_HTTP_PORT:
            return std::to_string(r.m_nHttpPort);
        case COL_TCP_PORT:
            return std::to_string(r.m_nTcpPort);
        case COL_ONVIF_PORT:
            return r.m_nOnvifPort ? std::to_string(r.m_nOnvifPort) : "--";
        case COL_MODEL:
            return r.m_strModel;
        case COL_CLOUD:
            return r.m_strCloud;
        case COL_DEV_TIME:
            return r.m_strDevTime;
        case COL_DEV_START_TIME:
            return r.m_strStartTime;
        case COL_RELEASE_TIME:
            return r.m_strReleaseTime;
        case COL_LOGIN_STATE:
            return r.m_bLoggedIn ? "tx.Logined" : "tx.unLogin";
        default:
            return "";
    }
}
