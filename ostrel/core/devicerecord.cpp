#include "devicerecord.h"

#include "sondelnet.h"
#include "sondelproto.h"

#include <cstring>

const char* const EMPTY_MODEL_TEXT = "-- --";

namespace {

std::string AddressOrEmpty(std::string text) {
    in_addr a{};
    return sondel::ParseIPv4(text, a) ? text : std::string();
}

}  // namespace

SearchEntryResult DecodeSearchEntry(const uint8_t* e, size_t size, DeviceRecord& r) {
    if (!e || size < sondel::ENTRY_SIZE) return ENTRY_SHORT;
    sondel::SearchEntry entry;
    sondel::DecodeEntry(e, entry);
    // The IP text is what a login connects to and the MAC the map's key: an
    // answer with anything else in them is no device. The SDK's search drops
    // such answers by the same rule; they are counted here as well.
    if (!sondel::IsDeviceAnswer(entry.ip, entry.mac)) return ENTRY_FORGED;
    DeviceRecord d;
    d.m_bFilled = 1;
    d.m_strIp = std::move(entry.ip);
    d.m_nTcpPort = entry.tcpPort;
    // An address field (mask, gateway, DNS) that holds no address is not
    // passed on as one.
    d.m_strMask = AddressOrEmpty(std::move(entry.mask));
    d.m_strGateway = AddressOrEmpty(std::move(entry.gateway));
    d.m_strMac = std::move(entry.mac);
    d.m_strType = std::move(entry.type);
    d.m_strCustomer = std::move(entry.customer);
    d.m_nCaps = entry.caps;
    d.m_strDns1 = AddressOrEmpty(std::move(entry.dns1));
    d.m_strDns2 = AddressOrEmpty(std::move(entry.dns2));
    d.m_strModel = entry.model.empty() ? EMPTY_MODEL_TEXT : std::move(entry.model);
    d.m_strCloud = std::move(entry.cloud);
    d.m_strVersion = std::move(entry.version);
    d.m_nOnvifValue = entry.onvif;
    d.m_strDevTime = std::move(entry.devTime);
    d.m_strReleaseTime = std::move(entry.releaseTime);
    d.m_strStartTime = std::move(entry.startTime);
    d.m_nDhcp = entry.dhcp;
    d.m_nHttpPort = entry.httpPort;
    // ONVIF is served on the HTTP port only when the device reports 0.
    d.m_bOnvif = d.m_nOnvifValue == 0 ? 1 : 0;
    d.m_nOnvifPort = d.m_bOnvif ? d.m_nHttpPort : 0;
    r = std::move(d);
    return ENTRY_OK;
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
