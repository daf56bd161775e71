// CZanList: a list of untyped pointers with the position operations of
// CZanListT. Positions are opaque handles (void*, null: none). RemoveAll
// hands every element to the virtual OnDataFree(void*), which subclasses
// override to release what they keep; the base leaves elements alone.
// Like the templates it has no lock of its own.
#pragma once

#include "zandef.h"
#include "zanlistt.h"
#include "zanobject.h"

class ZAN_EXPORT CZanList : public CZanObject {
public:
    typedef void* POSITION;

    explicit CZanList(unsigned blockSize = 10);
    CZanList(const CZanList&) = delete;
    CZanList& operator=(const CZanList&) = delete;
    // Subclasses that override OnDataFree call RemoveAll in their own
    // destructor; by the time this one runs only the base hook is left.
    ~CZanList() override;

    virtual void RemoveAll();
    virtual void OnDataFree(void* data);

    POSITION AddHead(void* data);
    POSITION AddTail(void* data);
    POSITION InsertNext(POSITION pos, void* data);  // null: AddTail
    POSITION InsertPrev(POSITION pos, void* data);  // null: AddHead

    POSITION GetHead() const;
    POSITION GetTail() const;
    POSITION GetNext(POSITION pos) const;  // null for null
    POSITION GetPrev(POSITION pos) const;

    int GetAt(POSITION pos, void*& out) const;  // -4 for null
    // The element stored at the position, or null for a null position.
    void* GetAt(POSITION pos) const;
    POSITION FindIndex(int index) const;  // null outside 0..count-1
    POSITION Find(void* data) const;
    // The index-th element, or null outside 0..count-1.
    void* operator[](int index) const;
    int PeekHead(void*& out) const;  // -9 when empty
    int PeekTail(void*& out) const;

    // Removal hands the element to the caller; OnDataFree is not called.
    int RemoveAt(POSITION pos, void*& out);  // -1 for null
    int RemoveHead(void*& out);              // -9 when empty
    int RemoveTail(void*& out);              // -9 when empty

    unsigned GetCount() const;
    bool IsEmpty() const;
    unsigned GetBlockCount() const;

private:
    // Routes the template's per-element hook to OnDataFree(void*).
    class CImpl : public CZanListT<void*> {
    public:
        CImpl(CZanList* owner, unsigned blockSize) : CZanListT<void*>(blockSize), m_pOwner(owner) {}
        void OnDataFree(void** value) override {
            if (m_pOwner && value) m_pOwner->OnDataFree(*value);
        }
        CZanList* m_pOwner;
    };
    static CImpl::POSITION Node(POSITION pos) { return static_cast<CImpl::POSITION>(pos); }

    CImpl m_list;
};
