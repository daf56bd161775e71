#include "inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "textconv.h"
#include "zanutil.h"

namespace {

// The line logic works on UTF-8 bytes (reads, UTF-8 files) and on UTF-16
// units (writes to UTF-16 files, so that no unit outside the changed line
// is decoded and encoded again).
template <typename S>
S Lit(const char* ascii) {
    S s;
    for (; *ascii != '\0'; ++ascii) s += static_cast<typename S::value_type>(*ascii);
    return s;
}

template <typename C>
bool IsBlank(C c) {
    return c == C(' ') || c == C('\t');
}

template <typename S>
S Trim(const S& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Sections and keys compare without regard to ASCII case.
template <typename S>
bool EqualNoCase(const S& a, const S& b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](auto c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<decltype(c)>(c - 'A' + 'a') : c;
    };
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct Line {
    size_t begin;  // first unit of the line
    size_t end;    // end of the content, before "\r\n" or "\n"
    size_t next;   // first unit of the next line
};

template <typename S>
std::vector<Line> SplitLines(const S& t) {
    using C = typename S::value_type;
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < t.size()) {
        const size_t nl = t.find(C('\n'), pos);
        const size_t next = nl == S::npos ? t.size() : nl + 1;
        size_t end = nl == S::npos ? t.size() : nl;
        if (end > pos && t[end - 1] == C('\r')) --end;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

// The one rule for a "key=value" line, INI keys and language lines alike:
// the key is the text before the first "=" without the blanks around it;
// the value is the text after that "=" without the blanks that follow the
// "=" (its trailing blanks are kept: "1 " is not "1"). valueBegin is the
// offset of the value in the line.
template <typename S>
bool SplitKeyValue(const S& line, S& key, size_t& valueBegin) {
    using C = typename S::value_type;
    const size_t eq = line.find(C('='));
    if (eq == S::npos) return false;
    key = Trim(line.substr(0, eq));
    valueBegin = eq + 1;
    while (valueBegin < line.size() && IsBlank(line[valueBegin])) ++valueBegin;
    return true;
}

// A parsed view of a file: where the first matching section starts and ends
// and where the first matching key line is.
struct Lookup {
    bool sectionFound = false;
    size_t lastSectionLine = 0;  // index of the header or the last non-blank line in it
    bool keyFound = false;
    size_t keyLine = 0;
    size_t valueBegin = 0;  // offset of the value in the text
};

template <typename S>
bool HeaderName(const S& t, const Line& l, S& name) {
    using C = typename S::value_type;
    size_t b = l.begin;
    while (b < l.end && IsBlank(t[b])) ++b;
    if (b >= l.end || t[b] != C('[')) return false;
    const size_t close = t.find(C(']'), b + 1);
    const size_t e = (close == S::npos || close > l.end) ? l.end : close;
    name = Trim(t.substr(b + 1, e - b - 1));
    return true;
}

template <typename S>
Lookup Find(const S& t, const std::vector<Line>& lines, const S& section, const S& key) {
    using C = typename S::value_type;
    Lookup r;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        S name;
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
        const S content = t.substr(l.begin, l.end - l.begin);
        if (Trim(content).empty()) continue;
        r.lastSectionLine = i;
        if (r.keyFound || key.empty()) continue;
        S k;
        size_t value = 0;
        if (!SplitKeyValue(content, k, value)) continue;
        if (!k.empty() && k[0] == C(';')) continue;
        if (EqualNoCase(k, key)) {
            r.keyFound = true;
            r.keyLine = i;
            r.valueBegin = l.begin + value;
        }
    }
    return r;
}

// Changes or adds one "key=value" line and leaves every other unit alone.
template <typename S>
void SetValue(S& text, const S& section, const S& key, const S& value) {
    const S crlf = Lit<S>("\r\n");
    const S eol = text.find(crlf) != S::npos ? crlf : Lit<S>("\n");
    const auto lines = SplitLines(text);
    const Lookup r = Find(text, lines, section, key);
    const S line = key + Lit<S>("=") + value + eol;
    if (r.keyFound) {
        const Line& l = lines[r.keyLine];
        text.replace(r.valueBegin, l.end - r.valueBegin, value);
    } else if (r.sectionFound) {
        const Line& l = lines[r.lastSectionLine];
        // The last line had no line end: it gets one before the new line.
        text.insert(l.next, l.next == l.end ? eol + line : line);
    } else {
        if (!text.empty() && text.back() != '\n') text += eol;
        text += Lit<S>("[") + section + Lit<S>("]") + eol + line;
    }
}

enum class ReadResult { OK, MISSING, TOO_BIG, FAILED };

// The file's bytes, at most limit of them (TOO_BIG when it holds more and
// cut is false). Only a regular file is read, and a FIFO never blocks.
ReadResult ReadBytes(const std::string& path, std::string& bytes, size_t limit, bool cut) {
    switch (ZanReadRegularFile(path.c_str(), bytes, limit, cut)) {
        case ZAN_OK:
            return ReadResult::OK;
        case ZAN_ERR_NOFILE:
            return ReadResult::MISSING;
        case ZAN_ERR_RANGE:
            return ReadResult::TOO_BIG;
        default:
            return ReadResult::FAILED;
    }
}

bool IsUtf16(const std::string& bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xFE;
}

// UTF-16LE units after the byte-order mark; a last odd byte is not a unit.
std::u16string Utf16Units(const std::string& bytes) {
    std::u16string w;
    w.reserve((bytes.size() - 2) / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        w += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return w;
}

std::string Utf16Bytes(const std::u16string& w) {
    std::string out;
    out.reserve(w.size() * 2);
    for (char16_t c : w) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// The file a write lands in: the path itself, or the final target when the
// path is a symbolic link (relative targets count from the link's folder).
// Empty for a loop of links.
std::string WriteTarget(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) return path;
        target.resize(static_cast<size_t>(n));
        if (target[0] != '/') {
            const size_t slash = path.rfind('/');
            target =
                (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = std::move(target);
    }
    return {};
}

// Writes beside the file and renames over it, so a reader sees the old or
// the new file, never a part.
bool WriteAtomically(const std::string& path, const std::string& bytes) {
    struct stat st {};
    const bool existed = stat(path.c_str(), &st) == 0;
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && fchmod(fd, existed ? (st.st_mode & 07777) : 0644) == 0;
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Values stop at an embedded zero byte, as the system reader's did.
template <typename S>
S CutAtNul(S s) {
    const size_t z = s.find(typename S::value_type(0));
    if (z != S::npos) s.resize(z);
    return s;
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

bool CIniFile::ReadText(const std::string& path, std::string& utf8, bool* isUtf16) {
    std::string bytes;
    if (ReadBytes(path, bytes, MAX_FILE_BYTES, true) != ReadResult::OK) return false;
    const bool utf16 = IsUtf16(bytes);
    if (isUtf16 != nullptr) *isUtf16 = utf16;
    if (utf16) {
        utf8 = TextConv::ToUtf8(Utf16Units(bytes));
    } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        utf8 = bytes.substr(3);
    } else {
        utf8 = std::move(bytes);
    }
    return true;
}

bool CIniFile::SplitEntry(const std::u16string& line, std::u16string& key, std::u16string& value) {
    size_t valueBegin = 0;
    if (!SplitKeyValue(line, key, valueBegin)) return false;
    value = line.substr(valueBegin);
    return true;
}

std::string CIniFile::GetString(const std::string& section, const std::string& key,
                                const std::string& def, const std::string& path, size_t bufChars) {
    return CIniSnapshot(path).GetString(section, key, def, bufChars);
}

std::u16string CIniFile::GetStringW(const std::string& section, const std::string& key,
                                    const std::u16string& def, const std::string& path,
                                    size_t bufChars) {
    return CIniSnapshot(path).GetStringW(section, key, def, bufChars);
}

int CIniFile::GetInt(const std::string& section, const std::string& key, int def,
                     const std::string& path) {
    return CIniSnapshot(path).GetInt(section, key, def);
}

CIniSnapshot::CIniSnapshot(const std::string& path) {
    std::string text;
    if (!CIniFile::ReadText(path, text)) return;
    // Only the first section of a name counts, and in it the first line of
    // a key (lines whose key starts with ";" are comments).
    std::map<std::string, std::string>* current = nullptr;
    for (const Line& l : SplitLines(text)) {
        std::string name;
        if (HeaderName(text, l, name)) {
            auto [it, fresh] = m_sections.try_emplace(LowerAscii(name));
            current = fresh ? &it->second : nullptr;
            continue;
        }
        if (current == nullptr) continue;
        const std::string content = text.substr(l.begin, l.end - l.begin);
        std::string k;
        size_t value = 0;
        if (!SplitKeyValue(content, k, value) || k.empty() || k[0] == ';') continue;
        current->try_emplace(LowerAscii(k), CutAtNul(content.substr(value)));
    }
}

bool CIniSnapshot::Find(const std::string& section, const std::string& key,
                        std::string& value) const {
    const auto s = m_sections.find(LowerAscii(section));
    if (s == m_sections.end() || key.empty()) return false;
    const auto k = s->second.find(LowerAscii(key));
    if (k == s->second.end()) return false;
    value = k->second;
    return true;
}

std::string CIniSnapshot::GetString(const std::string& section, const std::string& key,
                                    const std::string& def, size_t bufChars) const {
    if (bufChars == 0) return {};
    std::string value;
    if (!Find(section, key, value)) value = CutAtNul(def);
    ZanUtf8Cut(value, bufChars - 1);
    return value;
}

std::u16string CIniSnapshot::GetStringW(const std::string& section, const std::string& key,
                                        const std::u16string& def, size_t bufChars) const {
    if (bufChars == 0) return {};
    std::string value;
    std::u16string w = Find(section, key, value) ? TextConv::ToWide(value) : def;
    if (w.size() > bufChars - 1) {
        size_t cut = bufChars - 1;
        if (cut > 0 && w[cut - 1] >= 0xD800 && w[cut - 1] <= 0xDBFF) --cut;
        w.resize(cut);
    }
    return w;
}

int CIniSnapshot::GetInt(const std::string& section, const std::string& key, int def) const {
    std::string value;
    if (!Find(section, key, value)) return def;
    const char* p = value.c_str();
    while (IsBlank(*p)) ++p;
    if (*p == '\0') return def;  // an empty value is no number either
    return ZanStrToInt32(p);
}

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
        std::u16string w = TextConv::ToWide(content);
        if (used + w.size() + 1 > maxChars - 1) break;
        used += w.size() + 1;
        out.push_back(std::move(w));
    }
    return out;
}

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

    const std::string target = WriteTarget(path);
    if (target.empty()) return false;
    std::string bytes;
    switch (ReadBytes(target, bytes, MAX_WRITE_BYTES, false)) {
        case ReadResult::OK:
            break;
        case ReadResult::MISSING:
            bytes.clear();  // the write creates the file
            break;
        case ReadResult::TOO_BIG:
        case ReadResult::FAILED:
            return false;  // never replace what could not be read whole
    }

    if (IsUtf16(bytes)) {
        std::u16string text = Utf16Units(bytes);
        SetValue(text, TextConv::ToWide(section), TextConv::ToWide(key), TextConv::ToWide(value));
        // A last odd byte stays the last byte.
        const std::string odd = bytes.size() % 2 != 0 ? bytes.substr(bytes.size() - 1) : "";
        return WriteAtomically(target, bytes.substr(0, 2) + Utf16Bytes(text) + odd);
    }
    const size_t bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::string text = bytes.substr(bom);
    SetValue(text, section, key, value);
    return WriteAtomically(target, bytes.substr(0, bom) + text);
}
