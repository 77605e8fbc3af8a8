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

TEST(Utf8, DecodesOneUnitPerSequenceWithoutChecks)
{
    const struct {
        QByteArray bytes;
        std::u16string text;
    } cases[] = {
        {"\xF0\x9F\x98\x80", u"\u07d8\ufffd"},  // a four-byte sequence reads as a three-byte one
        {"\xC3(", u"\u00e8"},                    // continuation bytes are not checked
        {"\xC0\x80", std::u16string(1, u'\0')},  // nor overlong forms
        {"\xFF\xBF\xBF", u"\uffff"},             // the lead's high bits drop out
        {"\x80\x80", std::u16string(1, u'\0')},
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
