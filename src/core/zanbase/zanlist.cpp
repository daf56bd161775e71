// CZanList: the untyped list, a thin face over CZanListT<void*>.
#include "zanlist.h"

// m_list gets this object as its owner; the destructor clears that link after emptying the list.
CZanList::CZanList(unsigned blockSize) : m_list(this, blockSize) {}

CZanList::~CZanList() {
    // The list is emptied while this object is still whole, and only then is the owner link cut,
    // so m_list's own teardown no longer refers back here.
    RemoveAll();
    m_list.m_pOwner = nullptr;
}

void CZanList::RemoveAll() {
    m_list.RemoveAll();
}

// Hook with an empty body: no element data is released through it, so whatever the stored pointers
// refer to stays with the caller.
void CZanList::OnDataFree(void* /*data*/) {}

CZanList::POSITION CZanList::AddHead(void* data) {
    return m_list.AddHead(data);
}
CZanList::POSITION CZanList::AddTail(void* data) {
    return m_list.AddTail(data);
}
CZanList::POSITION CZanList::InsertNext(POSITION pos, void* data) {
    return m_list.InsertNext(Node(pos), data);
}
CZanList::POSITION CZanList::InsertPrev(POSITION pos, void* data) {
    return m_list.InsertPrev(Node(pos), data);
}

CZanList::POSITION CZanList::GetHead() const {
    return m_list.GetHead();
}
CZanList::POSITION CZanList::GetTail() const {
    return m_list.GetTail();
}
CZanList::POSITION CZanList::GetNext(POSITION pos) const {
    return m_list.GetNext(Node(pos));
}
CZanList::POSITION CZanList::GetPrev(POSITION pos) const {
    return m_list.GetPrev(Node(pos));
}

int CZanList::GetAt(POSITION pos, void*& out) const {
    return m_list.GetAt(Node(pos), out);
}
// v starts null, so a position for which GetAt writes nothing returns null; the int overload
// reports the result code instead.
void* CZanList::GetAt(POSITION pos) const {
    void* v = nullptr;
    m_list.GetAt(Node(pos), v);
    return v;
}
CZanList::POSITION CZanList::FindIndex(int index) const {
    return m_list.FindIndex(index);
}
CZanList::POSITION CZanList::Find(void* data) const {
    return m_list.Find(data);
}
// Resolves the index with FindIndex, then reads it through the pointer form of GetAt above, which
// falls back to null.
void* CZanList::operator[](int index) const {
    return GetAt(FindIndex(index));
}
int CZanList::PeekHead(void*& out) const {
    return m_list.PeekHead(out);
}
int CZanList::PeekTail(void*& out) const {
    return m_list.PeekTail(out);
}

// The out-parameter forms return m_list's result code and hand the removed pointer back in out.
int CZanList::RemoveAt(POSITION pos, void*& out) {
    return m_list.RemoveAt(Node(pos), out);
}
int CZanList::RemoveHead(void*& out) {
    return m_list.RemoveHead(out);
}
int CZanList::RemoveTail(void*& out) {
    return m_list.RemoveTail(out);
}

unsigned CZanList::GetCount() const {
    return m_list.GetCount();
}
bool CZanList::IsEmpty() const {
    return m_list.IsEmpty();
}
unsigned CZanList::GetBlockCount() const {
    return m_list.GetBlockCount();
}
