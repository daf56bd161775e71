// The checks of the batch page's sub-dialogs (password, ports, configuration
// import and default settings, upgrade, reboot) without the toolkit: which
// box a button shows, whether it sends its operation, the typing rules and
// the default ports. The wx sub-dialogs only carry the answers out.
//
// Threads: user-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "batchrun.h"
#include "tool.h"

// The box a button leads to. key null: nothing to show. confirm: OK and
// Cancel, and only OK sends the operation; otherwise the button stops at
// the box.
struct tag_FormStep {
    const char* key = nullptr;
    int icon = 0;
    bool confirm = false;
    // Keys compare by their text: the same literal may live at two addresses.
    bool operator==(const tag_FormStep& o) const {
        return icon == o.icon && confirm == o.confirm &&
               (key == o.key || (key != nullptr && o.key != nullptr && strcmp(key, o.key) == 0));
    }
};

constexpr int FORM_ICON_ERROR = 16;
constexpr int FORM_ICON_QUESTION = 32;
constexpr int FORM_ICON_WARNING = 48;
constexpr int FORM_ICON_INFO = 64;

// ---- password dialog ----
constexpr size_t PASSWORD_BOX_MAX = 64;
// A change of one of the three boxes. Gives false with refused holding the
// refused character (the box is then emptied after the message
// "msg.Contain_Illegal_Char"); true otherwise, the text cut to 64 bytes
// when it was longer (cut tells whether the box must be rewritten).
bool CheckPasswordBox(std::u16string& text, std::u16string& refused, bool& cut);
// Apply: mismatch, empty new password, busy, then the confirmation.
tag_FormStep PasswordApplyStep(const std::string& fresh, const std::string& confirm, bool busy);

// ---- port dialog ----
struct tag_DefaultPorts {
    uint16_t http = 80;
    uint16_t tcp = 34567;
    uint16_t rtsp = 554;
};
// DEFAULT_CFG Http_port, Tcp_port and Rtsp_port of the configuration file;
// a missing, empty, non-numeric, negative or too large value keeps the
// built-in default.
tag_DefaultPorts ReadDefaultPorts(const std::string& configIni);
// The three boxes as the apply button reads them (leading digits, none: 0).
PortSettings PortsFromBoxes(const std::u16string& http, const std::u16string& tcp,
                            const std::u16string& rtsp);
tag_FormStep PortApplyStep(const PortSettings& ports, bool busy);

// ---- configuration import and default settings ----
tag_FormStep ImportApplyStep(const std::string& path, bool busy);
tag_FormStep DefaultApplyStep(int checkedDevices, bool busy);

// ---- upgrade and reboot ----
tag_FormStep UpgradeApplyStep(const std::string& path, bool busy);
tag_FormStep RebootApplyStep(bool busy);
// The upgrade file dialog's filter: packages, then bin files, then all.
std::u16string UpgradeFileFilter();

// The folder a file dialog opens in for the path in its box: the text
// before the last "/" when that stands after the first character; else
// empty (the dialog's own choice).
std::u16string BrowseFolderOf(const std::u16string& path);
