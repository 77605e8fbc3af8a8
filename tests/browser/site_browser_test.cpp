// The browsable page in a real browser: headless Chromium loads an exported page, runs its script
// and prints the document it built, which the tests read back.

#include "export/site_export.h"
#include "platform/filetime.h"
#include "tests/support/headless_dom.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace
{

QString Unescape(const QByteArray& html)
{
    return QString::fromUtf8(html)
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&nbsp;"), QString(QChar(0xA0)))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

struct THit {
    QString name;
    QString path;
    friend bool operator==(const THit& a, const THit& b) { return a.name == b.name && a.path == b.path; }
    friend std::ostream& operator<<(std::ostream& os, const THit& h)
    {
        return os << h.path.toStdString() << h.name.toStdString();
    }
};

// The hits the page lists, as text.
std::vector<THit> Hits(const QByteArray& dom)
{
    const qsizetype start = dom.indexOf("<ol id=\"hits\">");
    const QString list = QString::fromUtf8(dom.mid(start, dom.indexOf("</ol>", start) - start));
    static const QRegularExpression hit(
        QStringLiteral("<li><a class=\"nm\" href=\"#n[0-9]+\">(.*?)</a><span class=\"path\">(.*?)</span>"),
        QRegularExpression::DotMatchesEverythingOption);
    std::vector<THit> hits;
    for (const QRegularExpressionMatch& m : hit.globalMatch(list))
        hits.push_back({Unescape(m.captured(1).toUtf8()), Unescape(m.captured(2).toUtf8())});
    return hits;
}

const qint64 kTime = CalendarToFileTime(CCalendarTime{2008, 5, 20, 8, 14, 40});

void Add(CItemList& list, const QString& name, qint32 kind, qint32 level, qint64 size = 1)
{
    list.AddTail(TItem{name, kind, level, size, kTime});
}

} // namespace

// Names that are markup, script, quotes, line separators and non-ASCII are found by a query in
// the address and shown as the text they are.
TEST(BrowsablePage, FindsAwkwardNamesAndShowsThemAsText)
{
    const QString markup = QStringLiteral("<img src=x onerror=alert(1)>report.txt");
    const QString script = QStringLiteral("</script><script>document.title='x'</script> report");
    const QString quotes = QStringLiteral("\"quoted\" 'report'.odt");
    const QString separator = QString::fromUtf16(u"report\u2028line\u2029.txt");
    const QString accented = QString::fromUtf16(u"\u00dcberREPORT \u2713.flac");
    CItemList list;
    Add(list, QStringLiteral("Docs & <Things>"), ITEM_CATALOG, 0, 1536000);
    Add(list, QStringLiteral("Disk \"1\""), ITEM_DISK, 1, 1536000);
    Add(list, QStringLiteral("Reports"), ITEM_FOLDER, 2);
    Add(list, QStringLiteral("Quarterly REPORT 2026.pdf"), ITEM_FILE, 3, 1536000);
    Add(list, markup, ITEM_FILE, 3);
    Add(list, QString::fromUtf16(u"M\u00fasica"), ITEM_FOLDER, 2);
    Add(list, script, ITEM_FOLDER, 3);
    Add(list, quotes, ITEM_FILE, 4);
    Add(list, separator, ITEM_FILE, 3);
    Add(list, accented, ITEM_FILE, 3);
    Add(list, QStringLiteral("notes.txt"), ITEM_FILE, 2);
    QTemporaryDir dir;
    const QString page = dir.filePath("site.html");
    ASSERT_TRUE(ExportSite(list, page, QStringLiteral("cat.xml")));

    const QString disk = QStringLiteral("Docs & <Things> / Disk \"1\" / ");
    const QString music = disk + QString::fromUtf16(u"M\u00fasica/");
    const struct {
        QString fragment;
        std::vector<THit> hits;
    } cases[] = {
        {QStringLiteral("q=report"),
         {{QStringLiteral("Reports"), disk},
          {QStringLiteral("Quarterly REPORT 2026.pdf"), disk + QStringLiteral("Reports/")},
          {markup, disk + QStringLiteral("Reports/")},
          {script, music},
          {quotes, music + script + QLatin1Char('/')},
          {separator, music},
          {accented, music}}},
        // Wildcards match the whole name, letter case aside, non-ASCII letters included.
        {QString::fromUtf16(u"q=\u00fcber*.FL?C"), {{accented, music}}},
        {QStringLiteral("q=*s"), {{QStringLiteral("Reports"), disk}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment.toStdString());
        const QByteArray dom = DumpDom(page, c.fragment);
        EXPECT_EQ(Hits(dom), c.hits);
        EXPECT_EQ(BodyNumber(dom, "hits"), static_cast<qint64>(c.hits.size()));
        EXPECT_EQ(BodyNumber(dom, "records"), 11);
        // No name became an element, and the page's title is its own.
        EXPECT_FALSE(dom.contains("<img")) << dom.toStdString();
        EXPECT_EQ(dom.count("<script"), 2);
        EXPECT_TRUE(dom.contains("<title>cat.xml</title>"));
        // Catalogs and disks show their totals, sizes their exact bytes on hover.
        EXPECT_TRUE(
            dom.contains("<a class=\"nm\" href=\"#n0\">Docs &amp; &lt;Things&gt;</a>"
                         "<span class=\"sz\" title=\"1,536,000 bytes\">1.46 MB</span>"
                         "<span class=\"dt\" title=\"2008-05-20T08:14:40Z\">2008-05-20 08:14:40</span>"
                         "<span class=\"tot\">3 folders, 6 files</span>"));
    }
}

// A large page: opened with everything expanded, every record has its row and name in the tree,
// including one that sits deeper than the record before it by more than one level.
TEST(BrowsablePage, EveryRecordOfALargeCatalogIsReachable)
{
    CItemList list;
    int count = 0;
    QStringList names;
    const auto add = [&](qint32 kind, qint32 level) {
        names << QStringLiteral("r%1").arg(count++);
        Add(list, names.constLast(), kind, level);
    };
    for (int c = 0; c < 2; ++c) {
        add(ITEM_CATALOG, 0);
        for (int d = 0; d < 4; ++d) {
            add(ITEM_DISK, 1);
            for (int f = 0; f < 100; ++f) {
                add(ITEM_FOLDER, 2);
                for (int s = 0; s < 4; ++s) {
                    add(ITEM_FOLDER, 3);
                    for (int i = 0; i < 24 && count < 100000; ++i)
                        add(ITEM_FILE, 4);
                }
            }
        }
    }
    add(ITEM_FILE, 7); // two levels deeper than a hand-edited file might put it
    while (count < 100000)
        add(ITEM_FILE, 2);
    ASSERT_EQ(list.GetCount(), 100000);
    QTemporaryDir dir;
    const QString page = dir.filePath("large.html");
    ASSERT_TRUE(ExportSite(list, page, QStringLiteral("large.xml")));

    const QByteArray dom = DumpDom(page, QStringLiteral("all"));
    EXPECT_EQ(BodyNumber(dom, "records"), 100000);
    EXPECT_EQ(BodyNumber(dom, "rendered"), 100000);
    static const QRegularExpression row(
        QStringLiteral("<li id=\"n([0-9]+)\" class=\"r k[0-3][^\"]*\"><span class=\"tw\"></span>"
                       "<a class=\"nm\" href=\"#n\\1\">([^<]*)</a>"));
    QStringList shown;
    shown.reserve(100000);
    for (const QRegularExpressionMatch& m : row.globalMatch(QString::fromUtf8(dom)))
        shown << m.captured(2);
    EXPECT_EQ(shown.size(), 100000);
    EXPECT_TRUE(shown == names); // every record, in list order

    // Opened at a record of a late line of the records: the page reads as far as it needs and
    // shows that record, selected, under its opened folders.
    const QByteArray deep = DumpDom(page, QStringLiteral("n76000"));
    EXPECT_EQ(BodyNumber(deep, "records"), 100000);
    EXPECT_TRUE(deep.contains("<li id=\"n76000\" class=\"r k0 sel\"><span class=\"tw\"></span>"
                              "<a class=\"nm\" href=\"#n76000\">r76000</a>"));
    EXPECT_TRUE(deep.contains("<li id=\"n75998\" class=\"r k0\">"));  // its sibling before it
}

// Every fragment is taken: a query that decodes to a NUL, to nothing or to no text, or that
// cannot be decoded at all, neither stops the page's script nor the parts of the fragment after
// it.
TEST(BrowsablePage, EveryFragmentIsHandled)
{
    CItemList list;
    Add(list, QStringLiteral("Catalog"), ITEM_CATALOG, 0);
    Add(list, QStringLiteral("Disk"), ITEM_DISK, 1);
    Add(list, QStringLiteral("Folder"), ITEM_FOLDER, 2);
    Add(list, QStringLiteral("deep (1).txt"), ITEM_FILE, 3);
    QTemporaryDir dir;
    const QString page = dir.filePath("site.html");
    ASSERT_TRUE(ExportSite(list, page, QStringLiteral("cat.xml")));

    const struct {
        const char* fragment;  // as it stands in the address, percent-encoded
        qint64 hits;
    } cases[] = {
        {"q=%00&n3", 0},
        {"q=%00%00*&n3", 2},       // only a wildcard left: every record below the disks
        {"q=%ED%A0%80&n3", 0},     // not UTF-8: searched as typed
        {"q=%&n3", 0},
        {"q=*(*&n3", 1},
        {"q=%5B*%5D*&n3", 0},
        {"n99999999999999999999&q=deep&n3", 1},
        {"q=&n3", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        const QByteArray dom = DumpDom(page, QString::fromLatin1(c.fragment), QUrl::TolerantMode);
        const qsizetype body = dom.indexOf("<body");
        EXPECT_FALSE(dom.mid(body, dom.indexOf('>', body) - body).contains("data-route-error")) << dom.toStdString();
        EXPECT_EQ(BodyNumber(dom, "records"), 4);
        // The part after the query was taken: the file is shown, its folders opened.
        EXPECT_TRUE(dom.contains("<li id=\"n3\" class=\"r k0 sel\">")) << dom.toStdString();
        if (QByteArray(c.fragment).startsWith("q=") && QByteArray(c.fragment) != "q=&n3") {
            EXPECT_EQ(BodyNumber(dom, "hits"), c.hits);
        }
    }
}
