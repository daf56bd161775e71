// Small stateless helpers shared by every page of Ostrel: text conversions,
// number parsing, character checks, folders and the language file loader.
//
// Wide texts of the user interface are UTF-16 (std::u16string). Byte strings
// are UTF-8; on this system the "ANSI code page" of file paths and model
// names is UTF-8 as well, so both code pages convert the same way.
#pragma once

#include <cstdint>
#include <string>

// Code pages accepted by Tool::WideToMultiByte.
constexpr unsigned CP_ACP = 0;
constexpr unsigned CP_UTF8 = 65001;

class Tool {
public:
    virtual ~Tool() = default;

    static bool WideToAnsi(const std::u16string& wide, std::string& out);
    static bool WideToUtf8(const std::u16string& wide, std::string& out);
    static int WideToMultiByte(const std::u16string& wide, std::string& out, unsigned codePage);
    // The ANSI form cut to at most 32009 characters and 64019 bytes.
    static bool WideToAnsiBuffer(const std::u16string& wide, std::string& out);
    // Invalid UTF-8 sequences become U+FFFD.
    static bool Utf8ToWide(std::u16string& out, const std::string& utf8);
    static bool AnsiToWide(std::u16string& out, const std::string& ansi);

    // Conversions by value for call sites that only need the result.
    static std::u16string ToWide(const std::string& utf8);
    static std::string ToUtf8(const std::u16string& wide);

    // strtol on the UTF-8 form: blanks and a sign accepted, stops at the
    // first non-digit, no digits give 0, overflow gives the nearest limit.
    static bool ParseInt(const std::u16string& text, int32_t& out, int base);
    static bool ParseInt64(const std::u16string& text, int64_t& out, int base);

    // Dotted IPv4 text to a number in host order; 0xFFFFFFFF for no address.
    static uint32_t IpToHostOrder(const std::u16string& text);

    // True when every byte is allowed; else false and text becomes the first
    // illegal character alone.
    static bool CheckLegalChars(std::string& text);
    static bool CheckModelNameChars(std::string& text);

    static bool IsDirectory(const std::string& path);
    // Creates every folder level up to the last "/" (the rest is a file name).
    static void CreateFolders(const std::string& path);
    static std::string& ReplaceAll(std::string& text, const std::string& search,
                                   const std::string& replacement);

    // Loads the language file of a language-table row from
    // programFolder + "Config File/Lang/", falling back to row 0's file.
    static void LoadLanguageFile(int row, const std::u16string& programFolder);
};

// The folder of the program file, ending in "/".
std::u16string GetProgramFolder();

// The per-user data folder ($XDG_DATA_HOME or ~/.local/share, then
// "Fleetdesk/"), ending in "/"; 1, or -1 (out unchanged) when there is none.
// Nothing is created here.
int GetUserDataFolder(std::string& out);

// For a login error code with a key, out becomes that key's translation;
// other codes leave out unchanged. Gives 1.
int LoginErrorText(std::u16string& out, int code);
