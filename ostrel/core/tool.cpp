/*
 * Implements the Tool helpers and folder functions on POSIX calls. Edit-box helpers read the box
 * through IToolEdit, adjust the text and write it back with SetTextCaretAtEnd, with text crossing
 * between UTF-16 and UTF-8 through textconv. Folder helpers build paths from the executable's
 * location or XDG settings. MakeQrBitmap and DecryptText pass the work to the QR and cipher
 * routines and report true, false or -1.
 */
#include "tool.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "language.h"
#include "pelk.h"
#include "qrencode.h"
#include "zanutil.h"

namespace {

// Longest text and file path MakeQrBitmap takes.
constexpr size_t QR_TEXT_MAX = 127;
constexpr size_t QR_PATH_MAX = 255;

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The c != 0 test matters: strchr finds the terminating null, so a zero byte would otherwise count
// as allowed.
bool InSet(unsigned char c, const char* marks) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != 0 && std::strchr(marks, c) != nullptr);
}

}  // namespace

bool Tool::WideToAnsiBuffer(const std::u16string& wide, std::string& out) {
    // Always true, which lets LimitEditAnsiLength call it inside its loop condition.
    std::string bytes = ToUtf8(wide.substr(0, 32009));
    ZanUtf8Cut(bytes, 64019);
    out = std::move(bytes);
    return true;
}

bool Tool::ParseInt(const std::u16string& text, int32_t& out, int base) {
    out = ZanStrToInt32(ToUtf8(text).c_str(), base);
    return true;
}

uint32_t Tool::IpToHostOrder(const std::u16string& text) {
    const std::string bytes = ToUtf8(text);
    in_addr addr{};
    // inet_aton returns 0 on failure and also takes short forms: "10.1" gives 0x0A000001.
    if (inet_aton(bytes.c_str(), &addr) == 0) return 0xFFFFFFFFu;
    return ntohl(addr.s_addr);
}

bool Tool::CheckLegalChars(std::string& text) {
    for (char ch : text) {
        if (!InSet(static_cast<unsigned char>(ch), "!?@#$%^&*-_/:,.+=;|<>")) {
            // For a non-ASCII character, only its first UTF-8 byte is kept.
            text = std::string(1, ch);
            return false;
        }
    }
    return true;
}

bool Tool::CheckModelNameChars(std::string& text) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\'' || c == '?' || c == '\\') {
            text = std::string(1, ch);
            return false;
        }
    }
    return true;
}

bool Tool::IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Tool::CreateFolders(const std::string& path) {
    // The search starts at 1 so a leading "/" is not made alone: "/a/b/f.txt" makes "/a/" then
    // "/a/b/".
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        // Failures are ignored on purpose: folders that exist stay as they are.
        (void)mkdir(path.substr(0, pos + 1).c_str(), 0700);
    }
}

void Tool::LimitEditText(IToolEdit& box) {
    std::u16string text = box.GetText();
    // typed is the length before trimming, so a text left unchanged is not written back and the
    // caret stays where it is.
    const size_t typed = text.size();
    while (!text.empty() && text.back() == u' ') text.pop_back();
    // The limit is in UTF-8 bytes but the cut is in UTF-16 units. When the bytes pass 256 yet
    // there are at most 256 units, only the trimmed text is written back.
    if (ToUtf8(text).size() > 256) {
        if (text.size() > 256) {
            // Cutting at 256 between a high and a low surrogate would split the pair, so the cut
            // moves to 255.
            const size_t cut = IsLowSurrogate(text[256]) && IsHighSurrogate(text[255]) ? 255 : 256;
            text.resize(cut);
        }
    } else if (text.size() == typed) {
        return;
    }
    box.SetTextCaretAtEnd(text);
}

void Tool::LimitEditAnsiLength(IToolEdit& box) {
    std::u16string text = box.GetText();
    std::string ansi;
    bool cut = false;
    // One write where the box would otherwise lose one character per change
    // notification; the end result is the same.
    while (!text.empty() && WideToAnsiBuffer(text, ansi) && ansi.size() >= 20) {
        text.pop_back();
        if (!text.empty() && IsHighSurrogate(text.back())) text.pop_back();
        cut = true;
    }
    if (cut) box.SetTextCaretAtEnd(text);
}

void Tool::ClampEditNumber(IToolEdit& box, uint64_t min, uint64_t max) {
    const std::u16string text = box.GetText();
    int32_t parsed = 0;
    ParseInt(text, parsed, 10);
    const int64_t value = parsed;
    const auto write = [&box](uint64_t number) {
        const std::u16string shown =
            ToWide(std::to_string(static_cast<int32_t>(static_cast<uint32_t>(number))));
        box.SetTextCaretAtEnd(shown);
        return shown;
    };
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    const uint64_t number = static_cast<uint64_t>(value);
    if (number < min) {
        write(min);
    } else if (number > max) {
        write(max);
    } else if (text.empty() || (text.size() > 1 && text[0] == u'0')) {
        write(number);
    } else {
        std::u16string shown = text;
        // A trailing stray character, as in "12a" (parsed 12), rewrites the box; shown then holds
        // the rewritten text, which the front check below tests.
        if (!isDigit(shown.back())) shown = write(number);
        if (!isDigit(shown.front())) write(number);
    }
}

bool Tool::HasCheckedItem(const IToolCheckTree& tree, int& count) {
    count = 0;
    std::vector<bool> checked;
    // count stays 0 when the tree has no root.
    if (!tree.FirstRootChildren(checked)) return false;
    for (bool c : checked) count += c ? 1 : 0;
    return count > 0;
}

std::string Tool::QrTempPath(const std::string& folder) {
    return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + "QR_temp1.bmp";
}

bool Tool::MakeQrBitmap(const std::string& text, std::string& path, const std::string& folder) {
    const std::string file = QrTempPath(folder);
    // A path that is too long returns before path is set or any file is removed.
    if (file.size() > QR_PATH_MAX) return false;
    path = file;
    std::remove(file.c_str());
    // A null byte is rejected because the encoder receives a C string and would stop there.
    if (text.size() > QR_TEXT_MAX || text.find('\0') != std::string::npos) return false;
    int version = 4, width = QrSymbolSize(4), height = QrSymbolSize(4);
    return WriteQrBitmap(text.c_str(), file.c_str(), version, width, height) == 0;
}

int Tool::DecryptText(std::string& text) {
    if (text.empty()) return -1;
    const std::u16string cipher = ToWide(text);
    if (cipher.size() % PELK_CIPHER_BLOCK_CHARS != 0) return -1;
    std::string plain;
    for (size_t at = 0; at < cipher.size(); at += PELK_CIPHER_BLOCK_CHARS) {
        const std::string block = ToUtf8(cipher.substr(at, PELK_CIPHER_BLOCK_CHARS));
        char out[PELK_PLAIN_BLOCK_BYTES + 1] = {};
        if (DecryptString(block.c_str(), out, sizeof(out)) != 0) return -1;
        plain += out;
    }
    // Joined before decoding: a character may span two blocks.
    const std::u16string wide = ToWide(plain);
    if (wide.size() % 5 != 0) return -1;
    // text is assigned only here, so every -1 return leaves it as it was.
    text = ToUtf8(wide);
    return 1;
}

void Tool::LoadLanguageFile(int row, const std::u16string& programFolder) {
    if (row < 0 || row >= LANGUAGE_COUNT) return;
    const std::u16string folder = ConfigFilePath(programFolder, u"Lang/");
    std::u16string file = folder + g_languageTable[row].file;
    struct stat st {};
    if (stat(ToUtf8(file).c_str(), &st) != 0) file = folder + g_languageTable[0].file;
    if (CLanguage* lang = CLanguage::GetInstance()) lang->Load(file, false);
}

std::u16string GetProgramFolder() {
    std::string exe(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0) return u"./";
    exe.resize(static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    // slash + 1 keeps the final "/"; with no slash, npos + 1 wraps to 0 and the folder would be
    // empty.
    return Tool::ToWide(exe.substr(0, slash + 1));
}

std::u16string ConfigFilePath(const std::u16string& programFolder, const std::u16string& inside) {
    return programFolder + u"Config File/" + inside;
}

std::string GetXdgFolder(const char* setting, const char* homeRelative) {
    const char* xdg = std::getenv(setting);
    // A relative XDG value is ignored, as the base-directory rules require, and the HOME fallback
    // applies.
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    if (homeRelative == nullptr) return {};
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + homeRelative;
}

int GetUserDataFolder(std::string& out) {
    std::string base = GetXdgFolder("XDG_DATA_HOME", "/.local/share");
    if (base.empty()) return -1;
    if (base.back() != '/') base += '/';
    out = base + "Fleetdesk/";
    return 1;
}
