#include "model/utf8.h"

#include <cstring>

namespace {

// Bytes WideToUtf8 gives for one code unit: a high surrogate that starts a pair counts the whole
// four-byte sequence and its low surrogate none; any other unit from 0x800 on (a lone surrogate
// and U+FFFE/U+FFFF become U+FFFD) takes three.
inline int EncodedLength(const char16_t* units, qsizetype i, qsizetype size)
{
    const char16_t unit = units[i];
    if (unit < 0x80)
        return 1;
    if (unit < 0x800)
        return 2;
    if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1]))
        return 4;
    if (QChar::isLowSurrogate(unit) && i > 0 && QChar::isHighSurrogate(units[i - 1]))
        return 0;
    return 3;
}

inline bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Decodes the sequence at s[i] (i < size) into one or two units; returns the bytes it takes.
// An invalid or cut sequence gives one U+FFFD and takes only its longest valid beginning (at
// least one byte), so the byte that broke it starts the next sequence. Three-byte encodings of
// surrogates are accepted: older writers wrote a character beyond the BMP as two of them.
inline int DecodeSequence(const unsigned char* s, qsizetype i, qsizetype size, char16_t* units, int* count)
{
    const unsigned char lead = s[i];
    *count = 1;
    if (lead < 0x80) {
        units[0] = lead;
        return 1;
    }
    int length;
    unsigned char low = 0x80;  // the range of the second byte, which rules out overlong forms
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        units[0] = 0xFFFD;
        return 1;
    }
    for (int k = 1; k < length; ++k) {
        const bool ok = i + k < size &&
                        (k == 1 ? s[i + 1] >= low && s[i + 1] <= high : IsContinuation(s[i + k]));
        if (!ok) {
            units[0] = 0xFFFD;
            return k;
        }
    }
    switch (length) {
    case 2:
        units[0] = static_cast<char16_t>(((lead & 0x1F) << 6) | (s[i + 1] & 0x3F));
        break;
    case 3:
        units[0] = static_cast<char16_t>(((lead & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
        break;
    default: {
        const char32_t c = (char32_t(lead & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12) |
                           (char32_t(s[i + 2] & 0x3F) << 6) | char32_t(s[i + 3] & 0x3F);
        units[0] = QChar::highSurrogate(c);
        units[1] = QChar::lowSurrogate(c);
        *count = 2;
    }
    }
    return length;
}

// Counts the units first, then decodes into a string of exactly that size.
QString Decode(const unsigned char* s, qsizetype size)
{
    char16_t units[2];
    int count = 0;
    qsizetype total = 0;
    for (qsizetype i = 0; i < size;) {
        if (s[i] < 0x80) {
            ++i;
            ++total;
            continue;
        }
        i += DecodeSequence(s, i, size, units, &count);
        total += count;
    }
    QString result(total, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    for (qsizetype i = 0; i < size;) {
        if (s[i] < 0x80) {
            *out++ = s[i++];
            continue;
        }
        i += DecodeSequence(s, i, size, out, &count);
        out += count;
    }
    return result;
}

// Writes the units as WideToUtf8 does; `out` has room for all of them.
char* PutWideAsUtf8(char* out, const char16_t* units, qsizetype size)
{
    unsigned char* p = reinterpret_cast<unsigned char*>(out);
    for (qsizetype i = 0; i < size; ++i) {
        char16_t u = units[i];
        if (u < 0x80) {
            *p++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            *p++ = static_cast<unsigned char>(0xC0 | (u >> 6));
            *p++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            const char32_t c = QChar::surrogateToUcs4(u, units[++i]);
            *p++ = static_cast<unsigned char>(0xF0 | (c >> 18));
            *p++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            if (QChar::isSurrogate(u) || u >= 0xFFFE)
                u = 0xFFFD;
            *p++ = static_cast<unsigned char>(0xE0 | (u >> 12));
            *p++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    }
    return reinterpret_cast<char*>(p);
}

}  // namespace

void AppendWideToUtf8(QByteArray& out, QStringView text)
{
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    qsizetype length = 0;
    for (qsizetype i = 0; i < size; ++i)
        length += EncodedLength(units, i, size);
    const qsizetype start = out.size();
    out.resize(start + length);
    PutWideAsUtf8(out.data() + start, units, size);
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

// Eight bytes at a time: a word passes when no byte is zero, `stop` or above 0x7F.
qsizetype AsciiPrefix(const char* s, qsizetype size, char stop)
{
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    const quint64 stops = kOnes * static_cast<unsigned char>(stop);
    const auto passes = [&](qsizetype at) {
        quint64 word;
        std::memcpy(&word, s + at, 8);
        const quint64 other = word ^ stops;
        return !((((word - kOnes) & ~word) | ((other - kOnes) & ~other) | word) & kHigh);
    };
    qsizetype i = 0;
    while (i + 8 <= size && passes(i))
        i += 8;
    if (i + 8 > size && size >= 8 && passes(size - 8))
        return size;  // the last eight bytes, overlapping those already seen
    while (i < size && static_cast<unsigned char>(s[i]) < 0x80 && s[i] != stop && s[i] != 0)
        ++i;
    return i;
}
