// Named live streams: a registry of sources and the consumer views on them.
#include "zancore.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zansignal.h"

namespace {

class CZanStreamView;

// What a source and its views share. Views outlive neither the registry
// entry nor the source in a harmful way: a view whose source went away only
// drops its own entry.
//
// Threads: m_lock guards m_views, m_nFull, m_bEnded and m_bClosed and each
// view's m_bFull; m_deliver (recursive, so a listener may release its own
// view) is held across every delivery, by End and Release of the source
// around the flag change and its broadcast, and by Attach and Release of a
// view, so a view is never destroyed while its listeners are being called
// and a listener attached late still hears of an end or close once. A view
// released by its own listener during a delivery is deleted by the
// delivering loop after the call (m_bReleased and m_nDelivering belong to
// the thread holding m_deliver).
struct tag_SourceState {
    std::mutex m_lock;
    std::condition_variable m_room;
    std::recursive_mutex m_deliver;
    std::vector<CZanStreamView*> m_views;
    unsigned m_nFull = 0;
    bool m_bEnded = false;
    bool m_bClosed = false;
};

std::mutex s_registryLock;
std::map<std::string, std::shared_ptr<tag_SourceState>>& Registry() {
    static auto* s_registry = new std::map<std::string, std::shared_ptr<tag_SourceState>>();
    return *s_registry;
}

class CZanStreamView final : public IZanStream {
public:
    explicit CZanStreamView(std::shared_ptr<tag_SourceState> state) : m_state(std::move(state)) {}

    int Attach(CZanObject* listener, ZanSignalHandler handler) override {
        std::lock_guard<std::recursive_mutex> d(m_state->m_deliver);
        int r = m_signal.Attach(listener, handler);
        if (r != ZAN_OK) return r;
        // A stream that ended or closed before this listener came tells it
        // now; later broadcasts cannot, they are over.
        unsigned late = 0;
        {
            std::lock_guard<std::mutex> g(m_state->m_lock);
            if (m_state->m_bClosed)
                late = ZANSTREAM_EVENT_CLOSE;
            else if (m_state->m_bEnded)
                late = ZANSTREAM_EVENT_END;
        }
        if (late) (listener->*handler)(this, late, nullptr, nullptr);
        return ZAN_OK;
    }
    int Detach(CZanObject* listener, ZanSignalHandler handler) override {
        return m_signal.Detach(listener, handler);
    }
    void OnListFull() override {
        std::lock_guard<std::mutex> g(m_state->m_lock);
        if (!m_bFull) {
            m_bFull = true;
            ++m_state->m_nFull;
        }
    }
    void OnListLow() override {
        std::lock_guard<std::mutex> g(m_state->m_lock);
        if (m_bFull) {
            m_bFull = false;
            --m_state->m_nFull;
            m_state->m_room.notify_all();
        }
    }
    int Release() override {
        std::shared_ptr<tag_SourceState> state = m_state;
        std::lock_guard<std::recursive_mutex> d(state->m_deliver);
        {
            std::lock_guard<std::mutex> g(state->m_lock);
            auto& v = state->m_views;
            v.erase(std::remove(v.begin(), v.end(), this), v.end());
            if (m_bFull) {
                m_bFull = false;
                --state->m_nFull;
                state->m_room.notify_all();
            }
        }
        if (m_nDelivering > 0) {
            // Released by its own listener: the signal is still calling
            // out. Nobody else hears anything more; the delivering loop
            // deletes the view once the call returns.
            m_signal.DetachAll();
            m_bReleased = true;
            return 0;
        }
        delete this;
        return 0;
    }

    unsigned Listeners() const { return m_signal.GetCount(); }
    // Called with m_deliver held. False when a listener released the view,
    // which is then gone.
    bool Deliver(unsigned event, void* param) {
        ++m_nDelivering;
        m_signal.Commit(this, event, param, nullptr);
        --m_nDelivering;
        if (m_bReleased && m_nDelivering == 0) {
            delete this;
            return false;
        }
        return true;
    }

private:
    ~CZanStreamView() override = default;

    std::shared_ptr<tag_SourceState> m_state;
    IZanSignal m_signal{0};
    bool m_bFull = false;
    unsigned m_nDelivering = 0;
    bool m_bReleased = false;
};

class CZanStreamSourceImpl final : public IZanStreamSource {
public:
    CZanStreamSourceImpl(std::string name, std::shared_ptr<tag_SourceState> state)
        : m_name(std::move(name)), m_state(std::move(state)) {}

    int PutFrame(CPacket* frame) override {
        if (!frame) return ZAN_ERR_ARG;
        std::lock_guard<std::recursive_mutex> d(m_state->m_deliver);
        {
            std::lock_guard<std::mutex> g(m_state->m_lock);
            if (m_state->m_bEnded) return ZAN_ERR_STATE;
        }
        Broadcast(ZANSTREAM_EVENT_FRAME, frame);
        return ZAN_OK;
    }
    int End() override {
        std::lock_guard<std::recursive_mutex> d(m_state->m_deliver);
        {
            std::lock_guard<std::mutex> g(m_state->m_lock);
            if (m_state->m_bEnded) return ZAN_OK;
            m_state->m_bEnded = true;
        }
        Broadcast(ZANSTREAM_EVENT_END, nullptr);
        return ZAN_OK;
    }
    int WaitRoom(uint32_t ms) override {
        std::unique_lock<std::mutex> g(m_state->m_lock);
        auto ready = [this] { return m_state->m_nFull == 0; };
        if (ms == ZAN_INFINITE) {
            m_state->m_room.wait(g, ready);
            return ZAN_OK;
        }
        return m_state->m_room.wait_for(g, std::chrono::milliseconds(ms), ready) ? ZAN_OK
                                                                                 : ZAN_ERR_BUSY;
    }
    unsigned GetStreamCount() const override {
        std::lock_guard<std::mutex> g(m_state->m_lock);
        return (unsigned)m_state->m_views.size();
    }
    unsigned GetListeningCount() const override {
        std::lock_guard<std::mutex> g(m_state->m_lock);
        unsigned n = 0;
        for (const CZanStreamView* v : m_state->m_views) n += v->Listeners() > 0;
        return n;
    }
    int Release() override {
        {
            std::lock_guard<std::mutex> r(s_registryLock);
            Registry().erase(m_name);
        }
        {
            // Closed before the broadcast: a view opened meanwhile is either
            // refused or in the broadcast's list, and one attached later
            // hears the close from Attach.
            std::lock_guard<std::recursive_mutex> d(m_state->m_deliver);
            {
                std::lock_guard<std::mutex> g(m_state->m_lock);
                m_state->m_bClosed = true;
            }
            Broadcast(ZANSTREAM_EVENT_CLOSE, nullptr);
        }
        delete this;
        return 0;
    }

private:
    ~CZanStreamSourceImpl() override = default;

    // Called with m_deliver held, so no view goes away meanwhile.
    void Broadcast(unsigned event, void* param) {
        std::vector<CZanStreamView*> views;
        {
            std::lock_guard<std::mutex> g(m_state->m_lock);
            views = m_state->m_views;
        }
        for (CZanStreamView* v : views) {
            // A view released on another thread since the copy is skipped.
            {
                std::lock_guard<std::mutex> g(m_state->m_lock);
                auto& cur = m_state->m_views;
                if (std::find(cur.begin(), cur.end(), v) == cur.end()) continue;
            }
            v->Deliver(event, param);
        }
    }

    std::string m_name;
    std::shared_ptr<tag_SourceState> m_state;
};

}  // namespace

int ZanStreamCreate(IZanStream** out, const char* name, int /*mode*/) {
    if (!out) return ZAN_ERR_ARG;
    *out = nullptr;
    if (!name || !*name) return ZAN_ERR_ARG;
    std::shared_ptr<tag_SourceState> state;
    {
        std::lock_guard<std::mutex> r(s_registryLock);
        auto it = Registry().find(name);
        if (it == Registry().end()) return ZAN_ERR_NOTFOUND;
        state = it->second;
    }
    std::lock_guard<std::mutex> g(state->m_lock);
    if (state->m_bClosed) return ZAN_ERR_NOTFOUND;
    auto* view = new CZanStreamView(state);
    state->m_views.push_back(view);
    *out = view;
    return ZAN_OK;
}

int IZanStreamSource::Create(IZanStreamSource** out, const char* name) {
    if (!out) return ZAN_ERR_ARG;
    *out = nullptr;
    if (!name || !*name) return ZAN_ERR_ARG;
    std::lock_guard<std::mutex> r(s_registryLock);
    auto& reg = Registry();
    if (reg.count(name)) return ZAN_ERR_STATE;
    auto state = std::make_shared<tag_SourceState>();
    reg[name] = state;
    *out = new CZanStreamSourceImpl(name, state);
    return ZAN_OK;
}
