// The single-device commands without the toolkit: the configuration export
// (version query, proposed file name, export) and the model name (check of
// the typed name, the configuration block, write and read-back). The device
// list page asks the user and shows the results; these talk to the device
// through the device SDK on the caller's thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The model-name configuration block (command 191).
constexpr unsigned long CFG_MODEL_NAME = 191;
constexpr size_t MODEL_BLOCK_SIZE = 324;
constexpr size_t MODEL_NAME_OFFSET = 4;
constexpr size_t MODEL_NAME_FIELD = 320;
// At most this many bytes of a name are written.
constexpr size_t MODEL_NAME_WRITTEN = 64;
// The longest proposed export file name, in bytes, extension excluded.
constexpr size_t EXPORT_NAME_MAX = 96;

// The device's version text (query 50), up to its first zero byte; empty
// when the device gives none or does not answer within the SDK's command
// wait.
std::string QueryVersionText(long login);

// The proposed export file name: the version text before "Build:" (nothing
// when it has none) without the blanks that end it, ".", and the local time
// as YYYYMMDDhhmmss. Made safe for
// a file name: characters other than letters, digits, blank, ".", "_" and
// "-" become "_", leading dots and blanks go, and the name is cut to
// EXPORT_NAME_MAX bytes.
std::string ExportFileName(const std::string& versionText, const std::tm& localTime);

// The file an export writes for the name chosen in the save dialog: ".coi"
// added when the name has no extension. The overwrite question is asked
// about this name, never about the one typed.
std::string ExportTargetPath(const std::string& chosen);

// Writes the device's configuration to path; 1 on success, else -1, and
// *error (when given) the SDK's code of the failed call (0 when none was
// made): the page says it in CommandResultKey's words.
int ExportDeviceConfig(long login, const std::string& path, unsigned* error = nullptr);

// The block that sets a model name: flag bit 0, the first 64 bytes of name.
std::vector<uint8_t> ModelNameBlock(const std::string& name);
// True when a block read back holds flag bit 0 and exactly name in its name
// field (compared inside the 320-byte field, never past it).
bool ModelNameReadBack(const std::vector<uint8_t>& block, const std::string& name);
// Writes the name and reads it back; 1 when the device holds it, else -1
// and *error as for ExportDeviceConfig.
int WriteModelName(long login, const std::string& name, unsigned* error = nullptr);

// The check of a typed model name.
enum class ModelNameCheck { OK, EMPTY, ILLEGAL };
// illegal becomes the first character that is not allowed (only printable
// ASCII other than the double quote, apostrophe, question mark and
// backslash is).
ModelNameCheck CheckNewModelName(const std::u16string& name, std::u16string& illegal);
