// Doubly linked lists whose nodes come from blocks allocated together.
//
// CZanListT<T> holds values; CZanListP<T> holds T* with an ownership mode
// that decides what RemoveAll does with each element. A position is a node
// pointer (null: none). Lists have no lock of their own: their owners lock.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "zandef.h"
#include "zanobject.h"

// Ownership modes of CZanListP, CZanArrayP and CZanArrayR.
enum : int {
    ZAN_OWN_NONE = 0,     // elements are left alone
    ZAN_OWN_DELETE = 1,   // elements are deleted
    ZAN_OWN_FREE = 2,     // elements are released with free()
    ZAN_OWN_RELEASE = 3,  // arrays: IZanRef::Release; lists: left alone
};

// Readable name of a type for the fatal traces, e.g. "int" or "IKivItem*".
inline std::string ZanTypeNameFrom(const char* pretty) {
    std::string f = pretty;
    std::string::size_type b = f.find("T = ");
    if (b == std::string::npos) return "?";
    b += 4;
    std::string::size_type e = f.find_first_of(";]", b);
    return f.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

template <typename T>
const char* ZanTypeName() {
    static const std::string s_name = ZanTypeNameFrom(__PRETTY_FUNCTION__);
    return s_name.c_str();
}

// Prints the fatal trace with the given header, class, function and line,
// then stops the program (assert in debug builds, abort otherwise: the
// callers cannot go on after it).
[[noreturn]] inline void ZanFatalTrace(const char* header, const char* cls, const char* type,
                                       const char* func, int line) {
    std::string name = std::string(cls) + "<" + type + ">::" + func;
    ZAN_ASSERT_TRACE(header, name.c_str(), line);
    std::abort();
}

template <typename T>
class CZanListT : public CZanObject {
    static_assert(std::is_trivially_copyable_v<T>, "list values are copied as plain words");

public:
    struct NODE {
        NODE* pNext;
        NODE* pPrev;
        T data;
    };
    typedef NODE* POSITION;

    explicit CZanListT(unsigned blockSize = 16) : m_nBlockSize(blockSize ? blockSize : 16) {}
    CZanListT(const CZanListT&) = delete;
    CZanListT& operator=(const CZanListT&) = delete;
    ~CZanListT() override { CZanListT::RemoveAll(); }

    // Every element goes through OnDataFree; all node blocks are freed.
    virtual void RemoveAll() {
        for (NODE* p = m_pHead; p; p = p->pNext) OnDataFree(&p->data);
        m_nCount = 0;
        m_pHead = m_pTail = m_pFree = nullptr;
        while (m_pBlocks) {
            void* next = *static_cast<void**>(m_pBlocks);
            std::free(m_pBlocks);
            m_pBlocks = next;
        }
    }
    // Called by RemoveAll for each value; plain lists leave values alone.
    virtual void OnDataFree(T* /*value*/) {}

    POSITION AddHead(const T& value) {
        NODE* p = NewNode(nullptr, m_pHead);
        p->data = value;
        if (m_pHead)
            m_pHead->pPrev = p;
        else
            m_pTail = p;
        m_pHead = p;
        return p;
    }
    POSITION AddTail(const T& value) {
        NODE* p = NewNode(m_pTail, nullptr);
        p->data = value;
        if (m_pTail)
            m_pTail->pNext = p;
        else
            m_pHead = p;
        m_pTail = p;
        return p;
    }
    // After the position; appends for null.
    POSITION InsertNext(POSITION pos, const T& value) {
        if (!pos) return AddTail(value);
        NODE* p = NewNode(pos, pos->pNext);
        p->data = value;
        if (pos->pNext)
            pos->pNext->pPrev = p;
        else
            m_pTail = p;
        pos->pNext = p;
        return p;
    }
    // Before the position; prepends for null.
    POSITION InsertPrev(POSITION pos, const T& value) {
        if (!pos) return AddHead(value);
        NODE* p = NewNode(pos->pPrev, pos);
        p->data = value;
        if (pos->pPrev)
            pos->pPrev->pNext = p;
        else
            m_pHead = p;
        pos->pPrev = p;
        return p;
    }

    POSITION GetHead() const { return m_pHead; }
    POSITION GetTail() const { return m_pTail; }
    POSITION GetNext(POSITION pos) const { return pos ? pos->pNext : nullptr; }
    POSITION GetPrev(POSITION pos) const { return pos ? pos->pPrev : nullptr; }

    int GetAt(POSITION pos, T& out) const {
        if (!pos) return ZAN_ERR_ARG;
        out = pos->data;
        return ZAN_OK;
    }
    // The index-th node from the head; null outside 0..count-1.
    POSITION FindIndex(int index) const {
        if (index < 0 || static_cast<unsigned>(index) >= m_nCount) return nullptr;
        NODE* p = m_pHead;
        while (index-- > 0) p = p->pNext;
        return p;
    }
    POSITION Find(const T& value) const {
        for (NODE* p = m_pHead; p; p = p->pNext)
            if (p->data == value) return p;
        return nullptr;
    }
    int PeekHead(T& out) const {
        if (!m_pHead) return ZAN_ERR_EMPTY;
        out = m_pHead->data;
        return ZAN_OK;
    }
    int PeekTail(T& out) const {
        if (!m_pTail) return ZAN_ERR_EMPTY;
        out = m_pTail->data;
        return ZAN_OK;
    }

    // Removal hands the value to the caller; the ownership mode never applies.
    int RemoveAt(POSITION pos, T& out) {
        if (!pos) return ZAN_ERR_FAIL;
        out = pos->data;
        Unlink(pos);
        FreeNode(pos, false);
        return ZAN_OK;
    }
    int RemoveHead(T& out) {
        NODE* p = m_pHead;
        if (!p) return ZAN_ERR_EMPTY;
        out = p->data;
        Unlink(p);
        p->data = T{};
        FreeNode(p, false);
        return ZAN_OK;
    }
    int RemoveTail(T& out) {
        NODE* p = m_pTail;
        if (!p) return ZAN_ERR_EMPTY;
        out = p->data;
        Unlink(p);
        FreeNode(p, false);
        return ZAN_OK;
    }

    unsigned GetCount() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }
    unsigned GetBlockSize() const { return m_nBlockSize; }
    // Number of node blocks held; 0 for an emptied list.
    unsigned GetBlockCount() const {
        unsigned n = 0;
        for (void* b = m_pBlocks; b; b = *static_cast<void**>(b)) ++n;
        return n;
    }

protected:
    void AllocFreeNode() {
        if (m_pFree) return;
        // The block starts with the link to the next block; the nodes follow
        // at the first offset aligned for NODE, and the block itself is
        // aligned for both.
        const size_t bytes = (kNodeOffset + sizeof(NODE) * m_nBlockSize + kBlockAlign - 1) /
                             kBlockAlign * kBlockAlign;
        void* block = std::aligned_alloc(kBlockAlign, bytes);
        if (!block)
            ZanFatalTrace("inc/core/zanbase/zanlistt", "CZanListT", ZanTypeName<T>(),
                          "AllocFreeNode", 101);
        NODE* nodes = reinterpret_cast<NODE*>(static_cast<char*>(block) + kNodeOffset);
        // Chain backwards so that the block's first node is taken first.
        for (unsigned i = m_nBlockSize; i-- > 0;) {
            nodes[i].pNext = m_pFree;
            nodes[i].pPrev = nullptr;
            nodes[i].data = T{};
            m_pFree = &nodes[i];
        }
        *static_cast<void**>(block) = m_pBlocks;
        m_pBlocks = block;
    }
    NODE* NewNode(NODE* prev, NODE* next) {
        AllocFreeNode();
        if (!m_pFree)
            ZanFatalTrace("inc/core/zanbase/zanlistt", "CZanListT", ZanTypeName<T>(), "NewNode",
                          79);
        NODE* p = m_pFree;
        m_pFree = p->pNext;
        p->pPrev = prev;
        p->pNext = next;
        ++m_nCount;
        return p;
    }
    void FreeNode(NODE* p, bool applyMode) {
        if (!p) return;
        if (applyMode) OnDataFree(&p->data);
        p->pNext = m_pFree;
        m_pFree = p;
        if (--m_nCount == 0) RemoveAll();  // an emptied list holds no memory
    }
    void Unlink(NODE* p) {
        if (p->pPrev)
            p->pPrev->pNext = p->pNext;
        else
            m_pHead = p->pNext;
        if (p->pNext)
            p->pNext->pPrev = p->pPrev;
        else
            m_pTail = p->pPrev;
    }

    static constexpr size_t kBlockAlign = alignof(NODE) > alignof(void*) ? alignof(NODE)
                                                                         : alignof(void*);
    static constexpr size_t kNodeOffset =
        (sizeof(void*) + alignof(NODE) - 1) / alignof(NODE) * alignof(NODE);

    NODE* m_pHead = nullptr;
    NODE* m_pTail = nullptr;
    NODE* m_pFree = nullptr;
    void* m_pBlocks = nullptr;
    unsigned m_nBlockSize;
    unsigned m_nCount = 0;
};

// A list of T* whose RemoveAll applies the ownership mode: 1 deletes,
// 2 frees, any other value leaves the element alone.
template <typename T>
class CZanListP : public CZanListT<T*> {
public:
    explicit CZanListP(int mode = ZAN_OWN_NONE, unsigned blockSize = 16)
        : CZanListT<T*>(blockSize), m_nMode(mode) {}
    ~CZanListP() override { CZanListP::RemoveAll(); }

    void RemoveAll() override { CZanListT<T*>::RemoveAll(); }
    void OnDataFree(T** value) override {
        if (!value || !*value) return;
        if (m_nMode == ZAN_OWN_DELETE) {
            if constexpr (!std::is_void_v<T>) delete *value;
            *value = nullptr;
        } else if (m_nMode == ZAN_OWN_FREE) {
            std::free(const_cast<void*>(static_cast<const void*>(*value)));
            *value = nullptr;
        }
    }
    int GetMode() const { return m_nMode; }

protected:
    int m_nMode;
};
