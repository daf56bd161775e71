// Named worker thread with its own message queue, and a group of calls
// made side by side, each on a thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "zandef.h"
#include "zanobject.h"

// Command of the message that asks a thread loop to end; ThreadStop posts it.
constexpr unsigned ZANMSG_QUIT = 1;

// One thread message: a command and two parameters.
class ZAN_EXPORT CZanMessageT {
public:
    CZanMessageT(unsigned command = 0, void* param1 = nullptr, void* param2 = nullptr)
        : m_uCommand(command), m_pParam1(param1), m_pParam2(param2) {}

    unsigned Command() const { return m_uCommand; }
    void* Param1() const { return m_pParam1; }
    void* Param2() const { return m_pParam2; }
    void SetCommand(unsigned command) { m_uCommand = command; }
    void SetParam1(void* param) { m_pParam1 = param; }
    void SetParam2(void* param) { m_pParam2 = param; }

private:
    unsigned m_uCommand;
    void* m_pParam1;
    void* m_pParam2;
};

// A thread object: ThreadStart runs OnThread on a new thread named after the
// object (the kernel keeps the first 15 characters); ThreadStop clears the
// running flag, posts ZANMSG_QUIT and joins.
//
// Constructor (name, flags, maxMessages): flags are reserved (pass 0);
// maxMessages bounds the queue of posted messages (0 = no limit; the system
// passes 30). The quit message of ThreadStop is never refused.
//
// Threads: the owner calls ThreadStart/ThreadStop; the worker runs
// OnThreadStart, OnThread and OnThreadClose in that order; any thread may
// post. m_msgMutex guards m_messages; m_stopMutex serialises start, stop and
// the join; m_nRunning is atomic and polled by the loop (IsRunning).
//
// A derived class must call ThreadStop in its own destructor: OnThread is
// virtual and must not run while the derived part is torn down. The base
// destructor only joins as a last resort.
class ZAN_EXPORT CZanThread : public CZanObject {
public:
    explicit CZanThread(const char* name, unsigned flags = 0, unsigned maxMessages = 30);
    // Copies name and settings into a new, idle thread object.
    CZanThread(const CZanThread& o);
    CZanThread& operator=(const CZanThread& o);
    ~CZanThread() override;

    // Non-zero from ThreadStart until ThreadStop.
    virtual int IsRunning();

    // 0 when the thread was started; ZAN_ERR_STATE when it runs already;
    // ZAN_ERR_FAIL when no thread could be made.
    int ThreadStart();
    // Clears the running flag, calls OnThreadStop, posts ZANMSG_QUIT and
    // waits until OnThread has returned; messages still queued then go to
    // OnMessageCancel. Safe to call twice and without a start. Called on the
    // thread itself it does not wait (the join happens at the next
    // ThreadStart, ThreadStop or destruction). 0.
    int ThreadStop();

    // Queues a message for the thread. 0, or ZAN_ERR_FULL when maxMessages
    // are queued.
    int ZanPostMessage(const CZanMessageT& message);
    int ZanPostMessage(unsigned command, void* param1 = nullptr, void* param2 = nullptr) {
        return ZanPostMessage(CZanMessageT(command, param1, param2));
    }
    // Waits up to ms (ZAN_INFINITE: no limit, 0: only looks) for the oldest
    // message. 0 when one came (it is in message), ZAN_ERR_EMPTY otherwise.
    int ZanGetMessage(CZanMessageT& message, uint32_t ms);
    unsigned GetMessageCount() const;

    const char* GetName() const { return m_strName.c_str(); }
    // True on the thread that runs OnThread.
    bool IsThreadSelf() const;

protected:
    // A message that was never taken, before it is dropped (after the
    // thread ended). Frees what the message owns. The result is not used.
    virtual int OnMessageCancel(CZanMessageT* message);
    // On the new thread, before OnThread.
    virtual int OnThreadStart();
    // On the thread calling ThreadStop, after the running flag is cleared and
    // before the wait: a place to wake anything OnThread blocks on.
    virtual int OnThreadStop();
    // On the worker, after OnThread returned.
    virtual int OnThreadClose();
    // The thread body. The default takes messages until ZANMSG_QUIT or
    // until IsRunning is 0. The result is not used.
    virtual unsigned OnThread();

private:
    void Run();
    void JoinLocked();
    void CancelMessages();

    struct Entry {
        CZanMessageT msg;
        bool internal;  // the quit message of ThreadStop
    };

    std::string m_strName;
    unsigned m_uFlags;
    unsigned m_uMaxMessages;
    std::atomic<int> m_nRunning{0};
    std::atomic<std::thread::id> m_worker{};
    std::mutex m_stopMutex;
    std::thread m_thread;
    mutable std::mutex m_msgMutex;
    std::condition_variable m_msgCond;
    std::deque<Entry> m_messages;
};

// Calls made side by side, each on a thread of its own from the moment it
// is handed over: a call that blocks (a logout to a device gone silent)
// holds up neither its caller nor the other calls. Threads whose call has
// ended are joined at the next Run; Join and the destructor wait for every
// call handed over before. When no thread can be made, Run makes the call
// itself.
//
// Threads: Run and Join on any thread but a call of the group; each call on
// its own thread. m_lock guards m_running and the entries' done flags.
class ZAN_EXPORT CZanThreadGroup {
public:
    CZanThreadGroup() = default;
    CZanThreadGroup(const CZanThreadGroup&) = delete;
    CZanThreadGroup& operator=(const CZanThreadGroup&) = delete;
    ~CZanThreadGroup() { Join(); }

    void Run(std::function<void()> call);
    void Join();

private:
    struct Entry {
        std::thread thread;
        bool done = false;
    };
    std::mutex m_lock;
    std::list<Entry> m_running;
};
