// Small stateless helpers shared by every page of Ostrel: text conversions,
// number parsing and edit-box limits, character checks, folders, the QR-code
// bitmap, the language file loader, login error texts and the deciphering
// of configuration texts.
//
// Wide texts of the user interface are UTF-16 (std::u16string), byte strings
// UTF-8 (see textconv.h).
//
// Threads: no state; every helper runs on the caller's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "textconv.h"

// An edit box as the edit helpers see it; a page wraps its text box in one.
class IToolEdit {
public:
    virtual ~IToolEdit() = default;
    virtual std::u16string GetText() const = 0;
    // Replaces the text, puts the selection and caret at its end and scrolls
    // the caret into view.
    virtual void SetTextCaretAtEnd(const std::u16string& text) = 0;
};

// The batch page's device tree as HasCheckedItem sees it.
class IToolCheckTree {
public:
    virtual ~IToolCheckTree() = default;
    // False when the tree has no root item; otherwise the check states of the
    // direct children of the first root item.
    virtual bool FirstRootChildren(std::vector<bool>& checked) const = 0;
};

class Tool {
public:
    // The conversions of textconv.h, under the name the pages use.
    static std::string ToUtf8(const std::u16string& wide) { return TextConv::ToUtf8(wide); }
    static std::u16string ToWide(const std::string& utf8) { return TextConv::ToWide(utf8); }
    // The UTF-8 form of at most the first 32009 UTF-16 units, cut to at most
    // 64019 bytes at a character boundary.
    static bool WideToAnsiBuffer(const std::u16string& wide, std::string& out);

    // strtol on the UTF-8 form: blanks and a sign accepted, stops at the
    // first non-digit, no digits give 0, overflow gives the nearest limit.
    static bool ParseInt(const std::u16string& text, int32_t& out, int base);

    // Dotted IPv4 text to a number in host order; 0xFFFFFFFF for no address.
    static uint32_t IpToHostOrder(const std::u16string& text);

    // File path boxes: trailing blanks go, a text whose UTF-8 form passes 256
    // bytes is cut to 256 UTF-16 units (never inside a surrogate pair).
    static void LimitEditText(IToolEdit& box);
    // Model-name box: the text loses its last characters until its UTF-8
    // form is below 20 bytes.
    static void LimitEditAnsiLength(IToolEdit& box);
    // Number boxes: the decimal number clamped to min..max (compared as
    // unsigned 64-bit, so a negative entry becomes max), leading zeros and
    // stray characters removed, an empty box shows the value.
    static void ClampEditNumber(IToolEdit& box, uint64_t min, uint64_t max);

    // True when every byte is allowed; else false and text becomes the first
    // illegal character alone.
    static bool CheckLegalChars(std::string& text);
    static bool CheckModelNameChars(std::string& text);

    // Counts the checked children of the first root; true when any is.
    static bool HasCheckedItem(const IToolCheckTree& tree, int& count);

    static bool IsDirectory(const std::string& path);
    // Creates every folder level up to the last "/" (the rest is a file name).
    static void CreateFolders(const std::string& path);

    // folder + "QR_temp1.bmp" (a "/" is put between when folder lacks it).
    static std::string QrTempPath(const std::string& folder);
    // Writes the QR code of text (at most 127 bytes) as QR_temp1.bmp in
    // folder: version 4 or larger, one pixel per module. path becomes the
    // file's path. False when the text or folder is too long or nothing was
    // written; an older file of that name is removed first, so a failure
    // never leaves another text's code behind.
    static bool MakeQrBitmap(const std::string& text, std::string& path, const std::string& folder);

    // Loads the language file of a language-table row from
    // programFolder + "Config File/Lang/", falling back to row 0's file.
    static void LoadLanguageFile(int row, const std::u16string& programFolder);

    // Replaces a text of 32-character cipher blocks by its plain text (1);
    // -1 and text unchanged when it is empty, its length is no multiple of
    // 32, a block does not decipher, or the plain text's length in UTF-16
    // units is no multiple of 5.
    static int DecryptText(std::string& text);
};

// The folder of the program file, ending in "/".
std::u16string GetProgramFolder();

// A path inside the shipped configuration folder of the program folder:
// programFolder + "Config File/" + inside (for example u"Config/Config.ini").
std::u16string ConfigFilePath(const std::u16string& programFolder, const std::u16string& inside);

// The base folder an XDG setting names (only an absolute path counts), else
// $HOME + homeRelative (homeRelative null: no fallback); no trailing "/".
// Empty when there is none. Nothing is created here.
std::string GetXdgFolder(const char* setting, const char* homeRelative);

// The per-user data folder ($XDG_DATA_HOME or ~/.local/share, then
// "Fleetdesk/"), ending in "/"; 1, or -1 (out unchanged) when there is none.
// Nothing is created here.
int GetUserDataFolder(std::string& out);
