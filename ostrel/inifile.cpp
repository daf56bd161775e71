/*
 * Reads and rewrites INI-style text files without a system reader. Each call loads the whole file,
 * up to MAX_FILE_BYTES, and turns a UTF-16LE or UTF-8 byte-order mark into plain UTF-8 text. It
 * splits that text into Line ranges and scans them with Find for the first matching section and
 * key, comparing names without ASCII case. The getters fall back to their defaults when the file
 * or the key is missing, and they cut results to the caller's buffer size without splitting a
 * character. WriteString edits the decoded text in place, keeps the file's encoding, mark and
 * line-end style, and replaces the file through a temporary file and a rename.
 */
#include "inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tool.h"

namespace {

// Offsets index the decoded text, and a line's content is [begin, end). In "a\r\nb" the lines are
// {0,1,3} and {3,4,4}.
struct Line {
    size_t begin;  // first byte of the line
    size_t end;    // end of the content, before "\r\n" or "\n"
    size_t next;   // first byte of the next line
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Only A-Z are folded, so UTF-8 letters outside ASCII must match byte for byte: "Net" equals
// "NET", but "Ä" differs from "ä".
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Empty text gives no lines at all, and a final "\n" does not add an empty last line.
std::vector<Line> SplitLines(const std::string& t) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < t.size()) {
        size_t nl = t.find('\n', pos);
        size_t next = nl == std::string::npos ? t.size() : nl + 1;
        size_t end = nl == std::string::npos ? t.size() : nl;
        if (end > pos && t[end - 1] == '\r') --end;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

// A parsed view of a file: where the first matching section starts and ends
// and where the first matching key line is.
struct Lookup {
    bool sectionFound = false;
    // WriteString inserts a new key right after this line, so comment lines at the section's end
    // count as its last line and the key goes after them.
    size_t lastSectionLine = 0;  // index of the header or the last non-blank line in it
    bool keyFound = false;
    size_t keyLine = 0;
    size_t valueBegin = 0;  // byte offset of the value in the text
};

// The name runs from '[' to the first ']' or, when this line has none, to the line end, and is
// then trimmed: "  [ Net ] x" gives "Net", and "[Net" also gives "Net".
bool HeaderName(const std::string& t, const Line& l, std::string& name) {
    size_t b = l.begin;
    while (b < l.end && IsBlank(t[b])) ++b;
    if (b >= l.end || t[b] != '[') return false;
    const size_t close = t.find(']', b + 1);
    const size_t e = (close == std::string::npos || close > l.end) ? l.end : close;
    name = Trim(t.substr(b + 1, e - b - 1));
    return true;
}

// A header that follows the matching section ends the scan, so a repeated section further down is
// never seen. The first matching key wins, but the scan goes on to move lastSectionLine to the
// section's last non-blank line. An empty key looks for the section only.
Lookup Find(const std::string& t, const std::vector<Line>& lines, const std::string& section,
            const std::string& key) {
    Lookup r;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        std::string name;
        if (HeaderName(t, l, name)) {
            if (inSection) break;  // only the first matching section counts
            if (EqualNoCase(name, section)) {
                inSection = true;
                r.sectionFound = true;
                r.lastSectionLine = i;
            }
            continue;
        }
        if (!inSection) continue;
        const std::string content = t.substr(l.begin, l.end - l.begin);
        if (Trim(content).empty()) continue;
        r.lastSectionLine = i;
        if (r.keyFound || key.empty()) continue;
        const size_t eq = content.find('=');
        if (eq == std::string::npos) continue;
        const std::string k = Trim(content.substr(0, eq));
        // Only a line with '=' gets here, so this skips commented-out assignments such as "; k=1".
        if (!k.empty() && k[0] == ';') continue;
        if (EqualNoCase(k, key)) {
            r.keyFound = true;
            r.keyLine = i;
            // Blanks after '=' are skipped but trailing blanks stay in the value: "k =  v " gives
            // "v ".
            size_t v = l.begin + eq + 1;
            while (v < l.end && IsBlank(t[v])) ++v;
            r.valueBegin = v;
        }
    }
    return r;
}

// Reads at most MAX_FILE_BYTES; resizing to gcount() keeps only the bytes actually read. A file
// that cannot be opened gives false, which WriteString treats as empty text.
bool ReadBytes(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || !in) return false;
    bytes.assign(std::min<size_t>(static_cast<size_t>(size), CIniFile::MAX_FILE_BYTES), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return !in.bad();
}

// Bytes pair up little-endian from 'from'. An odd last byte has no partner and is dropped.
std::string Utf16LeToUtf8(const std::string& bytes, size_t from) {
    std::u16string w;
    w.reserve((bytes.size() - from) / 2);
    for (size_t i = from; i + 1 < bytes.size(); i += 2) {
        w += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return Tool::ToUtf8(w);
}

// The FF FE mark always leads, so ReadText recognises the written file as UTF-16 again.
std::string Utf8ToUtf16Le(const std::string& text) {
    const std::u16string w = Tool::ToWide(text);
    std::string out("\xFF\xFE", 2);
    out.reserve(2 + w.size() * 2);
    for (char16_t c : w) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// The temporary file sits beside the target, so rename swaps it in within one directory and a
// reader sees either the old file or the new one. The write loop continues after partial writes.
// An existing file's permission bits are carried over; a new file gets 0644. On any failure the
// temporary file is removed and the original is left as it was.
bool WriteAtomically(const std::string& path, const std::string& bytes) {
    struct stat st {};
    const bool existed = stat(path.c_str(), &st) == 0;
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    (void)fchmod(fd, existed ? (st.st_mode & 07777) : 0644);
    close(fd);
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Values stop at an embedded zero byte, as the system reader's did.
std::string CutAtNul(std::string s) {
    const size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
    return s;
}

// The getters share this lookup. False for an unreadable file or a missing key lets them use their
// default. The value runs from valueBegin to the end of the key's line.
bool FindValue(const std::string& section, const std::string& key, const std::string& path,
               std::string& value) {
    std::string text;
    if (!CIniFile::ReadText(path, text)) return false;
    const auto lines = SplitLines(text);
    const Lookup r = Find(text, lines, section, key);
    if (!r.keyFound) return false;
    const Line& l = lines[r.keyLine];
    value = CutAtNul(text.substr(r.valueBegin, l.end - r.valueBegin));
    return true;
}

}  // namespace

// isUtf16 may be null.
bool CIniFile::ReadText(const std::string& path, std::string& utf8, bool* isUtf16) {
    std::string bytes;
    if (!ReadBytes(path, bytes)) return false;
    const bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                       static_cast<unsigned char>(bytes[1]) == 0xFE;
    if (isUtf16 != nullptr) *isUtf16 = utf16;
    if (utf16) {
        utf8 = Utf16LeToUtf8(bytes, 2);
    } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        utf8 = bytes.substr(3);
    } else {
        utf8 = std::move(bytes);
    }
    return true;
}

// bufChars counts bytes including a terminator, so at most bufChars-1 bytes come back, and zero
// gives "". The cut backs off over UTF-8 continuation bytes: with bufChars 4 and "ab€" (a b E2 82
// AC), cut starts at 3, which is 0x82, moves to 2, and the result is "ab".
std::string CIniFile::GetString(const std::string& section, const std::string& key,
                                const std::string& def, const std::string& path, size_t bufChars) {
    if (bufChars == 0) return {};
    std::string value;
    if (!FindValue(section, key, path, value)) value = CutAtNul(def);
    if (value.size() > bufChars - 1) {
        size_t cut = bufChars - 1;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
        value.resize(cut);
    }
    return value;
}

// bufChars counts UTF-16 units including a terminator. A high surrogate left at the cut is
// dropped: bufChars 3 and "a" plus a surrogate pair keep only "a".
std::u16string CIniFile::GetStringW(const std::string& section, const std::string& key,
                                    const std::u16string& def, const std::string& path,
                                    size_t bufChars) {
    if (bufChars == 0) return {};
    std::string value;
    std::u16string w = FindValue(section, key, path, value) ? Tool::ToWide(value) : def;
    if (w.size() > bufChars - 1) {
        size_t cut = bufChars - 1;
        if (cut > 0 && w[cut - 1] >= 0xD800 && w[cut - 1] <= 0xDBFF) --cut;
        w.resize(cut);
    }
    return w;
}

// strtol takes the leading digits: "42px" gives 42, while "abc" or an empty value gives 0 rather
// than def. Results are clamped to the 32-bit range.
int CIniFile::GetInt(const std::string& section, const std::string& key, int def,
                     const std::string& path) {
    std::string value;
    if (!FindValue(section, key, path, value)) return def;
    const char* p = value.c_str();
    while (IsBlank(*p)) ++p;
    long v = std::strtol(p, nullptr, 10);
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<int>(v);
}

// Returns each non-blank, non-comment line of the first matching section, leading blanks removed
// and trailing blanks kept. Every entry costs its length plus one out of maxChars-1: with maxChars
// 10, "abc" uses 4 and "defg" reaches 9, and any further line stops the list.
std::vector<std::u16string> CIniFile::GetSectionW(const std::string& section,
                                                  const std::string& path, size_t maxChars) {
    std::vector<std::u16string> out;
    std::string text;
    if (maxChars < 2 || !ReadText(path, text)) return out;
    const auto lines = SplitLines(text);
    bool inSection = false;
    size_t used = 0;
    for (const Line& l : lines) {
        std::string name;
        if (HeaderName(text, l, name)) {
            if (inSection) break;
            inSection = EqualNoCase(name, section);
            continue;
        }
        if (!inSection) continue;
        std::string content = CutAtNul(text.substr(l.begin, l.end - l.begin));
        size_t b = 0;
        while (b < content.size() && IsBlank(content[b])) ++b;
        content.erase(0, b);
        if (Trim(content).empty() || content[0] == ';') continue;
        std::u16string w = Tool::ToWide(content);
        if (used + w.size() + 1 > maxChars - 1) break;
        used += w.size() + 1;
        out.push_back(std::move(w));
    }
    return out;
}

// Section and key are checked because '=' in a key or ']' in a section name would be read back
// differently by Find and HeaderName.
bool CIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value, const std::string& path) {
    // A line break or a zero byte would let a value add lines of its own.
    const auto unsafe = [](const std::string& s) {
        return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
    };
    if (section.empty() || Trim(key).empty() || unsafe(section) || unsafe(key) || unsafe(value) ||
        key.find('=') != std::string::npos || section.find(']') != std::string::npos) {
        return false;
    }

    std::string bytes;
    std::string text;
    std::string bom;
    bool utf16 = false;
    // A file that cannot be read counts as empty, so a new file is written as plain UTF-8 without
    // a mark.
    if (ReadBytes(path, bytes)) {
        utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                static_cast<unsigned char>(bytes[1]) == 0xFE;
        if (utf16) {
            text = Utf16LeToUtf8(bytes, 2);
        } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            bom = bytes.substr(0, 3);
            text = bytes.substr(3);
        } else {
            text = bytes;
        }
    }
    // A single "\r\n" anywhere makes every added line end in "\r\n".
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const auto lines = SplitLines(text);
    const Lookup r = Find(text, lines, section, key);

    // Only the value part is replaced, so spacing and key spelling stay: "K = 1" set to 2 becomes
    // "K = 2".
    if (r.keyFound) {
        const Line& l = lines[r.keyLine];
        text.replace(r.valueBegin, l.end - r.valueBegin, value);
    } else if (r.sectionFound) {
        const Line& l = lines[r.lastSectionLine];
        std::string insert = key + "=" + value + eol;
        // When the section's last line ends the file without a line end, a line end is put first
        // so the new key starts its own line.
        if (l.next == l.end) insert = eol + insert;  // the last line had no line end
        text.insert(l.next, insert);
    } else {
        // A missing section is appended at the end, after completing an unfinished last line.
        if (!text.empty() && text.back() != '\n') text += eol;
        text += "[" + section + "]" + eol + key + "=" + value + eol;
    }
    return WriteAtomically(path, utf16 ? Utf8ToUtf16Le(text) : bom + text);
}
