#pragma once
// CList: a doubly linked list of values with stable positions.
//
// Nodes are allocated in blocks and reused through a free list, so inserting a record costs no
// allocation most of the time. A POSITION names one node; it stays valid while other nodes are
// inserted or removed anywhere, and becomes invalid when its own node is removed (RemoveAt,
// RemoveAll). The storage of removed nodes is reused, so a stale POSITION must never be used.
// The null POSITION means "none".

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

struct CListPosition;  // opaque: a POSITION is a node address
using POSITION = CListPosition*;

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList {
public:
    explicit CList(int nBlockSize = 10) : m_nBlockSize(nBlockSize > 0 ? nBlockSize : 10) {}
    ~CList() { RemoveAll(); }

    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }

    POSITION GetHeadPosition() const { return ToPos(m_pHead); }
    POSITION GetTailPosition() const { return ToPos(m_pTail); }

    TYPE& GetHead() { return m_pHead->data; }
    const TYPE& GetHead() const { return m_pHead->data; }
    TYPE& GetTail() { return m_pTail->data; }
    const TYPE& GetTail() const { return m_pTail->data; }

    // Returns the record at rPosition and moves rPosition to the following one (none after the
    // last record).
    TYPE& GetNext(POSITION& rPosition)
    {
        CNode* node = ToNode(rPosition);
        rPosition = ToPos(node->pNext);
        return node->data;
    }
    const TYPE& GetNext(POSITION& rPosition) const
    {
        const CNode* node = ToNode(rPosition);
        rPosition = ToPos(node->pNext);
        return node->data;
    }
    TYPE& GetPrev(POSITION& rPosition)
    {
        CNode* node = ToNode(rPosition);
        rPosition = ToPos(node->pPrev);
        return node->data;
    }
    const TYPE& GetPrev(POSITION& rPosition) const
    {
        const CNode* node = ToNode(rPosition);
        rPosition = ToPos(node->pPrev);
        return node->data;
    }

    // Neighbours without moving a cursor.
    POSITION Next(POSITION position) const { return ToPos(ToNode(position)->pNext); }
    POSITION Prev(POSITION position) const { return ToPos(ToNode(position)->pPrev); }

    TYPE& GetAt(POSITION position) { return ToNode(position)->data; }
    const TYPE& GetAt(POSITION position) const { return ToNode(position)->data; }
    void SetAt(POSITION position, ARG_TYPE newElement) { ToNode(position)->data = newElement; }

    POSITION AddHead(ARG_TYPE newElement) { return ToPos(Link(NewNode(newElement), nullptr, m_pHead)); }
    POSITION AddTail(ARG_TYPE newElement) { return ToPos(Link(NewNode(newElement), m_pTail, nullptr)); }

    // Inserts right after the given record; with none it appends, exactly as AddTail.
    POSITION InsertAfter(POSITION position, ARG_TYPE newElement)
    {
        if (!position)
            return AddTail(newElement);
        CNode* prev = ToNode(position);
        return ToPos(Link(NewNode(newElement), prev, prev->pNext));
    }
    // Inserts right before the given record; with none it prepends, as AddHead.
    POSITION InsertBefore(POSITION position, ARG_TYPE newElement)
    {
        if (!position)
            return AddHead(newElement);
        CNode* next = ToNode(position);
        return ToPos(Link(NewNode(newElement), next->pPrev, next));
    }

    void RemoveAt(POSITION position)
    {
        CNode* node = ToNode(position);
        (node->pPrev ? node->pPrev->pNext : m_pHead) = node->pNext;
        (node->pNext ? node->pNext->pPrev : m_pTail) = node->pPrev;
        FreeNode(node);
    }

    // Removes every record and releases every block.
    void RemoveAll()
    {
        for (CNode* node = m_pHead; node;) {
            CNode* next = node->pNext;
            node->data.~TYPE();
            node = next;
        }
        for (CBlock* block = m_pBlocks; block;) {
            CBlock* next = block->pNext;
            std::free(block);
            block = next;
        }
        m_pHead = m_pTail = nullptr;
        m_pFree = m_pFreeTail = nullptr;
        m_pBlocks = m_pBlocksTail = nullptr;
        m_nCount = 0;
    }

    // The n-th record counted from 0; none when n is negative or not less than the count.
    POSITION FindIndex(int nIndex) const
    {
        if (nIndex < 0 || nIndex >= m_nCount)
            return nullptr;
        CNode* node = m_pHead;
        while (nIndex-- > 0)
            node = node->pNext;
        return ToPos(node);
    }

    // Moves every record of `other` right after `position` (appended at the end with none, as
    // InsertAfter does). Positions of the moved records stay valid and now belong to this list;
    // `other` is left empty. O(1): the blocks that hold the moved nodes change owner with them.
    void SpliceAfter(POSITION position, CList& other)
    {
        if (&other == this || other.m_nCount == 0) {
            AdoptStorage(other);
            return;
        }
        CNode* first = other.m_pHead;
        CNode* last = other.m_pTail;
        CNode* prev = position ? ToNode(position) : m_pTail;
        CNode* next = prev ? prev->pNext : m_pHead;
        first->pPrev = prev;
        last->pNext = next;
        (prev ? prev->pNext : m_pHead) = first;
        (next ? next->pPrev : m_pTail) = last;
        m_nCount += other.m_nCount;
        other.m_pHead = other.m_pTail = nullptr;
        other.m_nCount = 0;
        AdoptStorage(other);
    }

private:
    struct CNode {
        CNode* pNext;
        CNode* pPrev;
        TYPE data;
    };
    struct CBlock {
        CBlock* pNext;
    };
    // Nodes of a block follow its header, aligned for CNode.
    static constexpr std::size_t kHeader =
        (sizeof(CBlock) + alignof(CNode) - 1) / alignof(CNode) * alignof(CNode);

    static POSITION ToPos(CNode* node) { return reinterpret_cast<POSITION>(node); }
    static CNode* ToNode(POSITION position) { return reinterpret_cast<CNode*>(position); }

    CNode* Link(CNode* node, CNode* prev, CNode* next)
    {
        node->pPrev = prev;
        node->pNext = next;
        (prev ? prev->pNext : m_pHead) = node;
        (next ? next->pPrev : m_pTail) = node;
        ++m_nCount;
        return node;
    }

    CNode* NewNode(ARG_TYPE value)
    {
        if (!m_pFree)
            GrowFreeList();
        CNode* node = m_pFree;
        new (&node->data) TYPE(value);  // may throw: the node then stays on the free list
        m_pFree = node->pNext;
        if (!m_pFree)
            m_pFreeTail = nullptr;
        return node;
    }

    void FreeNode(CNode* node)
    {
        node->data.~TYPE();
        node->pNext = m_pFree;
        if (!m_pFree)
            m_pFreeTail = node;
        m_pFree = node;
        --m_nCount;
    }

    void GrowFreeList()
    {
        void* raw = std::malloc(kHeader + sizeof(CNode) * static_cast<std::size_t>(m_nBlockSize));
        if (!raw)
            throw std::bad_alloc();
        CBlock* block = static_cast<CBlock*>(raw);
        block->pNext = nullptr;
        (m_pBlocksTail ? m_pBlocksTail->pNext : m_pBlocks) = block;
        m_pBlocksTail = block;
        CNode* nodes = reinterpret_cast<CNode*>(static_cast<char*>(raw) + kHeader);
        // Chain the new nodes so that the first one is handed out first.
        for (int i = m_nBlockSize - 1; i >= 0; --i) {
            nodes[i].pNext = m_pFree;
            if (!m_pFree)
                m_pFreeTail = &nodes[i];
            m_pFree = &nodes[i];
        }
    }

    // Takes over the blocks and free nodes of `other`, which must hold no records.
    void AdoptStorage(CList& other)
    {
        if (&other == this || other.m_nCount != 0)
            return;
        if (other.m_pBlocks) {
            (m_pBlocksTail ? m_pBlocksTail->pNext : m_pBlocks) = other.m_pBlocks;
            m_pBlocksTail = other.m_pBlocksTail;
        }
        if (other.m_pFree) {
            other.m_pFreeTail->pNext = m_pFree;
            if (!m_pFree)
                m_pFreeTail = other.m_pFreeTail;
            m_pFree = other.m_pFree;
        }
        other.m_pBlocks = other.m_pBlocksTail = nullptr;
        other.m_pFree = other.m_pFreeTail = nullptr;
    }

    CNode* m_pHead = nullptr;
    CNode* m_pTail = nullptr;
    CNode* m_pFree = nullptr;
    CNode* m_pFreeTail = nullptr;
    CBlock* m_pBlocks = nullptr;
    CBlock* m_pBlocksTail = nullptr;
    int m_nCount = 0;
    int m_nBlockSize;
};
