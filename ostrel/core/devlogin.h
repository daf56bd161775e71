// Logging in to one device, without the toolkit: the single-device login of
// the device list (credentials asked each time, with the device's IP shown)
// and the batch login (credentials asked once per batch and reused), and the
// text of a failed login. The credentials dialog and the list's login-state
// column are reached through the interfaces below, so the batch operations
// and the tests drive the same code as the page.
//
// Threads: the login functions run on the caller's thread (the
// user-interface thread or a batch worker); they write the record, which
// the caller's command or batch holds meanwhile. An ILoginAsker must be
// callable from any thread (the page's runs its dialog on the
// user-interface thread while the caller waits).
#pragma once

#include <functional>
#include <string>

#include "devicerecord.h"

// Results of the login functions.
constexpr int LOGIN_DONE = 1;
constexpr int LOGIN_REFUSED = -1;
constexpr int LOGIN_CANCELLED = -2;
// A kept login whose device cannot be reached now (the error says why, as
// for a new login: SONDEL_LOGIN_CONNECT, SONDEL_LOGIN_TIMEOUT, ...): nothing
// is asked, the login is kept, and a later command renews it once the
// device is back.
constexpr int LOGIN_UNREACHABLE = -3;
// The device list was refilled while the credentials were asked for: the
// record asked about may be gone, so nothing was sent and the user logs in
// again on the new list.
constexpr int LOGIN_OUTDATED = -4;
// The error code of a single-device login on a device already logged in.
constexpr unsigned LOGIN_ALREADY = 0xFFFFFFF6;  // -10

// What the credentials dialog is asked to show.
struct tag_LoginRequest {
    bool showIp = false;     // single-device login: the device's IP, read-only
    std::u16string ip;       // shown when showIp is set
    std::u16string caption;  // the dialog's caption
    std::u16string detail;   // batch login: what the credentials are for
    std::u16string reason;   // why it is asked again (LostLoginText), or empty
};

class ILoginAsker {
public:
    virtual ~ILoginAsker() = default;
    // Shows the dialog; true (OK) with the typed user and password (UTF-8),
    // false when cancelled (user and password untouched then).
    virtual bool Ask(const tag_LoginRequest& request, std::string& user, std::string& password) = 0;
};

// The device SDK's login as the functions call it; tests may put their own in.
// check (SondelSessionCheck) tells whether a kept login still holds; a
// login the SDK lost (the device refused its renewal) is forgotten and its
// handle freed with logout; one whose device cannot be reached now is kept,
// and check's reason then holds the SDK's code of why (SondelGetLastError).
// Without check every kept login holds.
struct LoginSdk {
    std::function<long(const char* ip, int port, const char* user, const char* password,
                       int* error)>
        login;
    std::function<int(long handle, unsigned* reason)> check;
    std::function<int(long handle)> logout;
    static LoginSdk Real();
};

// The single-device login on a record: 1 (logged in now, error 0; or
// already, error LOGIN_ALREADY without dialog or login), -1 (no record,
// or the SDK refused: error holds its code), -2 (cancelled), -3 (a kept
// login whose device cannot be reached: LOGIN_UNREACHABLE, no dialog), -4
// (LOGIN_OUTDATED: stillApplies said after the dialog that the record no
// longer applies; the record is not touched again, the SDK not called);
// error holds the SDK's code of why for -1 and -3. A
// kept login the SDK lost is forgotten first and asked for as on a device
// not logged in; otherwise the record changes only on a new login.
int LoginRecord(DeviceRecord* record, unsigned* error, ILoginAsker& asker, const LoginSdk& sdk,
                const std::function<bool()>& stillApplies = {});

// The batch login: the caller keeps ask (true at the start), user and
// password (empty at the start) for one batch. Only the first device that is
// not yet logged in asks (caption "msg.Login_first", no IP row); every other
// device uses the same credentials. A kept login the SDK lost is
// forgotten and the device counts as not logged in; one whose device
// cannot be reached gives -3 (LOGIN_UNREACHABLE, error: why) without asking
// and stays.
// 1 logged in (now or before), -1 refused (error holds the SDK's code),
// -2 cancelled.
// onLoginState runs with the record's MAC text and 0 when a kept login is
// forgotten, 1 after a new login.
// detail, shown in the dialog, names the operation and its devices.
int LoginBatchRecord(
    bool* ask, DeviceRecord* record, unsigned* error, std::string* user, std::string* password,
    ILoginAsker& asker, const LoginSdk& sdk,
    const std::function<void(const std::string& mac, int state)>& onLoginState = {},
    const std::u16string& detail = {});

// The one rule for what the program says of a device's state: the "info."
// key of the SDK's code for a call that failed (a login's error,
// SondelGetLastError after a command, a step or a kept login's check):
// "info.login_con_lost" when the device could not be reached or the link or
// the device ended the connection, "info.login_timeout" when it did not
// answer within the wait, "info.login_user_lock" for a locked account,
// "info.login_password_err", "info.login_user_no_exist",
// "info.login_user_blacklist", "info.login_sys_busy", "info.login_repeat",
// "info.login_version"; `otherwise` for a failure the code says nothing of
// (0, or a code without words). Every place (login box, batch row,
// single-device command, live view) takes its words from here, so one
// state of a device reads the same wherever it is met.
const char* DeviceStateKey(unsigned error, const char* otherwise);

// The words of a single-device command's result: "info.operate_success"
// for 1, else DeviceStateKey of the SDK's code, "info.operate_fail" when
// the code says nothing.
const char* CommandResultKey(int result, unsigned error);

// What the page says after a login function gave result: for -1 and -3 the
// words of DeviceStateKey ("info.Login_fail" for a refusal without words of
// its own); "info.login_list_changed" for a login the list outlived (-4);
// empty when there is nothing to say.
std::u16string LoginResultText(int result, unsigned error);

// Why the login box opens for a device whose kept login the SDK lost:
// "info.login_lost_s" filled with the words of the device's refusal.
std::u16string LostLoginText(unsigned error);

// The login services batch operations use (the device list page is one).
class IDeviceLogin {
public:
    virtual ~IDeviceLogin() = default;
    // See LoginBatchRecord; record points to the caller's record pointer.
    virtual int LoginDevice(bool* ask, DeviceRecord** record, unsigned* error, std::string* user,
                            std::string* password) = 0;
    // Sets the logged-in flag of the listed device with that MAC text and
    // its login-state cell; 1, or -1 when no row of the list holds it.
    virtual int SetLoginState(std::string mac, int state) = 0;
    // What the next batch logins are for ("Upgrade: 12 devices"); the
    // credentials dialog shows it. Called by the run's thread before its
    // first login.
    virtual void SetLoginPurpose(const std::u16string& purpose) { (void)purpose; }
};

// IDeviceLogin without a window: the batch operations' tests use it with
// their own asker; setState stands for the list (-1 when empty).
class CDeviceLogin : public IDeviceLogin {
public:
    CDeviceLogin(ILoginAsker& asker, LoginSdk sdk = LoginSdk::Real(),
                 std::function<int(const std::string& mac, int state)> setState = {})
        : m_asker(asker), m_sdk(std::move(sdk)), m_setState(std::move(setState)) {}
    int LoginDevice(bool* ask, DeviceRecord** record, unsigned* error, std::string* user,
                    std::string* password) override;
    int SetLoginState(std::string mac, int state) override;
    void SetLoginPurpose(const std::u16string& purpose) override { m_purpose = purpose; }

private:
    std::u16string m_purpose;  // the run's thread only
    ILoginAsker& m_asker;
    LoginSdk m_sdk;
    std::function<int(const std::string&, int)> m_setState;
};
