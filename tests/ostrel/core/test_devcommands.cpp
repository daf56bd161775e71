// The single-device commands: the export file name, the model-name block
// and its check, and export and rename against a simulated device.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "devcommands.h"
#include "devicerecord.h"
#include "devlogin.h"
#include "language.h"
#include "languagetest.h"
#include "tool.h"
#include "sondel.h"
#include "zantest/devsimproc.h"
#include "zantest/process.h"
#include "zantest/tempdir.h"

namespace {

// std::tm counts years from 1900 and months from 0. All fields not set here stay zero.
std::tm Time(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

// ".coi" is appended only when the file name has no extension. A dot in a folder name does not
// count, and a leading dot (".cfg") is no extension either. An existing extension such as ".txt"
// is kept, and an empty path stays empty.
TEST(DevCommands, ExportAddsTheExtensionBeforeTheOverwriteCheck) {
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/a/cfg", "/tmp/a/cfg.coi"},     {"/tmp/a/cfg.coi", "/tmp/a/cfg.coi"},
        {"/tmp/a.b/cfg", "/tmp/a.b/cfg.coi"}, {"/tmp/a/.cfg", "/tmp/a/.cfg.coi"},
        {"/tmp/a/cfg.txt", "/tmp/a/cfg.txt"}, {"", ""},
    };
    for (const auto& [chosen, target] : cases)
        EXPECT_EQ(target, ExportTargetPath(chosen)) << chosen;
}

// The version text before the first "Build:" is taken, with trailing blanks and tabs trimmed but
// inner blanks kept. It is joined by '.' to the time written as zero-padded year, month, day,
// hour, minute and second. Without a usable version only the time remains, never a name starting
// with a dot. Path characters become '_', and each byte of a non-ASCII character becomes its own
// '_'. The name is capped at 96 characters, which can cut the time off completely.
TEST(ExportName, VersionBeforeBuildThenTheLocalTimeMadeSafe) {
    const std::tm t = Time(2026, 12, 4, 8, 3, 5);
    const struct {
        const char* name;
        std::string version;
        std::string proposed;
    } cases[] = {
        {"version and build, no blank before the dot", "V4.0.5 Build:2026-12-01",
         "V4.0.5.20261204080305"},
        {"blanks and a tab before Build:, a blank inside kept",
         "V4 beta \t Build:", "V4 beta.20261204080305"},
        {"Build: straight after the version", "V4.0.1Build:", "V4.0.1.20261204080305"},
        {"no build: the time alone, no hidden file", "V4.0.1", "20261204080305"},
        {"empty", "", "20261204080305"},
        {"blank alone before Build:", " Build:", "20261204080305"},
        {"first Build: counts", "A Build:B Build:C", "A.20261204080305"},
        {"path characters", "../x/y\\z:*? Build:", "_x_y_z___.20261204080305"},
        {"non-ASCII", "V\xC3\x9C Build:", "V__.20261204080305"},
        {"bounded", std::string(300, 'v').append("Build:"), std::string(96, 'v')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExportFileName(c.version, t), c.proposed) << c.name;
    }
}

// The block starts with a flag byte set to 1 and holds the zero-terminated name from offset 4.
// Read-back needs flag bit 0 and an exact name match, so a shorter or longer name fails. A block
// of the wrong size fails too. A typed name may use letters, digits, '-', '_', blanks and
// parentheses. The first other character is reported, and a character outside the BMP is reported
// as its whole surrogate pair.
TEST(ModelName, BlockReadBackAndTypedNameRules) {
    const std::vector<uint8_t> block = ModelNameBlock("IPC-NEW");
    ASSERT_EQ(block.size(), MODEL_BLOCK_SIZE);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 4)), "IPC-NEW");
    EXPECT_TRUE(ModelNameReadBack(block, "IPC-NEW"));
    EXPECT_FALSE(ModelNameReadBack(block, "IPC-NE"));
    EXPECT_FALSE(ModelNameReadBack(block, "IPC-NEW2"));
    std::vector<uint8_t> cleared = block;
    cleared[0] = 0;
    EXPECT_FALSE(ModelNameReadBack(cleared, "IPC-NEW")) << "flag bit 0 cleared";
    // 64 bytes or more are cut in the block, so they never read back.
    const std::string longName(70, 'M');
    EXPECT_FALSE(ModelNameReadBack(ModelNameBlock(longName), longName));
    // A field without a terminating zero is read to its end and no further.
    std::vector<uint8_t> full(MODEL_BLOCK_SIZE, 'A');
    full[0] = 1;
    EXPECT_TRUE(ModelNameReadBack(full, std::string(MODEL_NAME_FIELD, 'A')));
    EXPECT_FALSE(ModelNameReadBack(std::vector<uint8_t>(100, 1), ""));

    const struct {
        std::u16string name;
        ModelNameCheck check;
        std::u16string illegal;
    } names[] = {
        {u"IPC-T8M_2 (x)", ModelNameCheck::OK, u""},
        {u"", ModelNameCheck::EMPTY, u""},
        {u"a?b", ModelNameCheck::ILLEGAL, u"?"},
        {u"say \"hi\"", ModelNameCheck::ILLEGAL, u"\""},
        {u"it's", ModelNameCheck::ILLEGAL, u"'"},
        {u"a\\b", ModelNameCheck::ILLEGAL, u"\\"},
        {u"Kamera-\u00DC", ModelNameCheck::ILLEGAL, u"\u00DC"},
        {u"cam\U0001F4F7", ModelNameCheck::ILLEGAL, u"\U0001F4F7"},
        {u"tab\t", ModelNameCheck::ILLEGAL, u"\t"},
    };
    for (const auto& n : names) {
        std::u16string illegal;
        EXPECT_EQ(CheckNewModelName(n.name, illegal), n.check);
        EXPECT_EQ(illegal, n.illegal);
    }
}

// The simulated fleet has three devices. Device 1 carries a model and a version. Device 2 refuses
// configuration writes. Device 3 answers after 1500 ms. Every handle a login returns is logged out
// in TearDown.
class DeviceCommands : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string fleet =
            "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n"
            "[device]\nmac=02:78:00:00:00:01\nip=" +
            sim.Block().Ip(1) +
            "\nmodel=IPC-OLD\nversion=V4.0.1 Build:2026-01-15\n"
            "[device]\nmac=02:78:00:00:00:02\nip=" +
            sim.Block().Ip(2) +
            "\nmodel=IPC-KEEP\nreject_config=1\n"
            "[device]\nmac=02:78:00:00:00:03\nip=" +
            sim.Block().Ip(3) + "\nversion=V4.2.2 Build:2026-03-03\nslow_ms=1500\n";
        // A failed start aborts SetUp, so no test runs against a missing simulator.
        ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
        sim.ExportDiscovery();
        SondelInit(0, nullptr);
    }
    void TearDown() override {
        for (long h : handles) SondelLogout(h);
    }
    long Login(unsigned host) {
        unsigned char info[SONDEL_DEVINFO_SIZE] = {0};
        int error = 0;
        const long h = SondelLogin(sim.Block().Ip(host).c_str(), 34567, "admin", "Test-1234", info,
                                   &error, 0, nullptr);
        // Only nonzero handles are real sessions, so only those are kept for logout.
        if (h != 0) handles.push_back(h);
        return h;
    }
    // Decodes each returned search entry and returns the model of the one with the given MAC, or
    // "(not found)" when none matches.
    std::string SearchModel(const std::string& mac) {
        std::vector<char> buf(64 * SONDEL_SEARCH_ENTRY_SIZE);
        int count = 0;
        SDK_SearchDevices_v1_v3_MultiEth(buf.data(), static_cast<int>(buf.size()), &count, 2, 600);
        for (int i = 0; i < count; ++i) {
            DeviceRecord r;
            DecodeSearchEntry(reinterpret_cast<uint8_t*>(buf.data()) + i * SONDEL_SEARCH_ENTRY_SIZE,
                              SONDEL_SEARCH_ENTRY_SIZE, r);
            if (r.m_strMac == mac) return r.m_strModel;
        }
        return "(not found)";
    }
    zantest::CDevsimProcess sim;
    zantest::TempDir dir;
    std::vector<long> handles;
};

// The export file holds a "mac=" line and "cfg<command>=<hex>" lines. Every such block must equal
// what SondelGetConfig returns for that command. An empty path fails with -1.
TEST_F(DeviceCommands, ExportedFileHoldsTheDeviceConfiguration) {
    const long h = Login(1);
    ASSERT_NE(h, 0);
    EXPECT_EQ(QueryVersionText(h), "V4.0.1 Build:2026-01-15");
    const std::string path = dir / "device.coi";
    ASSERT_EQ(ExportDeviceConfig(h, path), 1);
    EXPECT_EQ(ExportDeviceConfig(h, ""), -1);
    // Every block of the file equals what the device gives for it.
    std::istringstream file(zantest::ReadFile(path));
    std::string line;
    int blocks = 0;
    bool mac = false;
    while (std::getline(file, line)) {
        mac = mac || line == "mac=02:78:00:00:00:01";
        // rfind from position 0 only matches a "cfg" prefix; other lines are skipped.
        if (line.rfind("cfg", 0) != 0) continue;
        const size_t eq = line.find('=');
        // The command number is the text between "cfg" and '='.
        const unsigned long cmd = std::stoul(line.substr(3, eq - 3));
        std::vector<char> block(4096, 0);
        unsigned long returned = 0;
        ASSERT_EQ(
            SondelGetConfig(h, cmd, -1, block.data(), block.size(), &returned, -1, 0, nullptr), 1);
        std::string hex;
        for (unsigned long i = 0; i < returned; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(block[i]));
            hex += two;
        }
        std::string inFile = line.substr(eq + 1);
        // The file's hex is upper-cased, so its letter case does not matter in the comparison.
        for (char& c : inFile) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(inFile, hex) << "block " << cmd;
        ++blocks;
    }
    EXPECT_TRUE(mac);
    EXPECT_GE(blocks, 3);
}

// The export's proposed name carries the version of a device that answers
// within the command wait, a slow one (1.5 s) as a prompt one.
TEST_F(DeviceCommands, ProposedExportNameKeepsTheVersionOfASlowDevice) {
    const struct {
        unsigned host;
        const char* nameStart;
    } cases[] = {{1, "V4.0.1."}, {3, "V4.2.2."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const long h = Login(c.host);
        ASSERT_NE(h, 0);
        // The expected name is the version up to "Build:", a dot, then the formatted time.
        const std::string name =
            ExportFileName(QueryVersionText(h), Time(2026, 12, 16, 20, 14, 55));
        EXPECT_EQ(name, std::string(c.nameStart) + "20261216201455") << name;
    }
}

// A write succeeds only when the name reads back. The next search then reports the new model from
// the device.
TEST_F(DeviceCommands, RenamedModelIsReadBackAndShownByTheNextSearch) {
    const long h = Login(1);
    ASSERT_NE(h, 0);
    EXPECT_EQ(WriteModelName(h, "IPC-NEW-19-BYTES-OK"), 1);
    EXPECT_EQ(SearchModel("02:78:00:00:00:01"), "IPC-NEW-19-BYTES-OK");
    // Longer than the written part: the device holds a cut name, so the
    // read-back fails.
    EXPECT_EQ(WriteModelName(h, std::string(70, 'M')), -1);
    // A device refusing configuration writes keeps its name.
    const long refusing = Login(2);
    ASSERT_NE(refusing, 0);
    EXPECT_EQ(WriteModelName(refusing, "IPC-NEW"), -1);
    EXPECT_EQ(SearchModel("02:78:00:00:00:02"), "IPC-KEEP");
}

}  // namespace

// A command on a logged-in device says the device's state in the words a
// login and a batch row use: one that fell silent timed out, one that went
// away cannot be reached; only a refusal of the command itself is the
// operation's failure. The same in English, Russian and Arabic.
TEST_F(DeviceCommands, FailedCommandsSayTheDevicesState) {
    const long h = Login(1);
    const long refusing = Login(2);
    ASSERT_NE(h, 0);
    ASSERT_NE(refusing, 0);
    // Seeded with a nonzero value. Whatever the refusing call leaves must map to the operation
    // failure, not to a device state.
    unsigned error = 12345;
    EXPECT_EQ(WriteModelName(refusing, "IPC-NEW", &error), -1);
    const char* refused = CommandResultKey(-1, error);
    EXPECT_STREQ(refused, "info.operate_fail");
    // While the simulator process is held, the device stays connected but silent, so the export
    // waits out its command time and then fails.
    ASSERT_TRUE(zantest::HoldProcess(sim.Pid()));
    error = 0;
    EXPECT_EQ(ExportDeviceConfig(h, dir / "silent.coi", &error), -1);
    // The held simulator is resumed before it is stopped below.
    kill(sim.Pid(), SIGCONT);
    const char* silent = CommandResultKey(-1, error);
    EXPECT_STREQ(silent, "info.login_timeout");
    // Once the simulator has stopped, the same session meets a lost connection rather than
    // silence.
    sim.Stop();
    error = 0;
    EXPECT_EQ(WriteModelName(h, "IPC-NEW", &error), -1);
    const char* gone = CommandResultKey(-1, error);
    EXPECT_STREQ(gone, "info.login_con_lost");
    ostreltest::CEnglishAfter english;
    // For each language row the command keys must read exactly like the login's texts for timeout
    // and lost connection, and still differ from the refusal.
    for (int row : {0, 6, 20}) {
        SCOPED_TRACE(row);
        Tool::LoadLanguageFile(row, Tool::ToWide(OSTREL_SOURCE_DIR "/"));
        // The login's words for the same states.
        EXPECT_EQ(CLanguage::GetText(silent), LoginResultText(LOGIN_REFUSED, SONDEL_LOGIN_TIMEOUT));
        EXPECT_EQ(CLanguage::GetText(gone), LoginResultText(LOGIN_REFUSED, SONDEL_LOGIN_CONNECT));
        EXPECT_NE(CLanguage::GetText(silent), CLanguage::GetText(refused));
    }
    // Row 0 is loaded last so the English wording can be checked word for word.
    Tool::LoadLanguageFile(0, Tool::ToWide(OSTREL_SOURCE_DIR "/"));
    EXPECT_EQ(CLanguage::GetText(silent), u"The login timed out.");
    EXPECT_EQ(CLanguage::GetText(gone), u"Device unreachable or connection lost.");
}
