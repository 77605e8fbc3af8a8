// Names beyond the BMP and names that are not valid Unicode in every file Quandrel writes: the
// catalog file and both HTML pages must be accepted by xmllint, and the CSV file is in the
// locale's encoding.

#include "export/csv_export.h"
#include "export/html_export.h"
#include "export/site_export.h"
#include "model/catalog_file.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <clocale>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TItem Record(const QString& name, qint32 kind, qint32 level)
{
    TItem item;
    item.name = name;
    item.kind = kind;
    item.level = level;
    item.size = 1;
    item.time = 128557448800000000LL;
    return item;
}

struct CName {
    const char* what;
    std::u16string text;
};

const CName kNames[] = {
    {"emoji", u"Fotos \U0001F600"},
    {"CJK extension B", u"\U00020000\U0002A6DF"},
    {"flag", u"\U0001F1F3\U0001F1F1"},
    {"lone high surrogate", u"a" + std::u16string(1, char16_t(0xD83D)) + u"b"},
    {"lone low surrogate", std::u16string(1, char16_t(0xDE00)) + u"c"},
    {"U+FFFF", u"d\uffff\ufffe"},
    {"BMP", u"Caf\u00e9 \u65e5\u672c"},
};

// A catalog and a disk named after the first two names, each name as a folder and as a file.
void FillTree(CItemList& list)
{
    list.AddTail(Record(QString::fromStdU16String(kNames[0].text), ITEM_CATALOG, 0));
    list.AddTail(Record(QString::fromStdU16String(kNames[2].text), ITEM_DISK, 1));
    for (const CName& name : kNames) {
        list.AddTail(Record(QString::fromStdU16String(name.text), ITEM_FOLDER, 2));
        list.AddTail(Record(QString::fromStdU16String(name.text), ITEM_FILE, 3));
    }
}

// xmllint's complaints about `path` (nothing when it accepts the file). In HTML mode it reports
// characters out of range without failing, so its messages are what counts, less those about the
// HTML5 elements its HTML 4 parser does not know ("Tag main invalid").
std::string XmlLint(const QString& path, bool html)
{
    QProcess lint;
    QStringList arguments{QStringLiteral("--noout")};
    if (html)
        arguments << QStringLiteral("--html");
    lint.start(QStringLiteral("xmllint"), arguments << path);
    if (!lint.waitForFinished(60000))
        return "xmllint did not run: " + lint.errorString().toStdString();
    std::string errors;
    const QList<QByteArray> lines = (lint.readAllStandardError() + lint.readAllStandardOutput()).split('\n');
    const QRegularExpression unknownTag(QStringLiteral(" error : Tag [a-z0-9]+ invalid$"));
    for (const QByteArray& line : lines) {
        if (line.contains(" error : ") && !(html && unknownTag.match(QString::fromUtf8(line)).hasMatch()))
            errors += line.toStdString() + "\n";
    }
    if (lint.exitCode() != 0 && errors.empty())
        return "xmllint failed";
    return errors;
}

}  // namespace

TEST(Encoding, XmlToolsAcceptEveryWrittenFile)
{
    QTemporaryDir dir;
    // Each name on its own, so that a failure names the case, and then all of them in one tree.
    for (const CName& name : kNames) {
        CItemList list;
        list.AddTail(Record(QStringLiteral("C"), ITEM_CATALOG, 0));
        list.AddTail(Record(QString::fromStdU16String(name.text), ITEM_DISK, 1));
        list.AddTail(Record(QString::fromStdU16String(name.text), ITEM_FOLDER, 2));
        const QString catalog = dir.filePath(QStringLiteral("one.xml"));
        ASSERT_TRUE(WriteCatalogFile(list, catalog));
        EXPECT_EQ(XmlLint(catalog, false), "") << name.what;
        const QString html = dir.filePath(QStringLiteral("one.html"));
        ASSERT_TRUE(ExportHtml(list, html, -1, -1, QString::fromStdU16String(name.text)));
        EXPECT_EQ(XmlLint(html, true), "") << name.what;
        const QString site = dir.filePath(QStringLiteral("one-site.html"));
        ASSERT_TRUE(ExportSite(list, site, QString::fromStdU16String(name.text)));
        EXPECT_EQ(XmlLint(site, true), "") << name.what;
    }

    CItemList tree;
    FillTree(tree);
    const QString catalog = dir.filePath(QStringLiteral("tree.xml"));
    ASSERT_TRUE(WriteCatalogFile(tree, catalog));
    EXPECT_EQ(XmlLint(catalog, false), "");
    const QByteArray bytes = ReadAll(catalog);
    EXPECT_TRUE(bytes.contains("Fotos \xF0\x9F\x98\x80|"));  // one four-byte sequence
    EXPECT_TRUE(bytes.contains("a\xEF\xBF\xBD" "b|"));      // a lone surrogate as U+FFFD
    EXPECT_FALSE(bytes.contains("\xED"));                  // no surrogate written as such

    const QString html = dir.filePath(QStringLiteral("tree.html"));
    ASSERT_TRUE(ExportHtml(tree, html, -1, -1, QStringLiteral("tree.xml")));
    EXPECT_EQ(XmlLint(html, true), "");
    EXPECT_TRUE(ReadAll(html).contains("\">Fotos \xF0\x9F\x98\x80</td>"));

    const QString site = dir.filePath(QStringLiteral("tree-site.html"));
    ASSERT_TRUE(ExportSite(tree, site, QStringLiteral("tree.xml")));
    EXPECT_EQ(XmlLint(site, true), "");
    EXPECT_TRUE(ReadAll(site).contains("\"Fotos \xF0\x9F\x98\x80\""));
}

#ifndef Q_OS_WIN  // Windows: win32_csv_test.cpp
namespace {

// Switches the character type of the process to a locale generated for the test, and back.
class CGeneratedLocale {
public:
    // `name` as localedef's input and charmap, e.g. "en_US" and "ISO-8859-1".
    CGeneratedLocale(const char* input, const char* charmap)
    {
        const QString name = QStringLiteral("%1.%2").arg(QLatin1String(input), QLatin1String(charmap));
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-i"), QLatin1String(input), QStringLiteral("-f"), QLatin1String(charmap),
                         m_dir.filePath(name)});
        if (!localedef.waitForFinished(120000) || localedef.exitStatus() != QProcess::NormalExit ||
            !QFile::exists(m_dir.filePath(name + QStringLiteral("/LC_CTYPE")))) {
            m_error = QStringLiteral("localedef failed: ") + QString::fromLocal8Bit(localedef.readAllStandardError());
            return;
        }
        m_saved = std::setlocale(LC_CTYPE, nullptr);
        const char* oldPath = std::getenv("LOCPATH");
        m_hadPath = oldPath != nullptr;
        if (oldPath)
            m_oldPath = oldPath;
        setenv("LOCPATH", QFile::encodeName(m_dir.path()).constData(), 1);
        if (!std::setlocale(LC_CTYPE, name.toLatin1().constData()))
            m_error = QStringLiteral("setlocale refused ") + name;
    }
    ~CGeneratedLocale()
    {
        if (!m_saved.empty())
            std::setlocale(LC_CTYPE, m_saved.c_str());
        if (m_hadPath)
            setenv("LOCPATH", m_oldPath.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    QString Error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QString m_error;
    std::string m_saved;
    std::string m_oldPath;
    bool m_hadPath = false;
};

}  // namespace

// In an ISO-8859-1 locale the file is ISO-8859-1, each character it cannot hold a "?"; in a
// UTF-8 locale (the tests' own) and in the plain C locale it is UTF-8.
TEST(Encoding, CsvIsInTheLocaleEncoding)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    CItemList list;
    list.AddTail(Record(QStringLiteral("C"), ITEM_CATALOG, 0));
    list.AddTail(Record(QStringLiteral("Disk \u00e9"), ITEM_DISK, 1));
    list.AddTail(Record(QString::fromUtf16(u"Caf\u00e9 \u20ac \U0001F600 \u00ff"), ITEM_FOLDER, 2));
    list.AddTail(Record(QString::fromUtf16(u"lone \xD800."), ITEM_FOLDER, 2));
    const QByteArray header = "Index;Item;Size;Disk;Catalog\r\n";

    const QByteArray utf8 = header + "1;Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xBF;1;Disk \xC3\xA9;C\r\n" +
                            "2;lone \xEF\xBF\xBD.;1;Disk \xC3\xA9;C\r\n";
    ASSERT_TRUE(ExportCsv(list, path, 2, ITEM_FOLDER));
    EXPECT_EQ(ReadAll(path), utf8);
    {
        CGeneratedLocale latin1("en_US", "ISO-8859-1");
        ASSERT_EQ(latin1.Error(), QString());
        ASSERT_TRUE(ExportCsv(list, path, 2, ITEM_FOLDER));
        EXPECT_EQ(ReadAll(path), header + "1;Caf\xE9 ? ? \xFF;1;Disk \xE9;C\r\n2;lone ?.;1;Disk \xE9;C\r\n");
        // Many characters it cannot hold in a row.
        CItemList longList;
        longList.AddTail(Record(QStringLiteral("C"), ITEM_CATALOG, 0));
        longList.AddTail(Record(QStringLiteral("D"), ITEM_DISK, 1));
        longList.AddTail(Record(QString(3000, QChar(0x4E00)), ITEM_FOLDER, 2));
        ASSERT_TRUE(ExportCsv(longList, path, 2, ITEM_FOLDER));
        EXPECT_EQ(ReadAll(path), header + "1;" + QByteArray(3000, '?') + ";1;D;C\r\n");
    }
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    const bool written = ExportCsv(list, path, 2, ITEM_FOLDER);
    std::setlocale(LC_CTYPE, saved.c_str());
    ASSERT_TRUE(written);
    EXPECT_EQ(ReadAll(path), utf8);
}
#endif
