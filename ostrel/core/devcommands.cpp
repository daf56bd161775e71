/*
 * Reads the device's version text and builds a proposed export file name from it, completes a
 * chosen path with ".coi" and exports the configuration; it also checks a typed model name, writes
 * it as a configuration block and reads the block back. ExportTargetPath gives the path the export
 * writes to. A failed device call gives -1 and, through Failed, the SDK's last error; a failed
 * read-back comparison gives -1 with *error left 0.
 */
#include "devcommands.h"

#include <cstring>

#include "sondel.h"

std::string QueryVersionText(long login) {
    char buf[64];
    std::memset(buf, 0, sizeof buf);
    int returned = 0;
    // The SDK's command wait (-1), as every other command. The result is not
    // looked at: the buffer stays empty when the device did not answer.
    SondelQueryInfo(login, 50, buf, sizeof buf, &returned, -1);
    // strnlen caps the length at the buffer size, so a reply that fills all 64 bytes with no zero
    // byte still gives at most 64 characters.
    return std::string(buf, strnlen(buf, sizeof buf));
}

std::string ExportTargetPath(const std::string& chosen) {
    if (chosen.empty()) return chosen;
    const size_t slash = chosen.rfind('/');
    const size_t dot = chosen.rfind('.');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The dot must come after the last slash and must not open the name: "dir.v2/conf" (dot at 3,
    // name start 7) and "/tmp/.cfg" (dot equal to name start) both get ".coi".
    if (dot == std::string::npos || dot <= nameStart) return chosen + ".coi";
    return chosen;
}

std::string ExportFileName(const std::string& versionText, const std::tm& t) {
    const size_t build = versionText.find("Build:");
    std::string part = build == std::string::npos ? std::string() : versionText.substr(0, build);
    // The blanks that part the version from "Build:" are no part of it: no
    // blank before the dot.
    part.erase(part.find_last_not_of(" \t") + 1);
    char time[32];
    std::snprintf(time, sizeof time, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string name = part + "." + time;
    for (char& c : name) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == '_' || c == '-';
        if (!safe) c = '_';
    }
    // No hidden file, no name that starts blank.
    const size_t first = name.find_first_not_of(". ");
    name = first == std::string::npos ? std::string() : name.substr(first);
    if (name.size() > EXPORT_NAME_MAX) name.resize(EXPORT_NAME_MAX);
    return name;
}

namespace {

// A failed device call: -1, and the SDK's code of why for the caller.
int Failed(unsigned* error) {
    if (error != nullptr) *error = static_cast<unsigned>(SondelGetLastError());
    return -1;
}

}  // namespace

int ExportDeviceConfig(long login, const std::string& path, unsigned* error) {
    if (error != nullptr) *error = 0;
    if (path.empty()) return -1;
    return SondelExportConfig(login, 0, path.c_str(), nullptr, nullptr) == 1 ? 1 : Failed(error);
}

std::vector<uint8_t> ModelNameBlock(const std::string& name) {
    std::vector<uint8_t> block(MODEL_BLOCK_SIZE, 0);
    block[0] = 1;
    // A name of 64 bytes or more leaves no terminator among its bytes, but the rest of the
    // 320-byte field stays zero, and that is where ModelNameReadBack's strnlen stops.
    std::memcpy(block.data() + MODEL_NAME_OFFSET, name.data(),
                std::min(name.size(), MODEL_NAME_WRITTEN));
    return block;
}

bool ModelNameReadBack(const std::vector<uint8_t>& block, const std::string& name) {
    if (block.size() < MODEL_BLOCK_SIZE || (block[0] & 1) == 0) return false;
    const char* field = reinterpret_cast<const char*>(block.data() + MODEL_NAME_OFFSET);
    const size_t length = strnlen(field, MODEL_NAME_FIELD);
    // A name longer than MODEL_NAME_WRITTEN is written cut, so its read-back length differs and
    // the check fails.
    return length == name.size() && std::memcmp(field, name.data(), length) == 0;
}

int WriteModelName(long login, const std::string& name, unsigned* error) {
    if (error != nullptr) *error = 0;
    const std::vector<uint8_t> block = ModelNameBlock(name);
    if (SondelSetConfig(login, CFG_MODEL_NAME, -1, reinterpret_cast<const char*>(block.data()),
                        MODEL_BLOCK_SIZE, -1) != 1) {
        return Failed(error);
    }
    std::vector<uint8_t> back(MODEL_BLOCK_SIZE, 0);
    unsigned long returned = 0;
    if (SondelGetConfig(login, CFG_MODEL_NAME, -1, reinterpret_cast<char*>(back.data()),
                        MODEL_BLOCK_SIZE, &returned, -1, 0, nullptr) != 1) {
        return Failed(error);
    }
    // A mismatch gives -1 with *error still 0, since both SDK calls succeeded.
    return ModelNameReadBack(back, name) ? 1 : -1;
}

ModelNameCheck CheckNewModelName(const std::u16string& name, std::u16string& illegal) {
    if (name.empty()) return ModelNameCheck::EMPTY;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c < 0x20 || c > 0x7E || c == u'"' || c == u'\'' || c == u'?' || c == u'\\') {
            // A character outside the first plane is named whole.
            const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size();
            illegal = name.substr(i, pair ? 2 : 1);
            return ModelNameCheck::ILLEGAL;
        }
    }
    return ModelNameCheck::OK;
}
