// Private-profile style INI files: the contract the configuration and the
// language files rely on.
//
// - Sections and keys compare without regard to ASCII case; the first
//   matching section and, inside it, the first matching key win.
// - A line "key=value" splits at its first "=": the key without the blanks
//   around it, the value without the blanks that follow the "=" but with its
//   trailing blanks ("1 " stays "1 "). Language files follow the same rule
//   (SplitEntry).
// - Files are UTF-8 (an optional UTF-8 byte-order mark is skipped) or UTF-16LE
//   with a byte-order mark; values are handed out as UTF-8.
// - Reads into a caller's buffer are cut like the system reader did: at most
//   size - 1 units are kept and the count of kept units is returned.
// - A write changes or adds one line and keeps every other byte of the file
//   (in UTF-16 files every other unit, paired or not, and an odd last byte);
//   it creates the section or the file (not the folder) when missing. A
//   symbolic link is written through: its target is replaced, atomically,
//   and the link stays.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class CIniFile {
public:
    // Reads a whole file as UTF-8 text. Files starting with a UTF-16LE BOM are
    // converted; a UTF-8 BOM is dropped. Gives false when the file cannot be
    // read. Reads at most MAX_FILE_BYTES bytes.
    static bool ReadText(const std::string& path, std::string& utf8, bool* isUtf16 = nullptr);

    // The value of key in section, or def when the file, section or key is
    // missing. The value is cut to bufChars - 1 bytes (never inside a UTF-8
    // sequence); bufChars 0 gives an empty text.
    static std::string GetString(const std::string& section, const std::string& key,
                                 const std::string& def, const std::string& path,
                                 size_t bufChars = 1500);

    // The same value as UTF-16, cut to bufChars - 1 UTF-16 units (a surrogate
    // pair is never split).
    static std::u16string GetStringW(const std::string& section, const std::string& key,
                                     const std::u16string& def, const std::string& path,
                                     size_t bufChars = 1500);

    // Decimal value of key (leading blanks and a sign accepted, parsing stops
    // at the first non-digit, no digits give 0); def when the key is missing
    // or its value empty.
    static int GetInt(const std::string& section, const std::string& key, int def,
                      const std::string& path);

    // Every line of the section ("key=value" and lines without "=") in file
    // order, UTF-16, without line ends and leading blanks, skipping blank lines
    // and ";" comments. Lines are taken whole while they, with one terminator
    // each, fit into maxChars - 1 units; the rest is not read.
    static std::vector<std::u16string> GetSectionW(const std::string& section,
                                                   const std::string& path, size_t maxChars);

    // Sets key in section to value (UTF-8). Keeps every other line byte for
    // byte, replaces only the value of the first matching key line, adds the
    // key at the end of the first matching section or the section at the end
    // of the file. UTF-16 files stay UTF-16. The file is replaced atomically.
    // False, leaving the file as it was, for a file that cannot be read whole
    // (unreadable, or over MAX_WRITE_BYTES) and for a value, key or section
    // that would add lines.
    static bool WriteString(const std::string& section, const std::string& key,
                            const std::string& value, const std::string& path);

    // Splits one section line as the lookups do; false without "=".
    static bool SplitEntry(const std::u16string& line, std::u16string& key, std::u16string& value);

    // Reads look at no more than the first MAX_FILE_BYTES of a file; a write
    // takes the whole file, up to MAX_WRITE_BYTES.
    static constexpr size_t MAX_FILE_BYTES = 16u * 1024u * 1024u;
    static constexpr size_t MAX_WRITE_BYTES = 256u * 1024u * 1024u;
};

// One file read and parsed once, for many lookups under the rules of
// CIniFile's readers (which use it themselves): a caller that reads many
// keys of one file reads the file once, not once per key.
class CIniSnapshot {
public:
    // A missing or unreadable file gives every key's default.
    explicit CIniSnapshot(const std::string& path);

    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def, size_t bufChars = 1500) const;
    std::u16string GetStringW(const std::string& section, const std::string& key,
                              const std::u16string& def, size_t bufChars = 1500) const;
    int GetInt(const std::string& section, const std::string& key, int def) const;

private:
    // The value of the first matching key of the first matching section.
    bool Find(const std::string& section, const std::string& key, std::string& value) const;

    // Section and key names in ASCII lower case.
    std::map<std::string, std::map<std::string, std::string>> m_sections;
};
