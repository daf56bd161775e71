// The private messages between the main window and the pages.
//
// A receiver registers a handler per message under a target id (one of the
// OSTREL_PAGE_* ids or any object address). Post queues the call on the
// user-interface thread; Send calls the handler at once on the user-interface
// thread, or from another thread runs it on the user-interface thread and
// waits for its result. A message to a target without a handler is dropped
// (Post gives false, Send gives 0), so pages that do not exist are simply not
// told.
//
// Threads: any thread may post, send, register or unregister. m_lock guards
// m_handlers and m_dispatcher; handlers run without the lock held. A handler
// is looked up when the message is delivered, so a receiver that unregisters
// before a queued post is delivered never sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

enum : unsigned {
    WM_USER = 0x400,
    WM_UPGRADE_PROGRESS = WM_USER + 1,
    WM_LANGUAGE_CHANGED = WM_USER + 3,
    WM_COLUMNS_CHANGED = WM_USER + 4,
    WM_SEARCH_START = WM_USER + 5,
    WM_SEARCH_DONE = WM_USER + 6,
    WM_OPERATE_PASSWORD = WM_USER + 7,
    WM_OPERATE_PORT = WM_USER + 8,
    WM_OPERATE_UPGRADE = WM_USER + 9,
    WM_OPERATE_IMPORT = WM_USER + 10,
    WM_OPERATE_DEFAULT = WM_USER + 11,
    WM_OPERATE_REBOOT = WM_USER + 12,
    WM_DEVICE_RENAMED = WM_USER + 13,
    WM_RELAYOUT = WM_USER + 14,
    WM_PREVIEW_CLOSED = WM_USER + 15,
    WM_SEARCH_PARAM_CHANGED = WM_USER + 16,
    WM_CHANNEL_ADD = WM_USER + 17,
    WM_CHANNEL_MODIFY = WM_USER + 18,
    WM_PORTS_CHANGED = WM_USER + 19,
};

using BusTarget = uintptr_t;

// Well-known receivers. Other receivers (sub-dialogs) use their own address.
enum : BusTarget {
    OSTREL_PAGE_MAIN = 1,
    OSTREL_PAGE_MENU,
    OSTREL_PAGE_DEVINFO,
    OSTREL_PAGE_OPERATE,
    OSTREL_PAGE_CALCULATOR,
    OSTREL_PAGE_SETTING,
};

// The pages of the content area, numbered as the main window's current-page
// value (the main menu switches between them).
enum OstrelPage : int {
    PAGE_DEVICE_LIST = 0,
    PAGE_BATCH = 3,
    PAGE_CALCULATOR = 14,
};

// The bus receiver of a content page.
constexpr BusTarget PageTarget(OstrelPage page) {
    switch (page) {
        case PAGE_BATCH:
            return OSTREL_PAGE_OPERATE;
        case PAGE_CALCULATOR:
            return OSTREL_PAGE_CALCULATOR;
        case PAGE_DEVICE_LIST:
            break;
    }
    return OSTREL_PAGE_DEVINFO;
}

// What WM_SEARCH_PARAM_CHANGED points to: the periodic switch (on when its
// low byte is nonzero) and the interval in minutes.
struct SearchSettings {
    uint32_t periodic;
    uint32_t minutes;
};

inline BusTarget BusTargetOf(const void* object) {
    return reinterpret_cast<BusTarget>(object);
}

using BusHandler = std::function<intptr_t(uintptr_t wParam, intptr_t lParam)>;

// Runs work on the user-interface thread. Every call from a worker into a
// window goes through the one dispatcher the message bus holds.
class IUiDispatcher {
public:
    virtual ~IUiDispatcher() = default;
    virtual bool IsUiThread() const = 0;
    // Queues work; work that is dropped (the application ended) is destroyed
    // without running.
    virtual void RunLater(std::function<void()> work) = 0;
};

class CMessageBus {
public:
    static CMessageBus& Instance();

    // The dispatcher must outlive its use; set null before destroying it.
    void SetDispatcher(IUiDispatcher* dispatcher);

    void Register(BusTarget target, unsigned msg, BusHandler handler);
    void Unregister(BusTarget target);
    bool HasHandler(BusTarget target, unsigned msg) const;

    bool Post(BusTarget target, unsigned msg, uintptr_t wParam, intptr_t lParam);
    intptr_t Send(BusTarget target, unsigned msg, uintptr_t wParam, intptr_t lParam);

    // Runs work on the user-interface thread and gives its result: at once
    // when called there (or when no dispatcher is set), else queued there
    // while the caller waits. Gives `dropped` when the work never ran. The
    // user-interface thread must not be waiting for the caller.
    intptr_t RunOnUiThread(const std::function<intptr_t()>& work, intptr_t dropped = 0);

private:
    BusHandler Lookup(BusTarget target, unsigned msg) const;

    mutable std::mutex m_lock;
    IUiDispatcher* m_dispatcher = nullptr;
    std::map<std::pair<BusTarget, unsigned>, BusHandler> m_handlers;
};
