// One found device, the search entry it is read from, and the device list's
// column table. Toolkit-free: the pages and the tests share it.
#pragma once

#include "sondel.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Size of one SDK search entry and of the whole answer buffer.
constexpr size_t SEARCH_ENTRY_SIZE = SONDEL_SEARCH_ENTRY_SIZE;
constexpr size_t SEARCH_MAX_ENTRIES = 1024;
constexpr size_t SEARCH_BUFFER_SIZE = SEARCH_ENTRY_SIZE * SEARCH_MAX_ENTRIES;  // 413696

// Shown in the model column when a device reports no model.
extern const char* const EMPTY_MODEL_TEXT;

// Capability flags of a device.
constexpr uint8_t DEVCAP_MODEL_NAME = 0x01;  // the model name may be changed
constexpr uint8_t DEVCAP_LAN_V3 = 0x08;      // takes the V3 network packet

struct DeviceRecord {
    uint8_t m_bFilled = 0;
    std::string m_strMac;
    std::string m_strIp;
    std::string m_strGateway;
    std::string m_strMask;
    std::string m_strDns1;
    std::string m_strDns2;
    uint16_t m_nTcpPort = 0;
    uint16_t m_nHttpPort = 0;
    uint16_t m_nOnvifPort = 0;
    uint8_t m_nDhcp = 0;
    uint8_t m_bOnvif = 0;
    long m_hUpgrade = 0;
    long m_hTreeItem = 0;
    int m_nLastProgress = 0;
    int m_nIdleTicks = 0;
    std::string m_strType;
    std::string m_strModel;
    std::string m_strCloud;
    std::string m_strDevTime;
    std::string m_strVersion;
    std::string m_strReleaseTime;
    std::string m_strStartTime;
    std::string m_strCustomer;
    int m_nOnvifValue = 0;
    std::string m_strUser;
    std::string m_strPassword;
    long m_hLogin = 0;
    uint8_t m_bLoggedIn = 0;
    uint8_t m_bProcessed = 0;
    int m_nReserved = 0;
    uint8_t m_nCaps = 0;
};

// Builds a record from one search entry as the search does. Every text is
// read only up to the end of its field, terminated or not. An entry whose IP
// or MAC cannot be a device's (sondel::IsDeviceAnswer) is forged; the record
// is left unchanged then, as when `size` is shorter than one entry. An
// address field (mask, gateway, DNS1, DNS2) whose text is no dotted IPv4
// address is kept empty.
enum SearchEntryResult { ENTRY_OK = 1, ENTRY_SHORT = 0, ENTRY_FORGED = -1 };
SearchEntryResult DecodeSearchEntry(const uint8_t* entry, size_t size, DeviceRecord& out);

// One row of the device list's column table.
struct ListColumn {
    int m_nIndex;
    const wchar_t* m_szKey;
    uint8_t m_nWidth;
    int m_nSort;  // 1 or 2; the list flips it
};

constexpr int LIST_COLUMN_COUNT = 14;
enum ListColumnIndex {
    COL_NO = 0,
    COL_IP,
    COL_MAC,
    COL_TYPE,
    COL_VERSION,
    COL_HTTP_PORT,
    COL_TCP_PORT,
    COL_ONVIF_PORT,
    COL_MODEL,
    COL_CLOUD,
    COL_DEV_TIME,
    COL_DEV_START_TIME,
    COL_RELEASE_TIME,
    COL_LOGIN_STATE,
};
// The table as the program starts with it (sort state 1 everywhere).
extern ListColumn g_listColumns[LIST_COLUMN_COUNT];

// The text a column shows for a record, UTF-8. The row number is `row` + 1;
// the login state is the translation key "tx.Logined" or "tx.unLogin".
std::string ColumnText(const DeviceRecord& rec, int column, int row);
