// Fixture pieces of the Ostrel tests: UTF-16 files, a copy of the shipped
// "Config File" folder and display connections (temporary folders and files
// come from tests/common).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zantest/require.h"
#include "zantest/tempdir.h"

namespace ostreltest {

namespace fs = std::filesystem;

using zantest::ReadFile;
using zantest::TempDir;
using zantest::WriteFile;

// UTF-16LE with a byte-order mark, from UTF-8 text (BMP characters only).
inline std::string Utf16Le(const std::u16string& text) {
    std::string out("\xFF\xFE", 2);
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// Copies the shipped "Config File" folder into folder (which ends in "/").
inline void CopyShippedConfig(const std::string& folder) {
    fs::copy(fs::path(OSTREL_SOURCE_DIR) / "Config File", fs::path(folder) / "Config File",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The virtual display resets itself whenever its last client leaves and
// refuses connections for a moment meanwhile: connects with a few retries.
template <typename Open>
auto ConnectWithRetry(Open open) {
    auto connection = open();
    for (int i = 0; i < 50 && !connection; ++i) {
        usleep(100 * 1000);
        connection = open();
    }
    return connection;
}

}  // namespace ostreltest
