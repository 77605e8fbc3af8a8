#include "model/utf8.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

TEST(Utf8, EncodesEachCodeUnitOnItsOwn)
{
    const struct {
        std::u16string text;
        QByteArray bytes;
    } cases[] = {
        {u"", ""},
        {u"Caf\u00e9", "Caf\xC3\xA9"},
        {u"\u007f\u0080\u07ff\u0800\u20ac\uffff", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
        {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},  // a surrogate pair: two three-byte sequences
        {std::u16string(1, u'\0') + u"a", QByteArray("\0a", 2)},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromStdU16String(c.text);
        EXPECT_EQ(WideToUtf8(text), c.bytes);
        EXPECT_EQ(Utf8ToWide(c.bytes.constData(), c.bytes.size()), text);
    }
}

// Each invalid sequence gives one U+FFFD and the byte that broke it is read again, so a record's
// "|" after damage is never swallowed.
TEST(Utf8, ReplacesEachBadSequenceWithoutTakingTheNextByte)
{
    const struct {
        QByteArray bytes;
        std::u16string text;
    } cases[] = {
        {"\xF0\x9F\x98\x80", u"\U0001F600"},       // a standard four-byte sequence
        {"\xED\xA0\xBD", std::u16string(1, char16_t(0xD83D))},  // a lone surrogate, as written
        {"\xC3(", u"\ufffd("},                      // a lead without its continuation
        {"\xC0\x80", u"\ufffd\ufffd"},              // an overlong form
        {"\xE0\x80\x80", u"\ufffd\ufffd\ufffd"},
        {"\xFF\xBF\xBF", u"\ufffd\ufffd\ufffd"},
        {"\x80\x80", u"\ufffd\ufffd"},
        {"a\xFF|0|2|1|2", u"a\ufffd|0|2|1|2"},
        {"a\xF0\x9F\x98|0|2", u"a\ufffd|0|2"},   // a cut four-byte sequence: one U+FFFD
        {"\xE2\x82|x", u"\ufffd|x"},
        {"\xF4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // beyond U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToWide(c.bytes.constData(), c.bytes.size()), QString::fromStdU16String(c.text))
            << c.bytes.toHex().toStdString();
    EXPECT_EQ(Utf8ToWide(nullptr), QString());
    EXPECT_EQ(Utf8ToWide("abc\0def"), QStringLiteral("abc"));
}

// A sequence cut by the end of the text gives U+FFFD, and nothing past the end is read (the
// sanitizer build checks the exact-size buffers).
TEST(Utf8, CutSequencesStayInsideTheText)
{
    const struct {
        QByteArray bytes;
        std::u16string text;
    } cases[] = {
        {"a\xC3", u"a\ufffd"},
        {"a\xE2\x82", u"a\ufffd"},
        {"\xE2", u"\ufffd"},
        {"\xF4", u"\ufffd"},
    };
    for (const auto& c : cases) {
        const auto exact = std::make_unique<char[]>(static_cast<std::size_t>(c.bytes.size()));
        std::memcpy(exact.get(), c.bytes.constData(), static_cast<std::size_t>(c.bytes.size()));
        EXPECT_EQ(Utf8ToWide(exact.get(), c.bytes.size()), QString::fromStdU16String(c.text));
        EXPECT_EQ(Utf8ToWide(c.bytes.constData()), QString::fromStdU16String(c.text));  // terminated
    }
    // The terminator never counts as a continuation byte.
    EXPECT_EQ(Utf8ToWide(QByteArray("\xE2\0\x82", 3).constData()), QStringLiteral("\ufffd"));
}

TEST(Utf8, EveryCodeUnitRoundTrips)
{
    QString all(0x10000, Qt::Uninitialized);
    for (int u = 0; u < 0x10000; ++u)
        all[u] = QChar(static_cast<char16_t>(u));
    const QByteArray bytes = WideToUtf8(all);
    EXPECT_EQ(Utf8ToWide(bytes.constData(), bytes.size()), all);
}
