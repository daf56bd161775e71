#include "devlogin.h"

#include <cstring>

#include "language.h"
#include "skinlook.h"
#include "sondel.h"
#include "tool.h"

LoginSdk LoginSdk::Real() {
    LoginSdk sdk;
    sdk.login = [](const char* ip, int port, const char* user, const char* password,
                   int* error) -> long {
        unsigned char info[SONDEL_DEVINFO_SIZE];
        std::memset(info, 0, sizeof info);
        return SondelLogin(ip, port, user, password, info, error, 0, nullptr);
    };
    sdk.check = [](long handle, unsigned* reason) {
        const int state = SondelSessionCheck(handle);
        if (reason != nullptr) *reason = static_cast<unsigned>(SondelGetLastError());
        return state;
    };
    sdk.logout = [](long handle) { return SondelLogout(handle); };
    return sdk;
}

namespace {

long CallLogin(const LoginSdk& sdk, const DeviceRecord& rec, const std::string& user,
               const std::string& password, unsigned* error) {
    int code = 0;
    const long handle = sdk.login ? sdk.login(rec.m_strIp.c_str(), rec.m_nTcpPort, user.c_str(),
                                              password.c_str(), &code)
                                  : 0;
    if (error != nullptr) *error = static_cast<unsigned>(code);
    return handle;
}

void MarkLoggedIn(DeviceRecord& rec, long handle, const std::string& user,
                  const std::string& password) {
    rec.m_hLogin = handle;
    rec.m_bLoggedIn = 1;
    rec.m_strUser = user;
    rec.m_strPassword = password;
}

enum class KeptLogin { NONE, LOST, HOLDS, UNREACHABLE };

// Where the record's kept login stands. One the SDK lost (the device
// refused its renewal) is forgotten here, so it is asked for again instead
// of failing every command that follows; one whose device cannot be
// reached now is kept: a password would not bring the device back. reason
// then says why, as a new login's error would.
KeptLogin CheckKeptLogin(DeviceRecord& rec, const LoginSdk& sdk, unsigned& reason) {
    if (rec.m_bLoggedIn != 1) return KeptLogin::NONE;
    reason = 0;
    const int state = sdk.check ? sdk.check(rec.m_hLogin, &reason) : 1;
    if (state == 1) return KeptLogin::HOLDS;
    if (state == SONDEL_SESSION_UNREACHABLE) {
        // A check that gave no reason could not reach the device.
        if (reason == 0) reason = SONDEL_LOGIN_CONNECT;
        return KeptLogin::UNREACHABLE;
    }
    if (sdk.logout && rec.m_hLogin != 0) sdk.logout(rec.m_hLogin);
    rec.m_bLoggedIn = 0;
    rec.m_hLogin = 0;
    return KeptLogin::LOST;
}

int Unreachable(unsigned* error, unsigned reason) {
    if (error != nullptr) *error = reason;
    return LOGIN_UNREACHABLE;
}

}  // namespace

int LoginRecord(DeviceRecord* rec, unsigned* error, ILoginAsker& asker, const LoginSdk& sdk,
                const std::function<bool()>& stillApplies) {
    if (rec == nullptr) return LOGIN_REFUSED;
    unsigned reason = 0;
    const KeptLogin kept = CheckKeptLogin(*rec, sdk, reason);
    switch (kept) {
        case KeptLogin::HOLDS:
            if (error != nullptr) *error = LOGIN_ALREADY;
            return LOGIN_DONE;
        case KeptLogin::UNREACHABLE:
            return Unreachable(error, reason);
        case KeptLogin::NONE:
        case KeptLogin::LOST:
            break;
    }
    tag_LoginRequest request;
    // The box that opens again for a login the device ended says why.
    if (kept == KeptLogin::LOST) request.reason = LostLoginText(reason);
    request.showIp = true;
    request.ip = Tool::ToWide(rec->m_strIp);
    request.caption = CLanguage::GetText("msg.Login");
    std::string user = "admin", password;
    if (!asker.Ask(request, user, password)) return LOGIN_CANCELLED;
    // The dialog let a search run: rec may point at a freed record.
    if (stillApplies && !stillApplies()) return LOGIN_OUTDATED;
    const long handle = CallLogin(sdk, *rec, user, password, error);
    if (handle == 0) return LOGIN_REFUSED;
    MarkLoggedIn(*rec, handle, user, password);
    return LOGIN_DONE;
}

int LoginBatchRecord(bool* ask, DeviceRecord* rec, unsigned* error, std::string* user,
                     std::string* password, ILoginAsker& asker, const LoginSdk& sdk,
                     const std::function<void(const std::string&, int)>& onLoginState,
                     const std::u16string& detail) {
    if (rec == nullptr || ask == nullptr || user == nullptr || password == nullptr) {
        return LOGIN_REFUSED;
    }
    std::u16string lost;
    if (rec->m_bLoggedIn == 1) {
        unsigned reason = 0;
        switch (CheckKeptLogin(*rec, sdk, reason)) {
            case KeptLogin::HOLDS:
                return LOGIN_DONE;
            case KeptLogin::UNREACHABLE:
                return Unreachable(error, reason);
            case KeptLogin::LOST:
                lost = LostLoginText(reason);
                if (onLoginState) onLoginState(rec->m_strMac, 0);
                break;
            case KeptLogin::NONE:
                break;
        }
    }
    if (*ask) {
        // Cleared before the dialog: a cancelled batch never asks again.
        *ask = false;
        tag_LoginRequest request;
        request.reason = lost;
        request.caption = CLanguage::GetText("msg.Login_first");
        request.detail = detail;
        std::string typedUser = "admin", typedPassword;
        if (!asker.Ask(request, typedUser, typedPassword)) return LOGIN_CANCELLED;
        *user = typedUser;
        *password = typedPassword;
    }
    const long handle = CallLogin(sdk, *rec, *user, *password, error);
    if (handle == 0) return LOGIN_REFUSED;
    MarkLoggedIn(*rec, handle, *user, *password);
    if (onLoginState) onLoginState(rec->m_strMac, 1);
    return LOGIN_DONE;
}

const char* DeviceStateKey(unsigned error, const char* otherwise) {
    switch (error) {
        // A device that could not be reached, lost its connection or its
        // wait refused no password: "Login failed" would read as a wrong one.
        case SONDEL_LOGIN_CONNECT:
            return "info.login_con_lost";
        case SONDEL_LOGIN_TIMEOUT:
            return "info.login_timeout";
        // No password was sent: retyping one cannot help, an update can.
        case SONDEL_LOGIN_VERSION:
            return "info.login_version";
        // A locked account is no wrong password: typing it again helps
        // nobody until the lock ends.
        case SONDEL_LOGIN_LOCKED:
            return "info.login_user_lock";
        case SONDEL_LOGIN_WRONG_PASSWORD:
            return "info.login_password_err";
        case SONDEL_LOGIN_NO_USER:
            return "info.login_user_no_exist";
        case SONDEL_LOGIN_BLACKLIST:
            return "info.login_user_blacklist";
        case SONDEL_LOGIN_BUSY:
            return "info.login_sys_busy";
        case SONDEL_LOGIN_REPEAT:
            return "info.login_repeat";
        default:
            return otherwise;
    }
}

const char* CommandResultKey(int result, unsigned error) {
    return result == 1 ? "info.operate_success" : DeviceStateKey(error, "info.operate_fail");
}

std::u16string LoginResultText(int result, unsigned error) {
    if (result == LOGIN_REFUSED || result == LOGIN_UNREACHABLE)
        return CLanguage::GetText(DeviceStateKey(error, "info.Login_fail"));
    if (result == LOGIN_OUTDATED) return CLanguage::GetText("info.login_list_changed");
    return {};
}

std::u16string LostLoginText(unsigned error) {
    return FormatText(CLanguage::GetText("info.login_lost_s"),
                      {CLanguage::GetText(DeviceStateKey(error, "K0008_OtherErrors"))});
}

int CDeviceLogin::LoginDevice(bool* ask, DeviceRecord** record, unsigned* error, std::string* user,
                              std::string* password) {
    return LoginBatchRecord(
        ask, record != nullptr ? *record : nullptr, error, user, password, m_asker, m_sdk,
        [this](const std::string& mac, int state) { SetLoginState(mac, state); }, m_purpose);
}

int CDeviceLogin::SetLoginState(std::string mac, int state) {
    return m_setState ? m_setState(mac, state) : -1;
}
