#include "model/catalog_file.h"

#include "model/atomic_file.h"
#include "model/tixml_document_w.h"
#include "model/utf8.h"
#include "platform/textformat.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>


const char* const kLoadFailedText = "Failed to load XML file.";

namespace {

const char kRootName[] = "Quandrel";
const char kVersion[] = "0.1.0.0";
// The writer's layout, piece by piece: the head line, the root's start tag (or the empty root),
// and one line per record.
const char kHead[] = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";
const char kRootStartTag[] = "<Quandrel version=\"0.1.0.0\">";
const char kRootEmptyTag[] = "<Quandrel version=\"0.1.0.0\" />";
const char kRootEndTag[] = "</Quandrel>";
const char kItemStart[] = "    <Item>";
const char kItemEnd[] = "</Item>";
const char kLineEnd[] = "\r\n";

template <std::size_t N>
constexpr qsizetype Length(const char (&)[N])
{
    return N - 1;
}

constexpr qint64 kMin32 = std::numeric_limits<qint32>::min();
constexpr qint64 kMax32 = std::numeric_limits<qint32>::max();
constexpr qint64 kMin64 = std::numeric_limits<qint64>::min();
constexpr qint64 kMax64 = std::numeric_limits<qint64>::max();

// ---- reading ----

// The one place where the reader makes a record's name, from its UTF-8 bytes (no zero among them).
CItemName MakeItemName(const char* utf8, qsizetype size)
{
    if (AsciiPrefix(utf8, size, 0) == size)
        return CItemName::FromLatin1(utf8, size);
    return Utf8ToWide(utf8, size);
}

// The value of the eight decimal digits at s, or -1 when they are not all digits.
qint64 EightDigits(const char* s)
{
    quint64 word = qFromLittleEndian<quint64>(s);  // s[0], the first digit, in the low byte
    constexpr quint64 kHighNibbles = 0xF0F0F0F0F0F0F0F0ULL;
    if (((word & kHighNibbles) | (((word + 0x0606060606060606ULL) & kHighNibbles) >> 4)) != 0x3333333333333333ULL)
        return -1;
    word -= 0x3030303030303030ULL;
    word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFULL;      // pairs of digits
    word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFULL;    // fours
    return static_cast<qint64>((word * 10000 + (word >> 32)) & 0xFFFFFFFFULL);
}

// What ParseNumber leaves to ParseDecimalClamped: the bytes widened, each to one character.
Q_NEVER_INLINE qint64 ParseAnyNumber(const char* s, qsizetype size, qint64 minValue, qint64 maxValue)
{
    constexpr qsizetype kWide = 64;
    if (size > kWide)
        return ParseDecimalClamped(QString::fromLatin1(s, size), minValue, maxValue);
    char16_t wide[kWide];
    for (qsizetype i = 0; i < size; ++i)
        wide[i] = static_cast<unsigned char>(s[i]);
    return ParseDecimalClamped(QStringView(wide, size), minValue, maxValue);
}

// Reads a piece of the record text as ParseDecimalClamped reads its characters. Only ASCII
// characters take part in a number, and a byte of 0x80 and above stops it just as the character
// its sequence decodes to would, so the bytes need no decoding.
qint64 ParseNumber(const char* s, qsizetype size, qint64 minValue, qint64 maxValue)
{
    // The writer's form: an optional "-" and digits; up to 18 of them cannot overflow.
    const bool negative = size > 0 && s[0] == '-';
    const qsizetype digits = size - (negative ? 1 : 0);
    if (digits >= 1 && digits <= 18) {
        qint64 value = 0;
        qsizetype i = negative ? 1 : 0;
        for (; size - i >= 8; i += 8) {
            const qint64 eight = EightDigits(s + i);
            if (eight < 0)
                break;
            value = value * 100000000 + eight;
        }
        for (; i < size; ++i) {
            const unsigned digit = static_cast<unsigned char>(s[i]) - unsigned('0');
            if (digit > 9)
                break;
            value = value * 10 + digit;
        }
        if (i == size)
            return std::clamp(negative ? -value : value, minValue, maxValue);
    }
    return ParseAnyNumber(s, size, minValue, maxValue);
}

// Cuts the record text (UTF-8, no zero byte) into pieces at runs of "|" (an empty piece is never
// produced) and reads the first five as name, kind, level, size and time. False with fewer than
// five pieces. Cutting the bytes gives what cutting the decoded text would: the decoder never
// takes a "|" byte into another character's sequence.
bool ParseRecord(const char* text, qsizetype size, TItem& item)
{
    const char* pieces[5];
    qsizetype lengths[5];
    int count = 0;
    const char* end = text + size;
    for (const char* s = text; s < end && count < 5;) {
        if (*s == '|') {
            ++s;
            continue;
        }
        const char* bar = static_cast<const char*>(std::memchr(s, '|', end - s));
        if (!bar)
            bar = end;
        pieces[count] = s;
        lengths[count++] = bar - s;
        s = bar;
    }
    if (count < 5)
        return false;
    item.name = MakeItemName(pieces[0], lengths[0]);
    item.kind = static_cast<qint32>(ParseNumber(pieces[1], lengths[1], kMin32, kMax32));
    item.level = static_cast<qint32>(ParseNumber(pieces[2], lengths[2], kMin32, kMax32));
    item.size = ParseNumber(pieces[3], lengths[3], kMin64, kMax64);
    item.time = ParseNumber(pieces[4], lengths[4], kMin64, kMax64);
    return true;
}

void Append(CItemList& list, const TItem& item, CReadResult& result)
{
    const POSITION position = list.AddTail(item);
    if (!result.first)
        result.first = position;
    ++result.recordsRead;
}

void RemoveAppended(CItemList& list, POSITION last)
{
    while (list.GetTailPosition() != last)
        list.RemoveAt(list.GetTailPosition());
}

// Reads `count` bytes of the file at `offset` into `into`; false with the reason when it cannot.
using CReadAt = std::function<bool(qint64 offset, char* into, qint64 count, QString* error)>;

// The fast path: reads a file laid out exactly as the writer lays it out, block by block, straight
// into records, and stops at the first byte it does not expect. It stops only where the
// TinyXML-based reader, reading the same file, would stand between two child elements of the root,
// so that reader can take over there in the very state it would have reached itself.
//
// Besides the writer's escapes it takes only text that TinyXML reads back byte for byte: no zero
// byte, and every multi-byte lead followed by the continuation bytes TinyXML copies with it.
class CFastReader {
public:
    CFastReader(qint64 size, qint64 blockSize, const CReadAt& readAt)
        : m_size(size), m_capacity(std::max<qint64>(1, std::min(blockSize, size))), m_readAt(readAt)
    {
    }

    // Appends the records read. False when a read failed (the reason in *error); true otherwise,
    // with HandOver() -1 when the root's end tag (or an empty root) ended the reading, else the
    // offset where the other reader goes on.
    bool Run(CItemList& list, CReadResult& result, const CReadProgress& progress, QString* error);
    qint64 HandOver() const { return m_handOver; }
    bool ItemSeen() const { return m_itemSeen; }  // an <Item> element was read

private:
    enum class Line { Item, End, NeedMore, Unexpected };

    bool Fill(QString* error);
    Line ReadLine(const char* p, const char* end, qsizetype* length, CItemList& list, CReadResult& result);
    bool DecodeText(const unsigned char* s, qsizetype size, bool* escaped);

    const qint64 m_size;
    const qint64 m_capacity;
    const CReadAt& m_readAt;
    std::unique_ptr<char[]> m_buffer;
    qint64 m_base = 0;     // file offset of m_buffer[0]
    qint64 m_filled = 0;   // bytes in m_buffer
    qint64 m_handOver = 0;
    bool m_itemSeen = false;
    std::string m_decoded;  // the text of an element with escapes, decoded
    TItem m_item;
};

// 1 when `literal` is at p in full, 0 when a byte differs, -1 when the bytes end before it does.
template <std::size_t N>
int Match(const char* p, const char* end, const char (&literal)[N])
{
    constexpr qsizetype n = N - 1;
    if (end - p >= n)
        return std::memcmp(p, literal, n) == 0 ? 1 : 0;  // of a constant size, so inlined
    return std::memcmp(p, literal, end - p) == 0 ? -1 : 0;
}

bool CFastReader::Fill(QString* error)
{
    const qint64 count = std::min(m_capacity - m_filled, m_size - (m_base + m_filled));
    if (count > 0 && !m_readAt(m_base + m_filled, m_buffer.get() + m_filled, count, error))
        return false;
    m_filled += count;
    return true;
}

bool CFastReader::Run(CItemList& list, CReadResult& result, const CReadProgress& progress, QString* error)
{
    m_buffer.reset(new char[m_capacity]);
    if (!Fill(error))
        return false;
    const char* buffer = m_buffer.get();
    const char* head = buffer + Length(kHead);
    if (Match(buffer, buffer + m_filled, kHead) != 1)
        return true;
    if (Match(head, buffer + m_filled, kRootEmptyTag) == 1) {
        m_handOver = -1;  // TinyXML reads nothing after an empty root
        return true;
    }
    if (Match(head, buffer + m_filled, kRootStartTag) != 1)
        return true;
    qint64 position = Length(kHead) + Length(kRootStartTag);
    for (;;) {
        qsizetype length = 0;
        const Line line = ReadLine(buffer + position, buffer + m_filled, &length, list, result);
        if (line == Line::Item) {
            position += length;
            m_itemSeen = true;
            continue;
        }
        if (line == Line::End) {
            m_handOver = -1;
            return true;
        }
        // A line that goes on past the block: move it to the start and read on, unless it fills
        // the whole block or the file ends in it.
        if (line == Line::Unexpected || m_base + m_filled == m_size || position == 0)
            break;
        m_filled -= position;
        std::memmove(m_buffer.get(), buffer + position, m_filled);
        m_base += position;
        position = 0;
        if (!Fill(error))
            return false;
        if (progress)
            progress(m_base, m_size);
    }
    m_handOver = m_base + position;
    return true;
}

// One line after a complete element: the next record, or the root's end tag. `p` is just after
// the '>' that ended the element before (or the root's start tag).
CFastReader::Line CFastReader::ReadLine(const char* p, const char* end, qsizetype* length, CItemList& list,
                                        CReadResult& result)
{
    const char* const start = p;
    int match = Match(p, end, kLineEnd);
    if (match != 1)
        return match < 0 ? Line::NeedMore : Line::Unexpected;
    p += Length(kLineEnd);
    match = Match(p, end, kItemStart);
    if (match == 0) {
        match = Match(p, end, kRootEndTag);
        return match > 0 ? Line::End : match < 0 ? Line::NeedMore : Line::Unexpected;
    }
    if (match < 0)
        return Line::NeedMore;
    p += Length(kItemStart);
    // TinyXML's text runs to the first '<' (no multi-byte sequence may hide one: see DecodeText).
    const char* textEnd = static_cast<const char*>(std::memchr(p, '<', end - p));
    if (!textEnd)
        return Line::NeedMore;
    match = Match(textEnd, end, kItemEnd);
    if (match != 1)
        return match < 0 ? Line::NeedMore : Line::Unexpected;
    const qsizetype size = textEnd - p;
    const qsizetype plain = AsciiPrefix(p, size, '&');
    const char* recordText = p;
    qsizetype recordSize = size;
    bool escaped = false;
    if (plain < size && !DecodeText(reinterpret_cast<const unsigned char*>(p) + plain, size - plain, &escaped))
        return Line::Unexpected;
    if (escaped) {
        m_decoded.insert(0, p, plain);
        recordText = m_decoded.data();
        recordSize = static_cast<qsizetype>(m_decoded.size());
    }
    if (ParseRecord(recordText, recordSize, m_item))
        Append(list, m_item, result);
    *length = textEnd + Length(kItemEnd) - start;
    return Line::Item;
}

// Checks an element's text and, when it holds escapes (*escaped), decodes it into m_decoded as
// TinyXML would. False for what the writer never writes: a zero byte, an escape other than its
// own, a multi-byte lead without the continuation bytes that TinyXML copies with it (they might
// hide a '<' or an '&').
bool CFastReader::DecodeText(const unsigned char* s, qsizetype size, bool* escaped)
{
    static const struct {
        const char* text;
        int length;
        char value;
    } kEntities[] = {{"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};
    const auto hexDigit = [](unsigned char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    m_decoded.clear();
    qsizetype copied = 0;  // the bytes before this are in m_decoded
    *escaped = false;
    for (qsizetype i = 0; i < size;) {
        const unsigned char c = s[i];
        if (c == 0)
            return false;
        if (c == '&') {
            m_decoded.append(reinterpret_cast<const char*>(s + copied), i - copied);
            const qsizetype available = size - i;
            int length = 0;
            for (const auto& entity : kEntities) {
                if (available >= entity.length && std::memcmp(s + i, entity.text, entity.length) == 0) {
                    m_decoded.push_back(entity.value);
                    length = entity.length;
                    break;
                }
            }
            // "&#xHH;" with upper-case digits, for the bytes 01 to 1F.
            if (!length && available >= 6 && s[i + 1] == '#' && s[i + 2] == 'x' && s[i + 5] == ';') {
                const int high = hexDigit(s[i + 3]);
                const int low = hexDigit(s[i + 4]);
                const int value = high * 16 + low;
                if (high < 0 || low < 0 || value < 0x01 || value > 0x1F)
                    return false;
                m_decoded.push_back(static_cast<char>(value));
                length = 6;
            }
            if (!length)
                return false;
            i += length;
            copied = i;
            *escaped = true;
            continue;
        }
        // TinyXML takes a lead of C2 to DF, E0 to EF or F0 to F4 with the next one, two or three
        // bytes, whatever they are; any other byte by itself.
        const int sequence = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
        if (i + sequence > size)
            return false;
        for (int k = 1; k < sequence; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += sequence;
    }
    if (*escaped)
        m_decoded.append(reinterpret_cast<const char*>(s + copied), size - copied);
    return true;
}

// The TinyXML-based reader: checks the root, then reads the root's children from where the
// document's reading stands. `itemSeen` and the records already in `result` are those of the
// fast path, when it read the elements before.
void ReadDocument(CItemList& list, CTiXmlDocumentW& document, bool keepCutElement, bool itemSeen,
                  const CReadProgress& progress, CReadResult& result)
{
    TiXmlHandle handle(&document);
    const TiXmlElement* root = handle.FirstChildElement().ToElement();
    // A file that is no catalog file is rejected with the reason.
    if (!root) {
        result.reason = QStringLiteral("not a catalog file: it holds no XML element");
        return;  // rejected with the message
    }
    if (root->ValueStr() != kRootName) {
        result.reason = QStringLiteral("not a catalog file: its XML root element is <%1>, not <%2>")
                            .arg(Utf8ToWide(root->Value()), QLatin1String(kRootName));
        return;  // rejected with the message
    }
    const char* version = root->Attribute("version");
    if (!version) {
        result.outcome = ReadOutcome::RejectedSilently;
        result.reason = QStringLiteral("not a catalog file: its <%1> element has no version").arg(QLatin1String(kRootName));
        return;
    }
    if (Utf8ToWide(version) != QLatin1String(kVersion)) {
        result.reason = QStringLiteral("not a catalog file of this version: version \"%1\", not \"%2\"")
                            .arg(Utf8ToWide(version), QLatin1String(kVersion));
        return;
    }

    result.outcome = ReadOutcome::Accepted;
    // Elements before the first "Item" are passed over; from there on every element is a record.
    CTiXmlDocumentW::CRootChild child;
    TItem item;
    constexpr quint32 kProgressEvery = 8192;  // elements between two calls of `progress`
    quint32 elements = 0;
    while (document.NextRootChild(child)) {
        if (progress && ++elements % kProgressEvery == 0)
            progress(document.BytesRead(), document.TextSize());
        if (!child.complete && !keepCutElement)
            break;
        if (!itemSeen && child.name != "Item")
            continue;
        itemSeen = true;
        // The text ends at its first zero byte, as TiXmlElement::GetText gives it.
        if (child.hasText && ParseRecord(child.text.c_str(), std::strlen(child.text.c_str()), item))
            Append(list, item, result);
    }
    result.damageOffset = document.DamageOffset();
    result.damaged = result.damageOffset >= 0;
}

// Names keep their spaces exactly as written. TinyXML holds this setting for the whole process,
// so it is written once, before the first read: reads on other threads then only read it.
void KeepWhiteSpace()
{
    static const bool once = (TiXmlBase::SetCondenseWhiteSpace(false), true);
    (void)once;
}

// Reads a file of `size` bytes (more than none): the fast path first, then, from where it
// stopped, the TinyXML-based reader.
CReadResult ReadCatalog(CItemList& list, qint64 size, const CReadAt& readAt, const CReadOptions& options,
                        const CReadProgress& progress)
{
    KeepWhiteSpace();
    constexpr qint64 kBlockSize = 1 << 20;
    CReadResult result;
    const POSITION last = list.GetTailPosition();
    const auto fail = [&](const QString& reason) {
        RemoveAppended(list, last);
        CReadResult failed;
        failed.reason = reason;
        return failed;
    };
    try {
        qint64 handOver = 0;
        bool itemSeen = false;
        if (!options.tinyXmlOnly) {
            CFastReader fast(size, options.blockSize > 0 ? options.blockSize : kBlockSize, readAt);
            QString error;
            if (!fast.Run(list, result, progress, &error))
                return fail(error);
            if (options.handOverAt)
                *options.handOverAt = fast.HandOver();
            if (fast.HandOver() < 0) {
                result.outcome = ReadOutcome::Accepted;
                if (progress)
                    progress(size, size);
                return result;
            }
            handOver = fast.HandOver();
            itemSeen = fast.ItemSeen();
        }
        // The other reader gets the head, which the fast path found as the writer writes it, and
        // the bytes from the hand-over on; those before it are not held again.
        const qint64 head = handOver > 0 ? Length(kHead) + Length(kRootStartTag) : 0;
        QByteArray text;
        text.reserve(head + size - handOver + CTiXmlDocumentW::kTextPadding);
        if (head > 0)
            text.append(kHead).append(kRootStartTag);
        text.resize(head + size - handOver);
        QString error;
        if (!readAt(handOver, text.data() + head, size - handOver, &error))
            return fail(error);
        CTiXmlDocumentW document;
        document.LoadBytes(std::move(text), head, handOver - head);
        ReadDocument(list, document, options.keepCutElement, itemSeen, progress, result);
        if (progress)
            progress(size, size);
    } catch (const std::bad_alloc&) {
        // Out of memory: take back what this file added, so the list is as it was.
        return fail(QString::fromLocal8Bit(std::strerror(ENOMEM)));
    }
    return result;
}

// ---- writing ----

// Bytes a record line takes at most: six per UTF-16 unit of the name (an escaped character; a
// three- or four-byte sequence is never escaped), twenty per number, and the tags and separators.
qsizetype MaxLineSize(qsizetype nameUnits)
{
    return 6 * nameUnits + 4 * 21 + Length(kItemStart) + Length(kItemEnd) + Length(kLineEnd) + 1;
}

char* PutLiteral(char* out, const char* literal, qsizetype size)
{
    std::memcpy(out, literal, size);
    return out + size;
}

template <std::size_t N>
char* PutLiteral(char* out, const char (&literal)[N])
{
    return PutLiteral(out, literal, N - 1);
}

char* PutDecimal(char* out, qint64 value)
{
    char digits[20];
    char* const end = digits + sizeof(digits);
    char* p = end;
    // Work on the unsigned magnitude so that the minimum of the range is written in full.
    quint64 magnitude = value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *out++ = '-';
    return PutLiteral(out, p, end - p);
}

// How an ASCII character of a name is written: as it is (null), or as this text. TinyXML's
// printer escapes the five markup characters and every byte below 0x20; "|" would split the
// record and U+0000 would end its text, so they are written as U+00A6 and U+FFFD.
struct CAsciiEscapes {
    const char* text[128] = {};
    char references[32][7] = {};  // "&#xHH;"
    constexpr CAsciiEscapes()
    {
        const char hex[] = "0123456789ABCDEF";
        for (int c = 1; c < 0x20; ++c) {
            const char reference[7] = {'&', '#', 'x', hex[c >> 4], hex[c & 0xF], ';', 0};
            for (int k = 0; k < 7; ++k)
                references[c][k] = reference[k];
            text[c] = references[c];
        }
        const struct {
            unsigned char c;
            const char* escape;
        } others[] = {{0, "\xEF\xBF\xBD"}, {'|', "\xC2\xA6"}, {'&', "&amp;"}, {'<', "&lt;"},
                      {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}};
        for (const auto& other : others)
            text[other.c] = other.escape;
    }
};
const CAsciiEscapes kAsciiEscapes;

// A name as written: WideToUtf8's bytes with the escapes above; an empty name as one space, so
// that the record still has its name piece. `Unit`: char16_t for UTF-16 text, or unsigned char
// for Latin-1 text.
template <class Unit>
char* PutName(char* out, const Unit* units, qsizetype size)
{
    if (size == 0) {
        *out++ = ' ';
        return out;
    }
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = static_cast<char16_t>(units[i]);
        if (u < 0x80) {
            const char* escape = kAsciiEscapes.text[u];
            if (!escape) {
                *out++ = static_cast<char>(u);
                continue;
            }
            while (*escape)
                *out++ = *escape++;
        } else if (u < 0x800) {
            *out++ = static_cast<char>(0xC0 | (u >> 6));
            *out++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            const char32_t c = QChar::surrogateToUcs4(u, static_cast<char16_t>(units[++i]));
            *out++ = static_cast<char>(0xF0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // What XML cannot hold: a lone surrogate, U+FFFE and U+FFFF.
            const char16_t v = QChar::isSurrogate(u) || u >= 0xFFFE ? char16_t(0xFFFD) : u;
            *out++ = static_cast<char>(0xE0 | (v >> 12));
            *out++ = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (v & 0x3F));
        }
    }
    return out;
}

// Writes a record's name in the form it is stored in.
char* PutItemName(char* out, const CItemName& name)
{
    if (name.IsLatin1())
        return PutName(out, reinterpret_cast<const unsigned char*>(name.Latin1Data()), name.size());
    return PutName(out, name.Utf16Data(), name.size());
}

// Formats the file into a buffer of about kChunk bytes and hands it to sink(data, size) each time
// it fills, and at the end.
template <class Sink>
void FormatCatalog(const CItemList& list, Sink&& sink)
{
    constexpr qsizetype kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    char* begin = buffer.data();
    char* end = begin + buffer.size();
    char* out = PutLiteral(begin, kHead);
    if (list.IsEmpty()) {
        out = PutLiteral(PutLiteral(out, kRootEmptyTag), kLineEnd);
        sink(begin, out - begin);
        return;
    }
    out = PutLiteral(PutLiteral(out, kRootStartTag), kLineEnd);
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const TItem& item = list.GetNext(pos);
        const qsizetype room = MaxLineSize(item.name.size());
        if (end - out < room) {
            sink(begin, out - begin);
            if (buffer.size() < room)
                buffer.resize(room);  // a name of more than a chunk
            begin = buffer.data();
            end = begin + buffer.size();
            out = begin;
        }
        out = PutLiteral(out, kItemStart);
        out = PutItemName(out, item.name);
        *out++ = '|';
        out = PutDecimal(out, item.kind);
        *out++ = '|';
        out = PutDecimal(out, item.level);
        *out++ = '|';
        out = PutDecimal(out, item.size);
        *out++ = '|';
        out = PutDecimal(out, item.time);
        out = PutLiteral(PutLiteral(out, kItemEnd), kLineEnd);
    }
    if (end - out < Length(kRootEndTag) + Length(kLineEnd)) {
        sink(begin, out - begin);
        out = begin;
    }
    out = PutLiteral(PutLiteral(out, kRootEndTag), kLineEnd);
    sink(begin, out - begin);
}

}  // namespace

CReadResult ReadCatalogFile(CItemList& list, const QString& path, const CReadProgress& progress,
                            const CReadOptions& options)
{
    QFile file(path);
    qint64 size = 0;
    CReadResult rejected;
    if (!CTiXmlDocumentW::OpenForReading(file, &size, &rejected.reason))
        return rejected;
    const CReadAt readAt = [&file](qint64 offset, char* into, qint64 count, QString* error) {
        if (!file.seek(offset)) {
            *error = file.errorString();
            return false;
        }
        while (count > 0) {
            const qint64 read = file.read(into, count);
            if (read <= 0) {
                *error = file.errorString();
                return false;
            }
            into += read;
            count -= read;
        }
        return true;
    };
    return ReadCatalog(list, size, readAt, options, progress);
}

CReadResult ReadCatalogBytes(CItemList& list, const QByteArray& bytes, const CReadOptions& options)
{
    if (bytes.isEmpty())
        return CReadResult{};
    const CReadAt readAt = [&bytes](qint64 offset, char* into, qint64 count, QString*) {
        std::memcpy(into, bytes.constData() + offset, count);
        return true;
    };
    return ReadCatalog(list, bytes.size(), readAt, options, {});
}

QByteArray FormatCatalogFile(const CItemList& list)
{
    QByteArray file;
    FormatCatalog(list, [&file](const char* data, qsizetype size) { file.append(data, size); });
    return file;
}

bool WriteCatalogFile(const CItemList& list, const QString& path, QString* error)
{
    CAtomicFileWriter writer(path);
    if (!writer.Open(error))
        return false;
    FormatCatalog(list, [&writer](const char* data, qsizetype size) { writer.Write(data, size); });
    return writer.Commit(error);
}
