/*
 * Builds and reads the shared name storage: one malloc block holds the header and, right after it,
 * the characters in the form its wide bit names. The constructors choose that form from the text,
 * and equality, ordering and hashing read the characters in place, comparing bytes directly when
 * both sides share a form.
 */
#include "model/item_name.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

CItemName::CHeader* CItemName::Allocate(qsizetype size, bool wide)
{
    // The length must fit the header's 31-bit field.
    if (size < 0 || size > 0x7FFFFFFF)
        throw std::bad_alloc();
    // Five characters take 8 + 5 = 13 bytes in Latin-1 and 8 + 10 = 18 in UTF-16.
    const std::size_t bytes = sizeof(CHeader) + std::size_t(size) * (wide ? 2 : 1);
    void* raw = std::malloc(bytes);
    if (!raw)
        throw std::bad_alloc();
    // The count starts at 1: the new name is the only owner.
    return new (raw) CHeader{{1u}, static_cast<std::uint32_t>(size), wide ? 1u : 0u};
}

void CItemName::Free(CHeader* header) noexcept
{
    header->~CHeader();
    std::free(header);
}

CItemName CItemName::FromLatin1(const char* data, qsizetype size)
{
    CItemName name;
    // Zero or negative length allocates nothing, leaving the null pointer that isEmpty() tests.
    if (size > 0) {
        name.m_p = Allocate(size, false);
        std::memcpy(static_cast<void*>(name.m_p + 1), data, std::size_t(size));
    }
    return name;
}

CItemName CItemName::FromUtf16(const char16_t* data, qsizetype size)
{
    CItemName name;
    if (size <= 0)
        return name;
    // One unit above U+00FF makes the whole name wide: "é" stays Latin-1, "€" does not.
    const bool wide = std::any_of(data, data + size, [](char16_t c) { return c > 0xFF; });
    name.m_p = Allocate(size, wide);
    if (wide) {
        std::memcpy(static_cast<void*>(name.m_p + 1), data, std::size_t(size) * 2);
    } else {
        char* out = reinterpret_cast<char*>(name.m_p + 1);
        for (qsizetype i = 0; i < size; ++i)
            out[i] = static_cast<char>(data[i]);
    }
    return name;
}

CItemName::CItemName(QStringView text) : CItemName(FromUtf16(text.utf16(), text.size())) {}

CItemName::CItemName(QLatin1StringView text) : CItemName(FromLatin1(text.data(), text.size())) {}

QString CItemName::ToString() const
{
    if (!m_p)
        return QString();
    if (IsLatin1())
        return QString::fromLatin1(Latin1Data(), size());
    return QString(reinterpret_cast<const QChar*>(Utf16Data()), size());
}

bool CItemName::Equal(const CItemName& a, const CItemName& b) noexcept
{
    // Shared storage, or two empty names.
    if (a.m_p == b.m_p)
        return true;
    if (a.size() != b.size() || a.IsLatin1() != b.IsLatin1())
        return false;  // each text has one form, so different forms are different texts
    const std::size_t bytes = std::size_t(a.size()) * (a.IsLatin1() ? 1 : 2);
    return std::memcmp(a.m_p + 1, b.m_p + 1, bytes) == 0;
}

bool CItemName::Equal(const CItemName& a, QStringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    if (a.IsLatin1())
        return QLatin1StringView(a.Latin1Data(), a.size()) == b;
    return std::memcmp(a.Utf16Data(), b.utf16(), std::size_t(b.size()) * 2) == 0;
}

bool CItemName::Equal(const CItemName& a, QLatin1StringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    if (a.IsLatin1())
        return std::memcmp(a.Latin1Data(), b.data(), std::size_t(b.size())) == 0;
    return QStringView(a.Utf16Data(), a.size()) == b;
}

int CItemName::Compare(const CItemName& a, const CItemName& b) noexcept
{
    // memcmp compares unsigned bytes, which for Latin-1 is the order of the code units; on a
    // common prefix, as with "ab" and "abc", the shorter comes first.
    if (a.IsLatin1() && b.IsLatin1()) {
        const qsizetype common = std::min(a.size(), b.size());
        const int order = common > 0 ? std::memcmp(a.Latin1Data(), b.Latin1Data(), std::size_t(common)) : 0;
        if (order != 0)
            return order;
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
    return QAnyStringView::compare(a.View(), b.View(), Qt::CaseSensitive);
}

size_t CItemName::Hash(size_t seed) const noexcept
{
    // The bytes hashed depend on the form, which equal texts share, so equal names hash alike.
    if (IsLatin1())
        return qHashBits(Latin1Data(), std::size_t(size()), seed);
    return qHashBits(Utf16Data(), std::size_t(size()) * 2, seed);
}
