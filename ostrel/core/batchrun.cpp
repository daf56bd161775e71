#include "batchrun.h"

#include <malloc.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "batchforms.h"
#include "language.h"
#include "skinlook.h"
#include "sondel.h"
#include "sondelproto.h"
#include "tool.h"

namespace {

// What follows a successful step, per operation.
enum class AfterSuccess { KEEP, FORGET, LOGOUT_FORGET };
struct tag_BatchKind {
    BatchOp op;
    AfterSuccess after;
};
constexpr tag_BatchKind KINDS[BATCH_OP_COUNT] = {
    {BATCH_REBOOT, AfterSuccess::LOGOUT_FORGET},
    // The device restarts by itself and drops the connection, but the
    // session and its socket on this side end only with a log-out.
    {BATCH_RESTORE, AfterSuccess::LOGOUT_FORGET},
    {BATCH_PASSWORD, AfterSuccess::KEEP},
    {BATCH_PORT, AfterSuccess::LOGOUT_FORGET},
    // An upgrade ends through its reports, never through STEP_OK.
    {BATCH_UPGRADE, AfterSuccess::FORGET},
    {BATCH_IMPORT, AfterSuccess::LOGOUT_FORGET},
};
static_assert(KINDS[BATCH_IMPORT].op == BATCH_IMPORT);

constexpr unsigned long RESTORE_ALL = 0x80000000UL;
constexpr int USERINFO_WAIT_MS = 30000;
// The SDK's own time-out: a device re-deriving its login verifier may take
// seconds to answer.
constexpr int SET_USERINFO_WAIT_MS = 0;
constexpr int SET_USERINFO_PASSWORD = 6;

bool PortUsable(int32_t port) {
    return port >= 1 && port <= 65535;
}

}  // namespace

void WipeText(std::string& text) {
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
}

namespace {

// A row's words: the device's state by the SDK's code (value), else the
// event's own.
const char* StateKey(int value, const char* otherwise) {
    return DeviceStateKey(static_cast<unsigned>(value), otherwise);
}

}  // namespace

tag_BatchAction BatchTransition(BatchOp op, tag_BatchDevice& dev, BatchEvent event, int value,
                                int& success, int& fail) {
    tag_BatchAction a;
    auto end = [&](BatchState state, const char* key) {
        dev.state = state;
        (state == BatchState::SUCCESS ? success : fail) += 1;
        a.changed = true;
        a.ended = true;
        a.show = true;
        a.resultKey = key;
    };
    switch (dev.state) {
        case BatchState::WAITING:
            switch (event) {
                case BatchEvent::LOGIN_FAILED:
                    end(BatchState::LOGIN_FAIL, StateKey(value, "info.Login_fail"));
                    break;
                case BatchEvent::DEVICE_FAILED:
                    end(BatchState::FAIL, StateKey(value, "info.login_con_lost"));
                    break;
                case BatchEvent::STEP_OK:
                    end(BatchState::SUCCESS, "tx.success");
                    a.forgetLogin = KINDS[op].after != AfterSuccess::KEEP;
                    a.logout = KINDS[op].after == AfterSuccess::LOGOUT_FORGET;
                    break;
                case BatchEvent::STEP_FAILED:
                    end(BatchState::FAIL, StateKey(value, "tx.fail"));
                    break;
                case BatchEvent::STEP_CHANGED_UNANSWERED:
                    end(BatchState::SUCCESS, "tx.pwd_changed");
                    break;
                case BatchEvent::STEP_UNCHANGED_UNANSWERED:
                    end(BatchState::FAIL, "tx.pwd_unchanged");
                    break;
                case BatchEvent::STEP_UNKNOWN:
                    end(BatchState::FAIL, "tx.pwd_unknown");
                    break;
                case BatchEvent::TAKEN:
                    // A device that answers late shows it is being worked
                    // on, as an upgrade shows its percentage.
                    a.changed = true;
                    a.show = true;
                    a.resultKey = "tx.in_progress";
                    break;
                case BatchEvent::CANCELLED:
                    // The run stops before the device: it keeps its address
                    // alone, as the devices after it do.
                    a.changed = true;
                    a.show = true;
                    break;
                case BatchEvent::STARTED:
                    if (op != BATCH_UPGRADE) break;
                    dev.state = BatchState::RUNNING;
                    a.changed = true;
                    break;
                default:
                    break;
            }
            break;
        case BatchState::RUNNING:
            switch (event) {
                case BatchEvent::PROGRESS:
                    if (value <= 0) break;
                    a.changed = true;
                    a.show = true;
                    a.percent = std::min(value, 100);
                    break;
                case BatchEvent::DONE:
                    // The device reboots into the new firmware; the log-out
                    // frees this side's session (one socket each).
                    end(BatchState::SUCCESS, "tx.success");
                    a.closeUpgrade = true;
                    a.logout = true;
                    a.forgetLogin = true;
                    break;
                case BatchEvent::FAILED:
                    end(BatchState::FAIL, "tx.fail");
                    a.closeUpgrade = true;
                    a.logout = true;
                    a.forgetLogin = true;
                    break;
                case BatchEvent::TIMEOUT:
                    end(BatchState::FAIL, "tx.fail");
                    a.closeUpgrade = true;
                    a.logout = true;
                    a.forgetLogin = true;
                    break;
                case BatchEvent::STEP_FAILED:  // the start was refused
                    end(BatchState::FAIL, StateKey(value, "tx.fail"));
                    a.closeUpgrade = true;
                    break;
                case BatchEvent::DEVICE_FAILED:  // the start found the device away
                    end(BatchState::FAIL, StateKey(value, "info.login_con_lost"));
                    a.closeUpgrade = true;
                    break;
                default:
                    break;
            }
            break;
        case BatchState::SUCCESS:
        case BatchState::FAIL:
        case BatchState::LOGIN_FAIL:
            // A late report of an ended device changes nothing.
            break;
    }
    return a;
}

BatchEvent BatchFailureEvent(unsigned error, BatchEvent otherwise) {
    // A device away, silent or of another login version, whatever the call.
    const bool away = error == SONDEL_LOGIN_CONNECT || error == SONDEL_LOGIN_TIMEOUT ||
                      error == SONDEL_LOGIN_VERSION;
    return away ? BatchEvent::DEVICE_FAILED : otherwise;
}

BatchEvent BatchLoginEvent(unsigned error) {
    // A kept login the device cannot be reached on carries why, as a new
    // login's error does; what the device said of the account (wrong
    // password, locked, ...) is a refused login, in DeviceStateKey's words.
    return BatchFailureEvent(error, BatchEvent::LOGIN_FAILED);
}

BatchEvent BatchStepFailedEvent(int error) {
    return BatchFailureEvent(static_cast<unsigned>(error), BatchEvent::STEP_FAILED);
}

int BatchCompletionIconKind(int success, int fail) {
    if (fail <= 0) return FORM_ICON_INFO;
    return success > 0 ? FORM_ICON_WARNING : FORM_ICON_ERROR;
}

int UpgradeProgressValue(long total, long position) {
    long v;
    if (total == 0) {
        v = position;
        if (v == -1 || v == -2) return static_cast<int>(v);
    } else if (total == -1) {
        v = position / 2 + 50;
    } else {
        const float part = static_cast<float>(position) / static_cast<float>(total) * 50.0f;
        v = part >= 50.0f ? 50 : part <= 0.0f ? 0 : static_cast<long>(part);
    }
    return static_cast<int>(std::clamp<long>(v, 0, 100));
}

int SetDevicePorts(DeviceRecord& rec, const PortSettings& ports) {
    using namespace sondel;
    const long h = rec.m_hLogin;
    std::vector<char> a(CFG_NETPORTS_SIZE, 0), b(CFG_RTSP_SIZE, 0);
    unsigned long got = 0;
    // A block is written back only when the device gave all of it.
    if (SondelGetConfig(h, CFG_NETPORTS, -1, a.data(), a.size(), &got, -1, 0, nullptr) != 1 ||
        got != a.size())
        return -1;
    got = 0;
    if (SondelGetConfig(h, CFG_RTSP, -1, b.data(), b.size(), &got, -1, 0, nullptr) != 1 ||
        got != b.size())
        return -1;
    auto* pa = reinterpret_cast<uint8_t*>(a.data());
    PutLE32(pa + CFG_NETPORTS_HTTP, static_cast<uint32_t>(ports.httpPort));
    PutLE32(pa + CFG_NETPORTS_TCP, static_cast<uint32_t>(ports.tcpPort));
    PutLE16(reinterpret_cast<uint8_t*>(b.data()), ports.rtspPort);
    const bool first = SondelSetConfig(h, CFG_NETPORTS, -1, a.data(), a.size(), -1) == 1;
    if (first) {
        rec.m_nHttpPort = static_cast<uint16_t>(ports.httpPort);
        rec.m_nTcpPort = static_cast<uint16_t>(ports.tcpPort);
        if (rec.m_nOnvifPort != 0) rec.m_nOnvifPort = static_cast<uint16_t>(ports.httpPort);
    }
    const bool second = SondelSetConfig(h, CFG_RTSP, -1, b.data(), b.size(), -1) == 1;
    if (!first && !second) return -1;
    SondelReboot(h);
    return first && second ? 1 : first ? 2 : 3;
}

int ChangeDevicePassword(DeviceRecord& rec, const std::string& current, const std::string& fresh,
                         int* error) {
    using namespace sondel;
    if (error != nullptr) *error = 0;
    auto failedCall = [error] {
        if (error != nullptr) *error = SondelGetLastError();
        return static_cast<int>(PASSWORD_FAILED);
    };
    // The password field holds 95 bytes and its terminating zero.
    if (current.size() >= USERINFO_FIELD || fresh.size() >= USERINFO_FIELD) return -1;
    std::unique_ptr<char[]> block(new (std::nothrow) char[USERINFO_SIZE]());
    if (!block) return -1;
    struct Wipe {
        char* p;
        size_t n;
        ~Wipe() { explicit_bzero(p, n); }
    } wipeBlock{block.get(), USERINFO_SIZE};
    if (SondelGetUserInfo(rec.m_hLogin, block.get(), USERINFO_WAIT_MS) != 1) return failedCall();
    const uint8_t* entry =
        FindUserInfoAccount(reinterpret_cast<const uint8_t*>(block.get()), rec.m_strUser);
    if (entry == nullptr) return -1;
    char changed[USERINFO_ENTRY], previous[USERINFO_ENTRY];
    struct WipeEntries {
        char* a;
        char* b;
        ~WipeEntries() {
            explicit_bzero(a, USERINFO_ENTRY);
            explicit_bzero(b, USERINFO_ENTRY);
        }
    } wipeEntries{changed, previous};
    memcpy(changed, entry, USERINFO_ENTRY);
    memcpy(previous, entry, USERINFO_ENTRY);
    memset(changed + USERINFO_PASSWORD, 0, USERINFO_FIELD);
    memset(previous + USERINFO_PASSWORD, 0, USERINFO_FIELD);
    memcpy(changed + USERINFO_PASSWORD, fresh.data(), fresh.size());
    memcpy(previous + USERINFO_PASSWORD, current.data(), current.size());
    const int r = SondelSetUserInfo(rec.m_hLogin, SET_USERINFO_PASSWORD, changed, previous,
                                    SET_USERINFO_WAIT_MS);
    if (r == 1) return PASSWORD_CHANGED;
    if (r != -1) return failedCall();
    // No answer: the device may have changed it all the same. The new
    // password is tried first; when the change did not happen, that costs
    // one wrong attempt on the device's lock-out count.
    auto takes = [&rec](const std::string& password) {
        unsigned char info[SONDEL_DEVINFO_SIZE] = {0};
        int error = 0;
        const long h = SondelLogin(rec.m_strIp.c_str(), rec.m_nTcpPort, rec.m_strUser.c_str(),
                                   password.c_str(), info, &error, 0, nullptr);
        if (h != 0) SondelLogout(h);
        // A device that admits one session per user refuses a second one
        // only after the password was proven.
        return h != 0 || error == SONDEL_LOGIN_REPEAT;
    };
    if (takes(fresh)) return PASSWORD_CONFIRMED;
    if (takes(current)) return PASSWORD_UNCHANGED;
    return PASSWORD_UNKNOWN;
}

COperateModel::COperateModel(IDeviceLogin& login, IBatchView& view) : m_login(login), m_view(view) {
    // A run's large buffers (password stretches of 16 MiB, firmware images)
    // come straight from the system and go back to it when freed; the
    // allocator would otherwise raise its threshold after the first free
    // and keep later ones in the threads' arenas for good.
    static const bool fixed = mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
    (void)fixed;
}

COperateModel::~COperateModel() {
    m_bQuit = true;
    if (m_run) {
        std::lock_guard<std::mutex> lk(m_run->lock);
        m_run->ended.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
}

bool COperateModel::IsOperating() const {
    for (const auto& b : m_bBusy)
        if (b.load()) return true;
    return false;
}

void COperateModel::SetBusy(BatchOp op, bool on) {
    const bool before = IsOperating();
    m_bBusy[op] = on;
    if (before != IsOperating()) m_view.BusyChanged(on);
}

bool COperateModel::ClickCheck(size_t item) {
    if (IsOperating()) return false;
    return m_tree.ClickCheck(item);
}

int COperateModel::Start(BatchOp op, const tag_BatchParams& params) {
    if (op < 0 || op >= BATCH_OP_COUNT || IsOperating() || !m_tree.HasRoot()) return START_REFUSED;
    const std::vector<size_t> items = m_tree.CheckedItems();
    m_nTotal = static_cast<int>(items.size());
    if (items.empty()) return START_NO_DEVICE;
    switch (op) {
        case BATCH_PASSWORD:
            // Leaving devices without a password is refused.
            if (params.newPassword.empty()) return START_REFUSED;
            break;
        case BATCH_PORT: {
            const PortSettings& p = params.ports;
            if (!PortUsable(p.httpPort) || !PortUsable(p.tcpPort) || p.rtspPort == 0 ||
                p.httpPort == p.tcpPort || p.httpPort == p.rtspPort || p.tcpPort == p.rtspPort)
                return START_REFUSED;
            break;
        }
        case BATCH_UPGRADE:
        case BATCH_IMPORT:
            if (params.path.empty()) return START_REFUSED;
            break;
        default:
            break;
    }
    // The last run's worker has cleared its flag; it only has to end.
    if (m_thread.joinable()) m_thread.join();

    SetBusy(op, true);
    const uint64_t generation = m_tree.Generation();
    for (size_t i = 0; i < m_tree.Count(); ++i) {
        DeviceRecord* rec = m_tree.Item(i).record;
        if (rec == nullptr || !rec->m_bProcessed) continue;
        rec->m_bProcessed = 0;
        m_tree.SetResult(i, {});
        m_view.ItemResult(generation, i, {});
    }

    auto run = std::make_shared<tag_BatchRunState>();
    run->number = ++m_nRunNumber;
    run->generation = generation;
    run->op = op;
    run->params = params;
    run->view = &m_view;
    for (size_t i = 0; i < items.size(); ++i) {
        auto dev = std::make_unique<tag_BatchDevice>();
        dev->item = items[i];
        dev->record = m_tree.Item(items[i]).record;
        dev->run = run.get();
        dev->index = i;
        run->devices.push_back(std::move(dev));
    }
    m_run = run;
    m_thread = std::thread([this, run] { RunThread(run); });
    return START_OK;
}

std::u16string BatchLoginPurpose(BatchOp op, size_t devices) {
    static const char* const OPERATIONS[] = {"tx.Reboot", "tx.DefaultSetting", "tx.Password",
                                             "tx.Port",   "tx.Upgrade",        "tx.ImportConfig"};
    const size_t index = static_cast<size_t>(op);
    const std::u16string name =
        index < std::size(OPERATIONS) ? CLanguage::GetText(OPERATIONS[index]) : std::u16string();
    if (devices == 1) return FormatText(CLanguage::GetText("tx.Batch_login_one"), {name});
    return FormatText(CLanguage::GetText("tx.Batch_login_many"),
                      {name, Tool::ToWide(std::to_string(devices))});
}

void COperateModel::RunThread(std::shared_ptr<tag_BatchRunState> run) {
    m_login.SetLoginPurpose(BatchLoginPurpose(run->op, run->devices.size()));
    bool ask = true;
    unsigned error = 0;
    std::string user, password;
    bool cancelled = false;
    const size_t count = run->devices.size();
    size_t next = 0;
    for (; next < count && !m_bQuit; ++next) {
        // Once the credentials are settled, upgrades start side by side:
        // each device's own upgrade time then overlaps the next login.
        if (run->op == BATCH_UPGRADE && !ask) break;
        tag_BatchDevice& dev = *run->devices[next];
        Apply(*run, dev, BatchEvent::TAKEN);
        DeviceRecord* rec = dev.record;
        error = 0;
        const int login = m_login.LoginDevice(&ask, &rec, &error, &user, &password);
        if (login == LOGIN_CANCELLED) {
            Apply(*run, dev, BatchEvent::CANCELLED);
            cancelled = true;
            break;
        }
        StepDevice(*run, dev, login, error);
        DrainCloses(*run, false);
    }
    if (run->op == BATCH_UPGRADE && !cancelled && next < count && !m_bQuit) {
        std::atomic<size_t> cursor{next};
        std::vector<std::thread> starters;
        const size_t n = std::min(UPGRADE_STARTERS, count - next);
        for (size_t t = 0; t < n; ++t) {
            starters.emplace_back([&] {
                std::string u = user, p = password;
                for (size_t i; (i = cursor++) < count && !m_bQuit;) {
                    tag_BatchDevice& dev = *run->devices[i];
                    Apply(*run, dev, BatchEvent::TAKEN);
                    bool noAsk = false;
                    unsigned e = 0;
                    DeviceRecord* rec = dev.record;
                    const int login = m_login.LoginDevice(&noAsk, &rec, &e, &u, &p);
                    StepDevice(*run, dev, login, e);
                }
                WipeText(u);
                WipeText(p);
            });
        }
        for (std::thread& t : starters) t.join();
    }
    WipeText(user);
    WipeText(password);
    WipeText(run->params.currentPassword);
    WipeText(run->params.newPassword);
    // Started upgrades keep the run busy until each has ended, so no search
    // can replace the records their reports point to.
    if (run->op == BATCH_UPGRADE) DrainCloses(*run, true);
    {
        std::lock_guard<std::mutex> lk(run->lock);
        run->cancelled = cancelled;
    }
    // What the run's threads freed goes back to the system, not only what
    // sits at the top of each arena.
    malloc_trim(0);
    if (!cancelled && !m_bQuit) {
        if (run->op == BATCH_PORT) m_view.PortsChanged();
        int success = 0, fail = 0;
        {
            std::lock_guard<std::mutex> lk(run->lock);
            success = run->success;
            fail = run->fail;
        }
        m_view.ShowCompleted(BatchCompletionIconKind(success, fail));
    }
    SetBusy(run->op, false);
}

void COperateModel::StepDevice(tag_BatchRunState& run, tag_BatchDevice& dev, int login,
                               unsigned error) {
    dev.record->m_bProcessed = 1;
    if (login != LOGIN_DONE)
        Apply(run, dev, BatchLoginEvent(error), static_cast<int>(error));
    else if (run.op == BATCH_UPGRADE)
        StartUpgrade(run, dev);
    else
        RunDevice(run, dev);
}

void COperateModel::RunDevice(tag_BatchRunState& run, tag_BatchDevice& dev) {
    DeviceRecord& rec = *dev.record;
    const long h = rec.m_hLogin;
    bool ok = false;
    switch (run.op) {
        case BATCH_REBOOT:
            ok = SondelReboot(h) == 1;
            break;
        case BATCH_RESTORE:
            // The device answers before it restarts; a refusal or no answer
            // is a failure like any other step's.
            ok = SondelRestoreDefault(h, RESTORE_ALL) == 1;
            break;
        case BATCH_PORT:
            ok = SetDevicePorts(rec, run.params.ports) != -1;
            break;
        case BATCH_PASSWORD: {
            int error = 0;
            const int r = ChangeDevicePassword(rec, run.params.currentPassword,
                                               run.params.newPassword, &error);
            // The device's next login needs the new password.
            if (r == PASSWORD_CHANGED || r == PASSWORD_CONFIRMED)
                rec.m_strPassword = run.params.newPassword;
            const BatchEvent event = r == PASSWORD_CHANGED     ? BatchEvent::STEP_OK
                                     : r == PASSWORD_CONFIRMED ? BatchEvent::STEP_CHANGED_UNANSWERED
                                     : r == PASSWORD_UNCHANGED
                                         ? BatchEvent::STEP_UNCHANGED_UNANSWERED
                                     : r == PASSWORD_UNKNOWN ? BatchEvent::STEP_UNKNOWN
                                                             : BatchEvent::STEP_FAILED;
            if (event == BatchEvent::STEP_FAILED)
                StepFailed(run, dev, error);
            else
                Apply(run, dev, event);
            return;
        }
        case BATCH_IMPORT:
            ok = SondelImportConfig(h, run.params.path.c_str(), nullptr, nullptr, nullptr, nullptr,
                                    1) != 0;
            break;
        default:
            break;
    }
    // A step fails through a device call, whose code the SDK keeps for this
    // thread (an import whose file cannot be read fails before its call, the
    // same for every device).
    if (ok)
        Apply(run, dev, BatchEvent::STEP_OK);
    else
        StepFailed(run, dev, SondelGetLastError());
}

void COperateModel::StepFailed(tag_BatchRunState& run, tag_BatchDevice& dev, int error) {
    Apply(run, dev, BatchStepFailedEvent(error), error);
}

void COperateModel::StartUpgrade(tag_BatchRunState& run, tag_BatchDevice& dev) {
    dev.idleTicks = 0;
    dev.lastProgress = 0;
    const long h =
        SondelUpgradeOpen(dev.record->m_hLogin, run.params.path.c_str(), ProgressCallback, &dev, 0);
    if (h == 0) {
        StepFailed(run, dev, SondelGetLastError());
        return;
    }
    // Handle and state are in place before the first report can come.
    {
        std::lock_guard<std::mutex> lk(run.lock);
        dev.hUpgrade = h;
    }
    Apply(run, dev, BatchEvent::STARTED);
    if (SondelUpgradeStart(h) == 0) StepFailed(run, dev, SondelGetLastError());
}

void COperateModel::ProgressCallback(long, long, long total, long position, void* user) {
    auto* dev = static_cast<tag_BatchDevice*>(user);
    const int value = UpgradeProgressValue(total, position);
    dev->idleTicks = 0;
    if (dev->lastProgress.exchange(value) != value)
        dev->run->view->PostProgress(dev->run->number, dev->index, value);
}

void COperateModel::Apply(tag_BatchRunState& run, tag_BatchDevice& dev, BatchEvent event,
                          int value) {
    DeviceRecord& rec = *dev.record;
    tag_BatchAction a;
    long upgrade = 0, logoutNow = 0;
    bool stopped = false;  // a running upgrade ended
    {
        std::lock_guard<std::mutex> lk(run.lock);
        const bool wasRunning = dev.state == BatchState::RUNNING;
        a = BatchTransition(run.op, dev, event, value, run.success, run.fail);
        if (!a.changed) return;
        if (event == BatchEvent::STARTED) ++run.running;
        stopped = a.ended && wasRunning;
        if (a.closeUpgrade) std::swap(upgrade, dev.hUpgrade);
        const long login = rec.m_hLogin;
        // Upgrade ends arrive on the user-interface thread; the SDK calls
        // that follow them (which may wait for the device) go to the worker.
        if (upgrade != 0)
            run.closes.push_back({upgrade, a.logout ? login : 0});
        else if (a.logout)
            logoutNow = login;
        if (a.forgetLogin) {
            rec.m_bLoggedIn = 0;
            rec.m_hLogin = 0;
        }
        if (upgrade != 0) run.ended.notify_all();
    }
    if (logoutNow != 0) SondelLogout(logoutNow);
    if (a.forgetLogin) m_login.SetLoginState(rec.m_strMac, 0);
    if (a.show) m_view.ItemResult(run.generation, dev.item, {a.resultKey, a.percent});
    // Counted as ended only now, so the completion never comes before the
    // device's result text.
    if (stopped) {
        std::lock_guard<std::mutex> lk(run.lock);
        --run.running;
        run.ended.notify_all();
    }
}

void COperateModel::DrainCloses(tag_BatchRunState& run, bool untilEnded) {
    std::unique_lock<std::mutex> lk(run.lock);
    for (;;) {
        while (!run.closes.empty()) {
            const tag_BatchClose c = run.closes.front();
            run.closes.erase(run.closes.begin());
            lk.unlock();
            SondelUpgradeClose(c.upgrade);
            if (c.logout != 0) SondelLogout(c.logout);
            lk.lock();
        }
        if (!untilEnded || run.running == 0) return;
        if (m_bQuit) {
            // Shutting down: end the upgrades still running; their reports
            // stop with the close.
            for (auto& dev : run.devices) {
                if (dev->hUpgrade == 0) continue;
                const long h = std::exchange(dev->hUpgrade, 0);
                lk.unlock();
                SondelUpgradeClose(h);
                lk.lock();
            }
            return;
        }
        run.ended.wait(lk);
    }
}

void COperateModel::OnUpgradeProgress(uint64_t run, size_t device, int value) {
    // Reports of another run or of an unknown device are dropped.
    if (!m_run || m_run->number != run || device >= m_run->devices.size()) return;
    BatchEvent event;
    if (value > 0)
        event = BatchEvent::PROGRESS;
    else if (value == -1)
        event = BatchEvent::DONE;
    else if (value == -2)
        event = BatchEvent::FAILED;
    else
        return;
    Apply(*m_run, *m_run->devices[device], event, value);
}

void COperateModel::OnTimer() {
    if (!m_bBusy[BATCH_UPGRADE] || !m_run || m_run->op != BATCH_UPGRADE) return;
    for (auto& dev : m_run->devices) {
        {
            std::lock_guard<std::mutex> lk(m_run->lock);
            if (dev->state != BatchState::RUNNING) continue;
        }
        // A done report still on its way counts as done.
        if (dev->lastProgress.load() == -1)
            Apply(*m_run, *dev, BatchEvent::DONE);
        else if (dev->idleTicks.fetch_add(1) + 1 > 1)
            Apply(*m_run, *dev, BatchEvent::TIMEOUT);
    }
}

void COperateModel::Counts(int& success, int& fail) {
    success = fail = 0;
    if (!m_run) return;
    std::lock_guard<std::mutex> lk(m_run->lock);
    success = m_run->success;
    fail = m_run->fail;
}

void COperateModel::WaitIdle() {
    if (m_thread.joinable()) m_thread.join();
}
