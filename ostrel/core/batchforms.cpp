/*
 * Decides, without the toolkit, what each batch sub-dialog button leads to, and reads the typed
 * and configured values those decisions use. Every apply step checks the input first, then whether
 * a run is busy, and only then returns a confirmation box, so the first failing check picks the
 * box. The password check tests each character on its own, then limits the whole text by its UTF-8
 * byte length. Port boxes and configured ports read only their leading digits.
 */
#include "batchforms.h"

#include <cstdlib>

#include "inifile.h"

namespace {

tag_FormStep Box(const char* key, int icon, bool confirm = false) {
    return tag_FormStep{key, icon, confirm};
}

// The leading decimal number of a setting, as "%d" reads it; false when
// the text holds none.
bool LeadingNumber(const std::string& text, long long& out) {
    const char* p = text.c_str();
    char* end = nullptr;
    out = strtoll(p, &end, 10);
    // The end pointer stays at the start when no digits were read ("" or "abc"). "8080x" still
    // gives 8080. Leading blanks and a sign are accepted.
    return end != p;
}

uint16_t DefaultPort(const std::string& configIni, const char* key, uint16_t builtIn) {
    const std::string text = CIniFile::GetString("DEFAULT_CFG", key, "", configIni, 512);
    long long n = 0;
    // A value that overflows long long comes back clamped and fails the range check here, as "-1"
    // and "70000" do, so the built-in port is kept.
    if (!LeadingNumber(text, n) || n < 0 || n > 65535) return builtIn;
    return static_cast<uint16_t>(n);
}

int32_t BoxNumber(const std::u16string& text) {
    // Leading digits only: "12ab" is 12, "ab" and "" are 0.
    int64_t n = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        // Capping at INT32_MAX keeps n * 10 within int64_t, so "99999999999" gives 2147483647
        // instead of overflowing.
        n = std::min<int64_t>(n * 10 + (c - u'0'), INT32_MAX);
    }
    return static_cast<int32_t>(n);
}

}  // namespace

bool CheckPasswordBox(std::u16string& text, std::u16string& refused, bool& cut) {
    cut = false;
    refused.clear();
    if (text.empty()) return true;
    // The message names the whole refused character, not its first byte.
    for (size_t i = 0; i < text.size();) {
        // A high surrogate followed by a low one forms one character and is checked as a pair; any
        // other code unit is checked alone.
        const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] < 0xDC00 &&
                          text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        const std::u16string one = text.substr(i, pair ? 2 : 1);
        std::string bytes = Tool::ToUtf8(one);
        // An empty conversion refuses the character as well.
        if (bytes.empty() || !Tool::CheckLegalChars(bytes)) {
            refused = one;
            return false;
        }
        i += one.size();
    }
    const std::string utf8 = Tool::ToUtf8(text);
    // The limit counts UTF-8 bytes, not characters: 30 three-byte characters make 90 bytes and are
    // cut.
    if (utf8.size() > PASSWORD_BOX_MAX) {
        text = Tool::ToWide(utf8.substr(0, PASSWORD_BOX_MAX));
        cut = true;
    }
    return true;
}

tag_FormStep PasswordApplyStep(const std::string& fresh, const std::string& confirm, bool busy) {
    if (fresh != confirm) return Box("info.two_pas_inconsistent", FORM_ICON_WARNING);
    if (fresh.empty()) return Box("info.new_password_empty", FORM_ICON_WARNING);
    if (busy) return Box("info.Configuring_wait", FORM_ICON_INFO);
    return Box("msg.Ensure_modify_password", FORM_ICON_QUESTION, true);
}

tag_DefaultPorts ReadDefaultPorts(const std::string& configIni) {
    tag_DefaultPorts p;
    // Each field's initial value is passed as the fallback, so a bad setting keeps that built-in
    // port.
    p.http = DefaultPort(configIni, "Http_port", p.http);
    p.tcp = DefaultPort(configIni, "Tcp_port", p.tcp);
    p.rtsp = DefaultPort(configIni, "Rtsp_port", p.rtsp);
    return p;
}

PortSettings PortsFromBoxes(const std::u16string& http, const std::u16string& tcp,
                            const std::u16string& rtsp) {
    PortSettings p;
    p.httpPort = BoxNumber(http);
    p.tcpPort = BoxNumber(tcp);
    // Only the RTSP value is cut to 16 bits (70000 becomes 4464); the HTTP and TCP values keep the
    // full number.
    p.rtspPort = static_cast<uint16_t>(BoxNumber(rtsp));
    return p;
}

tag_FormStep PortApplyStep(const PortSettings& p, bool busy) {
    // Only duplicates are caught here; zero or out-of-range ports are left to the run's start
    // check.
    if (p.httpPort == p.tcpPort || p.httpPort == p.rtspPort || p.tcpPort == p.rtspPort)
        return Box("info.Port_set_error_same", FORM_ICON_WARNING);
    if (busy) return Box("info.Configuring_wait", FORM_ICON_INFO);
    return Box("msg.Ensure_modify_port", FORM_ICON_QUESTION, true);
}

tag_FormStep ImportApplyStep(const std::string& path, bool busy) {
    if (path.empty()) return Box("info.select_updata_config_file", FORM_ICON_WARNING);
    if (busy) return Box("info.Configuring_wait", FORM_ICON_INFO);
    return Box("msg.Ensure_updata_config", FORM_ICON_QUESTION, true);
}

tag_FormStep DefaultApplyStep(int checkedDevices, bool busy) {
    if (checkedDevices <= 0) return Box("msg.Sel_dev_first", FORM_ICON_INFO);
    if (busy) return Box("info.Configuring_wait", FORM_ICON_INFO);
    return Box("msg.Ensure_default_setting", FORM_ICON_QUESTION, true);
}

tag_FormStep UpgradeApplyStep(const std::string& path, bool busy) {
    if (path.empty()) return Box("info.select_upgrade_file", FORM_ICON_INFO);
    if (busy) return Box("info.Configuring_wait", FORM_ICON_INFO);
    return Box("msg.Ensure_upgrade", FORM_ICON_QUESTION, true);
}

tag_FormStep RebootApplyStep(bool busy) {
    if (busy) return Box("info.Configuring_wait", FORM_ICON_INFO);
    return Box("msg.Ensure_reboot", FORM_ICON_QUESTION, true);
}

std::u16string UpgradeFileFilter() {
    const std::u16string ext = u"upf";
    // This gives "upf Files (*.upf)|*.upf|bin Files (*.bin)|*.bin|All Files (*.*)|*.*|".
    return ext + u" Files (*." + ext + u")|*." + ext + u"|" +
           u"bin Files (*.bin)|*.bin|All Files (*.*)|*.*|";
}

std::u16string BrowseFolderOf(const std::u16string& path) {
    const size_t slash = path.rfind(u'/');
    // A path whose only slash is its first character ("/file") gives an empty folder, the same as
    // a path with no slash.
    if (slash == std::u16string::npos || slash == 0) return {};
    return path.substr(0, slash);
}
