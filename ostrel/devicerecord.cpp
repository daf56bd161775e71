/*
 * Decodes one fixed-layout search reply into a DeviceRecord and gives the list text of each column
 * for a record. Text fields are fixed-width slots read up to their first null byte. Numbers are
 * read little-endian byte by byte, so the result does not depend on the host's byte order.
 */
#include "devicerecord.h"

#include <cstring>

const char* const EMPTY_MODEL_TEXT = "-- --";

namespace {

struct Field {
    size_t off;
    size_t len;
};

// strnlen stops at len, so a slot filled to its last byte without a null reads as len characters
// and never runs into the next field.
std::string Text(const uint8_t* e, Field f) {
    const char* p = reinterpret_cast<const char*>(e + f.off);
    return std::string(p, strnlen(p, f.len));
}

// Bytes 0x50 0x00 give 80.
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int32_t I32(const uint8_t* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(v);
}

}  // namespace

bool DecodeSearchEntry(const uint8_t* e, size_t size, DeviceRecord& r) {
    // r changes only on success: the record is built in d and moved in after every field is read.
    if (!e || size < SEARCH_ENTRY_SIZE) return false;
    DeviceRecord d;
    d.m_bFilled = 1;
    d.m_strIp = Text(e, {0, 16});
    d.m_nTcpPort = U16(e + 16);
    d.m_strMask = Text(e, {20, 16});
    d.m_strGateway = Text(e, {36, 16});
    d.m_strMac = Text(e, {52, 40});
    d.m_strType = Text(e, {92, 32});
    d.m_strCustomer = Text(e, {124, 8});
    d.m_nCaps = e[132];
    d.m_strDns1 = Text(e, {136, 16});
    d.m_strDns2 = Text(e, {152, 16});
    d.m_strModel = Text(e, {168, 20});
    // An empty model slot shows as EMPTY_MODEL_TEXT instead of a blank cell.
    if (d.m_strModel.empty()) d.m_strModel = EMPTY_MODEL_TEXT;
    d.m_strCloud = Text(e, {188, 64});
    d.m_strVersion = Text(e, {252, 32});
    d.m_nOnvifValue = I32(e + 284);
    d.m_strDevTime = Text(e, {288, 32});
    d.m_strReleaseTime = Text(e, {320, 32});
    d.m_strStartTime = Text(e, {352, 32});
    d.m_nDhcp = e[384];
    d.m_nHttpPort = U16(e + 388);
    // ONVIF is served on the HTTP port only when the device reports 0.
    d.m_bOnvif = d.m_nOnvifValue == 0 ? 1 : 0;
    // A reported value 0 with HTTP port 80 gives ONVIF port 80; any other value gives 0, which the
    // column shows as "--".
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
            // The login column returns a translation key, not translated text.
            return r.m_bLoggedIn ? "tx.Logined" : "tx.unLogin";
        default:
            // Unknown columns give an empty cell.
            return "";
    }
}
