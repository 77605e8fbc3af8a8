#include "model/utf8.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

// Valid UTF-8 that XML accepts: a pair as one four-byte sequence, and what XML cannot hold (a lone
// surrogate, U+FFFE, U+FFFF) as U+FFFD; everything else reads back exactly.
TEST(Utf8, EncodesCharactersAsXmlCanHoldThem)
{
    const struct {
        std::u16string text;
        QByteArray bytes;
        std::u16string readBack;  // when it differs from text
    } cases[] = {
        {u"", "", u""},
        {u"Caf\u00e9", "Caf\xC3\xA9", u""},
        {u"\u007f\u0080\u07ff\u0800\u20ac\ufffd", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBD", u""},
        {u"\U0001F600", "\xF0\x9F\x98\x80", u""},                                  // an emoji
        {u"\U00020000\U0002A6DF", "\xF0\xA0\x80\x80\xF0\xAA\x9B\x9F", u""},     // CJK extension B
        {u"\U0001F1F3\U0001F1F1", "\xF0\x9F\x87\xB3\xF0\x9F\x87\xB1", u""},     // a flag: two characters
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF", u""},
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx", u"\ufffdx"},  // lone high surrogate
        {u"x" + std::u16string(1, char16_t(0xDE00)), "x\xEF\xBF\xBD", u"x\ufffd"},  // lone low surrogate
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD", u"\ufffd\ufffd"},
        {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\xEF\xBF\xBD\xF0\x9F\x98\x80",
         u"\ufffd\U0001F600"},
        {u"\ufffe\uffff", "\xEF\xBF\xBD\xEF\xBF\xBD", u"\ufffd\ufffd"},
        {std::u16string(1, u'\0') + u"a", QByteArray("\0a", 2), std::u16string(1, u'\0') + u"a"},
    };
    for (const auto& c : cases) {
        const QString text = QStringView(c.text).toString();  // fromUtf16 would take U+FFFE as a BOM
        const QByteArray bytes = WideToUtf8(text);
        EXPECT_EQ(bytes, c.bytes) << c.bytes.toHex().toStdString();
        QByteArray appended("<");
        AppendWideToUtf8(appended, text);
        EXPECT_EQ(appended, "<" + c.bytes);
        const std::u16string readBack = c.readBack.empty() ? c.text : c.readBack;
        EXPECT_EQ(Utf8ToWide(c.bytes.constData(), c.bytes.size()), QStringView(readBack).toString());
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
        {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},  // the same as older files wrote it
        {"\xED\xA0\xBD", std::u16string(1, char16_t(0xD83D))},  // a lone surrogate, as older files wrote it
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

// Every code unit on its own, between two letters, reads back as itself but for those XML cannot
// hold; and every pair of surrogates reads back as that pair.
TEST(Utf8, EveryCodeUnitAndPairRoundTrips)
{
    for (int u = 0; u < 0x10000; ++u) {
        const char16_t text[] = {u'a', static_cast<char16_t>(u), u'b'};
        const QByteArray bytes = WideToUtf8(QStringView(text, 3));
        const bool lost = (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE;
        const char16_t expected[] = {u'a', lost ? char16_t(0xFFFD) : static_cast<char16_t>(u), u'b'};
        ASSERT_EQ(Utf8ToWide(bytes.constData(), bytes.size()), QStringView(expected, 3).toString()) << u;
    }
    QString pairs;
    for (int high = 0xD800; high <= 0xDBFF; high += 0x3F) {
        for (int low = 0xDC00; low <= 0xDFFF; low += 0x3F) {
            pairs.append(QChar(static_cast<char16_t>(high)));
            pairs.append(QChar(static_cast<char16_t>(low)));
        }
    }
    const QByteArray bytes = WideToUtf8(pairs);
    EXPECT_EQ(bytes.size(), pairs.size() * 2);  // four bytes per pair
    EXPECT_EQ(Utf8ToWide(bytes.constData(), bytes.size()), pairs);
}
