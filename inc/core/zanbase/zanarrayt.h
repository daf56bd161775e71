// Growable tables of slots with their own mutex.
//
// CZanArrayT<T> holds plain values (an all-zero slot is empty);
// CZanArrayP<T> holds T* with an ownership mode (1 delete, 2 free);
// CZanArrayR<T> adds mode 3: IZanRef::Release.
//
// Threads: operator[] takes no lock (callers wrap it in Lock/Unlock); the
// operations with a lock flag take m_mutex when the flag is true. m_mutex
// guards m_pData and m_nSize.
#pragma once

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "zandef.h"
#include "zanlistt.h"
#include "zanmutex.h"
#include "zanobject.h"

template <typename T>
class CZanArrayT : public CZanObject {
    static_assert(std::is_trivially_copyable_v<T>, "slots are copied as plain bytes");

public:
    // maximum 0: no limit.
    explicit CZanArrayT(unsigned maximum = 0) : m_nMax(maximum) {}
    CZanArrayT(const CZanArrayT&) = delete;
    CZanArrayT& operator=(const CZanArrayT&) = delete;
    ~CZanArrayT() override { CZanArrayT::RemoveAll(false); }

    // Frees the slots.
    virtual void RemoveAll(bool lock) {
        if (lock) Lock();
        std::free(m_pData);
        m_pData = nullptr;
        m_nSize = 0;
        if (lock) Unlock();
    }

    // The slot at index, growing the table to index + 8 slots (or to the
    // maximum) when needed. An index at or past a set maximum is fatal.
    T& operator[](unsigned index) {
        if (m_pData && index < m_nSize) return m_pData[index];
        unsigned long long want = static_cast<unsigned long long>(index) + 8;
        if (m_nMax && m_nMax < want) {
            if (m_nSize >= m_nMax || index >= m_nMax)
                ZanFatalTrace("inc/core/zanbase/zanarrayt", ClassName(), ZanTypeName<T>(),
                              "operator []", 53);
            want = m_nMax;
        }
        T* data = want <= 0xFFFFFFFFull ? static_cast<T*>(std::calloc(want, sizeof(T))) : nullptr;
        if (!data)
            ZanFatalTrace("inc/core/zanbase/zanarrayt", ClassName(), ZanTypeName<T>(),
                          "operator []", 57);
        if (m_pData) std::memcpy(static_cast<void*>(data), m_pData, sizeof(T) * m_nSize);
        std::free(m_pData);
        m_pData = data;
        m_nSize = static_cast<unsigned>(want);
        return m_pData[index];
    }

    // Lowest empty slot; else the first index past the end when the table
    // may still grow; else -1.
    int FindFree(bool lock) {
        if (lock) Lock();
        int found = -1;
        for (unsigned i = 0; i < m_nSize; ++i)
            if (IsEmptySlot(m_pData[i])) {
                found = static_cast<int>(i);
                break;
            }
        if (found < 0 && (m_nMax == 0 || m_nSize < m_nMax)) found = static_cast<int>(m_nSize);
        if (lock) Unlock();
        return found;
    }
    unsigned GetSize(bool lock) {
        if (lock) Lock();
        unsigned n = m_nSize;
        if (lock) Unlock();
        return n;
    }
    unsigned GetUsed(bool lock) {
        if (lock) Lock();
        unsigned n = 0;
        for (unsigned i = 0; i < m_nSize; ++i)
            if (!IsEmptySlot(m_pData[i])) ++n;
        if (lock) Unlock();
        return n;
    }
    unsigned GetMaximum() const { return m_nMax; }

    void Lock() { m_mutex.Enter(ZAN_INFINITE); }
    void Unlock() { m_mutex.Leave(); }

protected:
    static bool IsEmptySlot(const T& v) {
        static const T s_zero{};
        return std::memcmp(&v, &s_zero, sizeof(T)) == 0;
    }
    virtual const char* ClassName() const { return "CZanArrayT"; }

    CZanMutex m_mutex;
    T* m_pData = nullptr;
    unsigned m_nMax;
    unsigned m_nSize = 0;
};

template <typename T>
class CZanArrayP : public CZanArrayT<T*> {
public:
    explicit CZanArrayP(unsigned maximum = 0, int mode = ZAN_OWN_NONE)
        : CZanArrayT<T*>(maximum), m_nMode(mode) {}
    ~CZanArrayP() override { CZanArrayP::RemoveAll(false); }

    // Drops every element by the mode (1 delete, 2 free; others are left)
    // and frees the slots.
    void RemoveAll(bool lock) override {
        if (lock) this->Lock();
        DropElements();
        CZanArrayT<T*>::RemoveAll(false);
        if (lock) this->Unlock();
    }
    int GetMode() const { return m_nMode; }

protected:
    virtual void DropElements() {
        if (m_nMode != ZAN_OWN_DELETE && m_nMode != ZAN_OWN_FREE) return;
        for (unsigned i = 0; i < this->m_nSize; ++i) {
            T*& slot = this->m_pData[i];
            if (!slot) continue;
            if (m_nMode == ZAN_OWN_DELETE) {
                if constexpr (!std::is_void_v<T>) delete slot;
            } else {
                std::free(const_cast<void*>(static_cast<const void*>(slot)));
            }
            slot = nullptr;
        }
    }
    const char* ClassName() const override { return "CZanArrayP"; }

    int m_nMode;
};

// Mode 3 releases each element through IZanRef::Release; T must derive
// from IZanRef.
template <typename T>
class CZanArrayR : public CZanArrayP<T> {
public:
    explicit CZanArrayR(unsigned maximum = 0, int mode = ZAN_OWN_RELEASE)
        : CZanArrayP<T>(maximum, mode) {}
    ~CZanArrayR() override { CZanArrayR::RemoveAll(false); }

    void RemoveAll(bool lock) override { CZanArrayP<T>::RemoveAll(lock); }

protected:
    void DropElements() override {
        if (this->m_nMode != ZAN_OWN_RELEASE) {
            CZanArrayP<T>::DropElements();
            return;
        }
        for (unsigned i = 0; i < this->m_nSize; ++i) {
            T*& slot = this->m_pData[i];
            if (!slot) continue;
            T* p = slot;
            slot = nullptr;
            p->Release();
        }
    }
    const char* ClassName() const override { return "CZanArrayR"; }
};
