#pragma once
// CItemName: the name text of one record, compact and immutable.
//
// A name is stored once on the heap as a small header (reference count, length, form) followed
// by its characters: one byte each when every character is at most U+00FF (Latin-1, the common
// case), else the UTF-16 code units as they are. Copies share the storage (the count is atomic,
// so a copy may go to another thread) and no operation changes it in place: assigning a new
// text gives the name new storage. The form is chosen from the text alone, so equal texts always
// have the same form and compare bytewise.
//
// A name converts to QString (a copy) wherever one is expected; View() gives the text without
// copying it.

#include <QAnyStringView>
#include <QHashFunctions>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <atomic>
#include <cstdint>

class CItemName {
public:
    CItemName() noexcept = default;
    CItemName(const QString& text) : CItemName(QStringView(text)) {}  // NOLINT: implicit by design
    CItemName(QStringView text);                                      // NOLINT
    CItemName(QLatin1StringView text);                                // NOLINT
    // Characters in Latin-1 (one byte each) or UTF-16 code units; the form is chosen here.
    static CItemName FromLatin1(const char* data, qsizetype size);
    static CItemName FromUtf16(const char16_t* data, qsizetype size);

    CItemName(const CItemName& other) noexcept : m_p(other.m_p)
    {
        if (m_p)
            m_p->ref.fetch_add(1, std::memory_order_relaxed);
    }
    CItemName(CItemName&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    CItemName& operator=(const CItemName& other) noexcept
    {
        CItemName copy(other);
        Swap(copy);
        return *this;
    }
    CItemName& operator=(CItemName&& other) noexcept
    {
        Swap(other);
        return *this;
    }
    ~CItemName() { Release(); }
    void Swap(CItemName& other) noexcept { std::swap(m_p, other.m_p); }

    qsizetype size() const { return m_p ? qsizetype(m_p->size) : 0; }
    qsizetype length() const { return size(); }
    bool isEmpty() const { return m_p == nullptr; }

    // The form of the storage: Latin1Data() is valid when IsLatin1(), Utf16Data() otherwise.
    // The empty name is Latin-1.
    bool IsLatin1() const { return !m_p || !m_p->wide; }
    const char* Latin1Data() const { return m_p ? reinterpret_cast<const char*>(m_p + 1) : ""; }
    const char16_t* Utf16Data() const { return m_p ? reinterpret_cast<const char16_t*>(m_p + 1) : u""; }

    QAnyStringView View() const
    {
        if (IsLatin1())
            return QLatin1StringView(Latin1Data(), size());
        return QStringView(Utf16Data(), size());
    }
    QString ToString() const;
    void AppendTo(QString& out) const
    {
        if (IsLatin1())
            out.append(QLatin1StringView(Latin1Data(), size()));
        else
            out.append(QStringView(Utf16Data(), size()));
    }
    operator QString() const { return ToString(); }  // NOLINT: implicit by design

    friend bool operator==(const CItemName& a, const CItemName& b) noexcept { return Equal(a, b); }
    friend bool operator!=(const CItemName& a, const CItemName& b) noexcept { return !Equal(a, b); }
    friend bool operator==(const CItemName& a, QStringView b) noexcept { return Equal(a, b); }
    friend bool operator!=(const CItemName& a, QStringView b) noexcept { return !Equal(a, b); }
    friend bool operator==(QStringView a, const CItemName& b) noexcept { return Equal(b, a); }
    friend bool operator!=(QStringView a, const CItemName& b) noexcept { return !Equal(b, a); }
    friend bool operator==(const CItemName& a, const QString& b) noexcept { return Equal(a, QStringView(b)); }
    friend bool operator!=(const CItemName& a, const QString& b) noexcept { return !Equal(a, QStringView(b)); }
    friend bool operator==(const QString& a, const CItemName& b) noexcept { return Equal(b, QStringView(a)); }
    friend bool operator!=(const QString& a, const CItemName& b) noexcept { return !Equal(b, QStringView(a)); }
    friend bool operator==(const CItemName& a, QLatin1StringView b) noexcept { return Equal(a, b); }
    friend bool operator!=(const CItemName& a, QLatin1StringView b) noexcept { return !Equal(a, b); }
    // The order of QString: UTF-16 code units compared as unsigned numbers.
    friend bool operator<(const CItemName& a, const CItemName& b) noexcept { return Compare(a, b) < 0; }
    static int Compare(const CItemName& a, const CItemName& b) noexcept;

    size_t Hash(size_t seed) const noexcept;

private:
    struct CHeader {
        std::atomic<std::uint32_t> ref;
        std::uint32_t size : 31;
        std::uint32_t wide : 1;
    };
    static_assert(sizeof(CHeader) == 8, "the header is two words");

    static CHeader* Allocate(qsizetype size, bool wide);
    void Release() noexcept
    {
        if (m_p && m_p->ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
            Free(m_p);
        m_p = nullptr;
    }
    static void Free(CHeader* header) noexcept;
    static bool Equal(const CItemName& a, const CItemName& b) noexcept;
    static bool Equal(const CItemName& a, QStringView b) noexcept;
    static bool Equal(const CItemName& a, QLatin1StringView b) noexcept;

    CHeader* m_p = nullptr;
};

inline size_t qHash(const CItemName& name, size_t seed = 0) noexcept
{
    return name.Hash(seed);
}
