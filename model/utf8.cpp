#include "model/utf8.h"

#include <cstring>

namespace {

// Bytes WideToUtf8 gives for one code unit.
inline int EncodedLength(char16_t unit)
{
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

// Bytes a sequence takes, from its lead byte.
inline int SequenceLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : 2;
}

inline char16_t DecodeSequence(const unsigned char* s, int length)
{
    switch (length) {
    case 1:
        return s[0];
    case 2:
        return static_cast<char16_t>(((s[0] & 0x3F) << 6) + (s[1] & 0x3F));
    default:  // the lead's top bits drop out when the unit is kept to 16 bits
        return static_cast<char16_t>((s[0] << 12) + ((s[1] & 0x3F) << 6) + (s[2] & 0x3F));
    }
}

// Counts the units first, then decodes into a string of exactly that size.
QString Decode(const unsigned char* s, qsizetype size)
{
    qsizetype units = 0;
    for (qsizetype i = 0; i < size; i += SequenceLength(s[i]))
        ++units;
    QString result(units, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    qsizetype i = 0;
    for (qsizetype u = 0; u < units; ++u) {
        const int length = SequenceLength(s[i]);
        out[u] = i + length <= size ? DecodeSequence(s + i, length) : char16_t(0xFFFD);
        i += length;
    }
    return result;
}

}  // namespace

void AppendWideToUtf8(QByteArray& out, QStringView text)
{
    qsizetype length = 0;
    for (QChar c : text)
        length += EncodedLength(c.unicode());
    const qsizetype start = out.size();
    out.resize(start + length);
    unsigned char* p = reinterpret_cast<unsigned char*>(out.data()) + start;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            *p++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            *p++ = static_cast<unsigned char>(0xC0 | (u >> 6));
            *p++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            *p++ = static_cast<unsigned char>(0xE0 | (u >> 12));
            *p++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    }
}

QByteArray WideToUtf8(QStringView text)
{
    QByteArray out;
    AppendWideToUtf8(out, text);
    return out;
}

QString Utf8ToWide(const char* text)
{
    if (!text)
        return QString();
    return Decode(reinterpret_cast<const unsigned char*>(text), static_cast<qsizetype>(std::strlen(text)));
}

QString Utf8ToWide(const char* data, qsizetype size)
{
    if (!data || size <= 0)
        return QString();
    return Decode(reinterpret_cast<const unsigned char*>(data), size);
}
