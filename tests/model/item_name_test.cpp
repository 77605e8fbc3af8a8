// CItemName must behave as the QString it replaces: same text back, same equality, same order,
// whichever form (Latin-1 or UTF-16) each side is stored in.
#include "model/item_name.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QString>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Texts on both sides of the form boundary: ASCII, Latin-1 above 0x7F, U+00FF/U+0100, a lone
// surrogate, a pair, U+0000, the empty text.
std::vector<QString> Texts()
{
    return {QString(),
            QStringLiteral("a"),
            QStringLiteral("report.txt"),
            QStringLiteral("report.txT"),
            QStringLiteral("Caf\u00e9"),
            QStringLiteral("\u00ff"),
            QStringLiteral("\u0100"),
            QStringLiteral("Caf\u00e9\u0100"),
            QString(QChar(0xD800)),
            QStringLiteral("\U0001F600 x"),
            QString(QChar(0)) + QStringLiteral("z"),
            QStringLiteral("\uffff"),
            QStringLiteral("b")};
}

}  // namespace

TEST(ItemName, KeepsTextAndFormFollowsTheCharacters)
{
    for (const QString& text : Texts()) {
        const CItemName name(text);
        EXPECT_EQ(name.ToString(), text);
        EXPECT_EQ(QString(name).size(), text.size());
        EXPECT_EQ(name.size(), text.size());
        EXPECT_EQ(name.isEmpty(), text.isEmpty());
        const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
        EXPECT_EQ(name.IsLatin1(), latin1) << text.toStdString();
        EXPECT_TRUE(name.View() == text);
        // Made from UTF-16 that fits Latin-1, a name is stored as Latin-1 all the same.
        const CItemName fromUtf16 = CItemName::FromUtf16(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
        EXPECT_EQ(fromUtf16, name);
        EXPECT_EQ(qHash(fromUtf16, 7), qHash(name, 7));
    }
    const QByteArray latin1("Caf\xe9", 4);
    EXPECT_EQ(CItemName::FromLatin1(latin1.constData(), latin1.size()), QStringLiteral("Caf\u00e9"));
}

TEST(ItemName, EqualityAndOrderMatchQString)
{
    const std::vector<QString> texts = Texts();
    for (const QString& a : texts) {
        for (const QString& b : texts) {
            const CItemName na(a);
            const CItemName nb(b);
            SCOPED_TRACE(a.toStdString() + " / " + b.toStdString());
            EXPECT_EQ(na == nb, a == b);
            EXPECT_EQ(na == b, a == b);
            EXPECT_EQ(a == nb, a == b);
            EXPECT_EQ(na != nb, a != b);
            EXPECT_EQ(na < nb, a < b);
            EXPECT_EQ(CItemName::Compare(na, nb) < 0, QString::compare(a, b) < 0);
            EXPECT_EQ(CItemName::Compare(na, nb) == 0, a == b);
        }
    }
}

TEST(ItemName, CopiesShareAndOutliveTheOriginal)
{
    CItemName copy;
    {
        CItemName original(QStringLiteral("shared \u0100 text"));
        copy = original;
        original = QStringLiteral("changed");
        EXPECT_EQ(original, QStringLiteral("changed"));
    }
    EXPECT_EQ(copy, QStringLiteral("shared \u0100 text"));
    CItemName moved(std::move(copy));
    EXPECT_TRUE(copy.isEmpty());  // NOLINT: a moved-from name is empty
    EXPECT_EQ(moved, QStringLiteral("shared \u0100 text"));

    // Copies made and dropped on several threads at once: the count is atomic (ASan/TSan builds
    // see a fault here if it is not).
    const CItemName name(QStringLiteral("on every thread"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&name] {
            for (int i = 0; i < 20000; ++i) {
                CItemName local = name;
                QHash<CItemName, int> set;
                set.insert(local, i);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(name, QStringLiteral("on every thread"));
}
