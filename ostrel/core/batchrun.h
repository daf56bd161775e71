// The batch page's operations without the toolkit: the six busy flags, the
// start of an operation, and one worker thread per run that logs in to
// every checked device in tree order and takes it through its steps. Every
// device of a run has a small record whose state changes only through one
// transition function (BatchTransition); the operations differ only in
// their row of the kind table (the step and what follows a success).
//
// Threads: Start, OnUpgradeProgress and OnTimer run on the user-interface
// thread; the run's device loop on its own worker thread (an upgrade's
// walk hands the devices after the credentials prompt to UPGRADE_STARTERS
// threads, each device to one of them); the upgrade
// progress callback on the device SDK's threads, where it only posts. The
// busy flags are atomic. A run's m_lock guards the device states, upgrade
// handles and the counters; last progress and idle ticks are atomic (the
// callback writes them without the lock). The tree belongs to the
// user-interface thread: the worker hands texts to the view, which posts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batchtree.h"
#include "devicerecord.h"
#include "devlogin.h"

// The operations, in the order of their busy flags.
enum BatchOp : int {
    BATCH_REBOOT = 0,
    BATCH_RESTORE,
    BATCH_PASSWORD,
    BATCH_PORT,
    BATCH_UPGRADE,
    BATCH_IMPORT,
    BATCH_OP_COUNT,
};

// What a run's credentials are for, as the login dialog names it: the
// operation and how many devices it takes ("Upgrade: 12 devices").
std::u16string BatchLoginPurpose(BatchOp op, size_t devices);

// What the port dialog hands over.
struct PortSettings {
    int32_t httpPort = 0;
    int32_t tcpPort = 0;
    uint16_t rtspPort = 0;
};

// The parameters of one run; the run keeps its own copy and wipes the
// passwords when it ends.
struct tag_BatchParams {
    std::string currentPassword;  // UTF-8
    std::string newPassword;      // UTF-8
    PortSettings ports;
    std::string path;  // configuration file or firmware
};

// What a run asks of the page. ItemResult, ShowCompleted, PortsChanged and
// BusyChanged come from the worker thread (or the user-interface thread),
// PostProgress from the SDK's threads; none may wait for the worker.
class IBatchView {
public:
    virtual ~IBatchView() = default;
    // What a device's item shows beside its address; meant for the tree of
    // that generation only. The page composes the text on its own thread,
    // in the language in use there.
    virtual void ItemResult(uint64_t generation, size_t item, const tag_BatchResult& result) = 0;
    // The completion tip "info.operate_completed" with the icon of
    // iconKind (BatchCompletionIconKind); returns once it is closed.
    virtual void ShowCompleted(int iconKind) = 0;
    // Posts WM_PORTS_CHANGED to the device list.
    virtual void PortsChanged() = 0;
    // The first flag was set or the last one cleared.
    virtual void BusyChanged(bool busy) = 0;
    // Hands an upgrade report to COperateModel::OnUpgradeProgress on the
    // user-interface thread.
    virtual void PostProgress(uint64_t run, size_t device, int value) = 0;
};

// The icon of the completion tip of a run with these counts: information
// when every device succeeded, a warning when some failed, an error when
// every one failed.
int BatchCompletionIconKind(int success, int fail);

// The state of one device in a run.
enum class BatchState { WAITING, RUNNING, SUCCESS, FAIL, LOGIN_FAIL };
enum class BatchEvent {
    // The device refused the login.
    LOGIN_FAILED,
    // The device could not be reached, did not answer or speaks another
    // login version, at its login, a kept login's check or a step (an
    // upgrade's start included). The value of this, LOGIN_FAILED and
    // STEP_FAILED is the SDK's code, and the row's words DeviceStateKey's.
    DEVICE_FAILED,
    STEP_OK,
    STEP_FAILED,
    // A password change the device did not answer in time, told apart by
    // which password it takes afterwards.
    STEP_CHANGED_UNANSWERED,
    STEP_UNCHANGED_UNANSWERED,
    STEP_UNKNOWN,
    // The run has come to the device (its login and step follow), or the
    // credentials prompt was cancelled there.
    TAKEN,
    CANCELLED,
    STARTED,
    PROGRESS,
    DONE,
    FAILED,
    TIMEOUT
};

struct tag_BatchDevice {
    size_t item = 0;  // index in the tree when the run started
    DeviceRecord* record = nullptr;
    BatchState state = BatchState::WAITING;
    long hUpgrade = 0;
    std::atomic<int> lastProgress{0};
    std::atomic<int> idleTicks{0};
    // The upgrade callback's user data: the run and this device's index.
    struct tag_BatchRunState* run = nullptr;
    size_t index = 0;
};

// What a transition asks the caller to do (outside the lock).
struct tag_BatchAction {
    bool changed = false;  // the event applied
    // The item shows resultKey ("tx.success", "tx.fail", "info.Login_fail",
    // ..., or "tx.in_progress" while the device is worked on), else the
    // percentage when > 0, else the bare address.
    bool show = false;
    const char* resultKey = nullptr;
    int percent = 0;
    bool closeUpgrade = false;
    bool logout = false;
    bool forgetLogin = false;
    bool ended = false;  // the device reached a final state
};

// The event of a device call that failed, by the SDK's code of the call
// (a login's error; SondelGetLastError after a kept login's check, a step's
// call or an upgrade's start): DEVICE_FAILED (value: error) for a device
// away, silent or of another login version, `otherwise` for every other
// failure; the words of each come from DeviceStateKey, so the same state of
// a device says the same, logged in before or not, in every step. The one
// rule every failure of a run goes through.
BatchEvent BatchFailureEvent(unsigned error, BatchEvent otherwise);
// A login that did not log the device in (IDeviceLogin::LoginDevice gave
// LOGIN_REFUSED, or LOGIN_UNREACHABLE for a kept login, with error): what
// the device said of the account is a refused login.
BatchEvent BatchLoginEvent(unsigned error);
// A step that failed; any failure not of the device's state is the step's
// own (STEP_FAILED).
BatchEvent BatchStepFailedEvent(int error);

// The one transition function; counts successes and failures.
tag_BatchAction BatchTransition(BatchOp op, tag_BatchDevice& dev, BatchEvent event, int value,
                                int& success, int& fail);

// The value an upgrade report shows: total 0 passes the position (-1 done,
// -2 failed), total -1 maps 0..100 to 50..100, any other total maps the
// bytes sent to 0..50. Clamped to -2..100; other negative values give 0.
int UpgradeProgressValue(long total, long position);

// The per-device steps, open for tests. Both need the record logged in.
// SetDevicePorts: 1 both blocks written, 2 only the ports block, 3 only the
// RTSP block, -1 neither (the device then is not rebooted).
int SetDevicePorts(DeviceRecord& rec, const PortSettings& ports);
// What a password change gives.
enum PasswordResult : int {
    PASSWORD_FAILED = -1,    // refused, or the account was not there
    PASSWORD_CHANGED = 1,    // the device said so
    PASSWORD_CONFIRMED = 2,  // no answer, but the device takes the new password
    PASSWORD_UNCHANGED = 3,  // no answer, and the device still takes the old one
    PASSWORD_UNKNOWN = 4,    // no answer, and neither password logs in
};
// Waits for the device's answer up to the SDK's time-out; without one it
// logs in with the new password, then with the old one, to learn which the
// device now holds. Passwords of 96 bytes or more fail the device without a
// write; the account block is wiped after use. On PASSWORD_FAILED *error
// (when given) holds the SDK's code of the call that failed, 0 when none did.
int ChangeDevicePassword(DeviceRecord& rec, const std::string& current, const std::string& fresh,
                         int* error = nullptr);

// An upgrade to close (and a login to end) on the run's worker.
struct tag_BatchClose {
    long upgrade = 0;
    long logout = 0;
};

struct tag_BatchRunState {
    uint64_t number = 0;
    uint64_t generation = 0;
    BatchOp op = BATCH_REBOOT;
    tag_BatchParams params;
    std::vector<std::unique_ptr<tag_BatchDevice>> devices;
    std::mutex lock;
    std::condition_variable ended;
    int success = 0;
    int fail = 0;
    int running = 0;  // upgrades started and not yet ended
    std::vector<tag_BatchClose> closes;
    bool cancelled = false;
    IBatchView* view = nullptr;
};

class COperateModel {
public:
    // login: the device list's login services (IDeviceLogin, devlogin.h).
    COperateModel(IDeviceLogin& login, IBatchView& view);
    ~COperateModel();
    COperateModel(const COperateModel&) = delete;
    COperateModel& operator=(const COperateModel&) = delete;

    CBatchTree& Tree() { return m_tree; }
    const CBatchTree& Tree() const { return m_tree; }

    bool IsOperating() const;
    bool Busy(BatchOp op) const { return m_bBusy[op].load(); }

    enum StartResult : int {
        START_OK = 1,
        START_NO_DEVICE = -1,  // the page shows "msg.Sel_dev_first"
        START_REFUSED = -2,    // busy, no root, or parameters no device may take
    };
    // The common start of every operation, then the run on its worker.
    int Start(BatchOp op, const tag_BatchParams& params);

    // A tick on a check box (ROOT_ITEM or an item); refused during a run.
    bool ClickCheck(size_t item);

    // User-interface thread: an upgrade report, and timer 1 (every 30 s).
    void OnUpgradeProgress(uint64_t run, size_t device, int value);
    void OnTimer();

    // The counters of the last run (total, successes, failures).
    int Total() const { return m_nTotal; }
    // The number of the last run started (progress reports carry it).
    uint64_t RunNumber() const { return m_nRunNumber; }
    void Counts(int& success, int& fail);
    // Waits until the run's worker has ended (tests, shutdown).
    void WaitIdle();

    static constexpr int TIMER_UPGRADE = 1;
    static constexpr int TIMER_UPGRADE_MS = 30000;
    // Threads that log in and start upgrades once the credentials are known.
    static constexpr size_t UPGRADE_STARTERS = 16;

private:
    void RunThread(std::shared_ptr<tag_BatchRunState> run);
    // After the login (its result and the SDK's error code): the device's
    // step, or what kept it from being logged in.
    void StepDevice(tag_BatchRunState& run, tag_BatchDevice& dev, int login, unsigned error);
    void RunDevice(tag_BatchRunState& run, tag_BatchDevice& dev);
    void StartUpgrade(tag_BatchRunState& run, tag_BatchDevice& dev);
    // A step that failed: its event by the SDK's code of the failed call.
    void StepFailed(tag_BatchRunState& run, tag_BatchDevice& dev, int error);
    void Apply(tag_BatchRunState& run, tag_BatchDevice& dev, BatchEvent event, int value = 0);
    // Closes the ended upgrades; with untilEnded, until none runs.
    void DrainCloses(tag_BatchRunState& run, bool untilEnded);
    void SetBusy(BatchOp op, bool on);
    static void ProgressCallback(long login, long upgrade, long total, long position, void* user);

    IDeviceLogin& m_login;
    IBatchView& m_view;
    CBatchTree m_tree;
    std::atomic<bool> m_bBusy[BATCH_OP_COUNT] = {};
    std::atomic<bool> m_bQuit{false};
    int m_nTotal = 0;
    uint64_t m_nRunNumber = 0;
    std::shared_ptr<tag_BatchRunState> m_run;  // the last run
    std::thread m_thread;
};

// Overwrites a text's bytes before it is released.
void WipeText(std::string& text);
