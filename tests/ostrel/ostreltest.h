// Fixture folders for the Ostrel tests: a private temporary folder, files
// written byte for byte, and a copy of the shipped "Config File" folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ostreltest {

namespace fs = std::filesystem;

// Under CI a test whose display or peer is missing fails instead of skipping.
inline bool InCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "ostrel-test-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        m_path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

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
