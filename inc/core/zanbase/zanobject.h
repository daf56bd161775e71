// Object root, reference count and state word.
#pragma once

#include <atomic>
#include <cstdint>

#include "zandef.h"

class ZAN_EXPORT CZanObject {
public:
    CZanObject() = default;
    virtual ~CZanObject() = default;
};

// Listener and handler type used by signals, timers and the libraries:
// a member function of a CZanObject-derived class.
typedef int (CZanObject::*ZanSignalHandler)(CZanObject* sender, unsigned event, void* param1,
                                            void* param2);

// Reference count starting at 1. The base Release deletes the object when
// the count reaches 0; classes that need their own clean-up override it.
class ZAN_EXPORT IZanRef {
public:
    IZanRef() = default;
    IZanRef(const IZanRef&) : m_nRef(1) {}
    IZanRef& operator=(const IZanRef&) { return *this; }
    virtual ~IZanRef() = default;

    virtual int AddRef() { return m_nRef.fetch_add(1, std::memory_order_relaxed) + 1; }
    virtual int Release() {
        int n = m_nRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0) delete this;
        return n;
    }
    int GetRef() const { return m_nRef.load(std::memory_order_relaxed); }

protected:
    // Drops one reference without deleting; for overrides of Release.
    int ReleaseRef() { return m_nRef.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<int> m_nRef{1};
};

// State and error word. Bits are indexes (0..31); every operation is atomic
// because render and event threads share the word.
class ZAN_EXPORT IZanState {
public:
    IZanState() = default;
    IZanState(const IZanState& o) : m_uState(o.m_uState.load()), m_nError(o.m_nError.load()) {}
    IZanState& operator=(const IZanState& o) {
        m_uState.store(o.m_uState.load());
        m_nError.store(o.m_nError.load());
        return *this;
    }
    virtual ~IZanState() = default;

    bool CheckState(unsigned bit) const {
        return bit < 32 && (m_uState.load(std::memory_order_acquire) >> bit) & 1u;
    }
    // Both return the previous value of the bit.
    bool SetState(unsigned bit) {
        if (bit >= 32) return false;
        return (m_uState.fetch_or(1u << bit, std::memory_order_acq_rel) >> bit) & 1u;
    }
    bool ClearState(unsigned bit) {
        if (bit >= 32) return false;
        return (m_uState.fetch_and(~(1u << bit), std::memory_order_acq_rel) >> bit) & 1u;
    }
    // Replaces the whole word: ResetState(2) leaves only bit 1 set.
    uint32_t ResetState(uint32_t value) {
        return m_uState.exchange(value, std::memory_order_acq_rel);
    }
    uint32_t GetState() const { return m_uState.load(std::memory_order_acquire); }

    int GetError() const { return m_nError.load(std::memory_order_acquire); }
    void SetError(int error) { m_nError.store(error, std::memory_order_release); }

private:
    std::atomic<uint32_t> m_uState{0};
    std::atomic<int> m_nError{0};
};
