#include "export/json_text.h"
#include "export/site_export.h"
#include "platform/filetime.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <ctime>

#include <gtest/gtest.h>

namespace
{

QByteArray Json(const QString& text)
{
    QByteArray out;
    AppendJsonString(out, text);
    return out;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text between `open` and the next `close` in `page`.
QByteArray Between(const QByteArray& page, const QByteArray& open, const QByteArray& close)
{
    const qsizetype start = page.indexOf(open);
    if (start < 0)
        return QByteArray();
    const qsizetype end = page.indexOf(close, start + open.size());
    return page.mid(start + open.size(), end - start - open.size());
}

// A file time of the given UTC calendar fields.
qint64 FileTime(int year, int month, int day, int hour, int minute, int second)
{
    return CalendarToFileTime(CCalendarTime{year, month, day, hour, minute, second});
}

// Sets the process's time zone for one test and puts the old one back.
class CTimeZone
{
  public:
    explicit CTimeZone(const char* zone) : m_old(qgetenv("TZ")), m_hadOld(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~CTimeZone()
    {
        if (m_hadOld)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

  private:
    QByteArray m_old;
    bool m_hadOld;
};

} // namespace

// Every string must come out as valid JSON that reads back as the same text, and nothing in it may
// end a <script> element, open a comment or end a JavaScript line.
TEST(JsonText, StringsAreEscapedForScriptElements)
{
    const struct {
        QString text;
        QByteArray json;
    } cases[] = {
        {QStringLiteral("a.txt"), "\"a.txt\""},
        {QString(), "\"\""},
        {QStringLiteral("say \"hi\" \\ 'x'"), "\"say \\\"hi\\\" \\\\ 'x'\""},
        {QStringLiteral("</script><!--<img src=x onerror=alert(1)>"),
         "\"\\u003c/script\\u003e\\u003c!--\\u003cimg src=x onerror=alert(1)\\u003e\""},
        {QStringLiteral("Tom & Jerry"), "\"Tom \\u0026 Jerry\""},
        {QString::fromUtf16(u"a\u2028b\u2029c"), "\"a\\u2028b\\u2029c\""},
        {QString::fromUtf16(u"\t\n\r\u0001\u001f\u007f"), "\"\\u0009\\u000a\\u000d\\u0001\\u001f\\u007f\""},
        // C1 controls and the bidirectional ones, which would drive a terminal or reorder a line.
        {QString::fromUtf16(u"\u0085\u009b rlo\u202etxt.exe \u2066x\u2069"),
         "\"\\u0085\\u009b rlo\\u202etxt.exe \\u2066x\\u2069\""},
        {QString::fromUtf16(u"Caf\u00e9 \u20ac \U0001F600"), "\"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Json(c.text), c.json);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson('[' + c.json + ']', &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_EQ(document.array().at(0).toString(), c.text);
    }
    // A lone surrogate cannot be UTF-8; its escape keeps the name as it is for JavaScript.
    EXPECT_EQ(Json(QString::fromUtf16(u"x\xD800y\xDC00")), "\"x\\ud800y\\udc00\"");
    EXPECT_EQ(Json(QString::fromUtf16(u"\xDC00\xD83D")), "\"\\udc00\\ud83d\"");
}

TEST(JsonText, RecordTimesAreUtc)
{
    const TItem file{QStringLiteral("f"), ITEM_FILE, 2, 0, FileTime(2008, 5, 20, 8, 14, 40) + 9999999};
    EXPECT_EQ(RecordUnixTime(file), 1211271280); // fractions of a second are dropped
    EXPECT_EQ(IsoUtcTime(1211271280), "2008-05-20T08:14:40Z");
    const TItem early{QStringLiteral("f"), ITEM_FILE, 3, 0, FileTime(1969, 12, 31, 23, 59, 59) + 5000000};
    EXPECT_EQ(RecordUnixTime(early), -1); // rounded down, not towards 1970
    EXPECT_EQ(IsoUtcTime(-11644473600), "1601-01-01T00:00:00Z");
    const TItem none{QStringLiteral("f"), ITEM_FILE, 2, 0, -5};
    EXPECT_EQ(RecordUnixTime(none), std::nullopt);

    // Catalogs and disks hold the local time of their making: two hours east of UTC, 12:30
    // local is 10:30 UTC.
    const CTimeZone zone("XST-2");
    const qint64 local = FileTime(2008, 6, 1, 12, 30, 0);
    EXPECT_EQ(RecordUnixTime(TItem{QStringLiteral("c"), ITEM_CATALOG, 0, 0, local}), 1212316200);
    EXPECT_EQ(RecordUnixTime(TItem{QStringLiteral("d"), ITEM_DISK, 1, 0, local}), 1212316200);
    EXPECT_EQ(RecordUnixTime(TItem{QStringLiteral("d"), ITEM_DISK, 1, 0, -1}), std::nullopt);
}

class SiteExport : public ::testing::Test
{
  protected:
    QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    QTemporaryDir m_dir;
};

TEST_F(SiteExport, EmbedsEveryRecordInOrderAsText)
{
    CItemList list;
    list.AddTail(TItem{QStringLiteral("Music & Film"), ITEM_CATALOG, 0, 30, -1});
    list.AddTail(TItem{QStringLiteral("Disk 1"), ITEM_DISK, 1, 9007199254740993LL, -1});
    list.AddTail(TItem{QStringLiteral("</script><img src=x onerror=alert(1)>"), ITEM_FOLDER, 2, 20,
                       FileTime(2008, 5, 20, 8, 15, 12)});
    list.AddTail(TItem{QString::fromUtf16(u"r\u00e9port\u2028\"q\".txt"), ITEM_FILE, 3, 9007199254740991LL,
                       FileTime(2008, 5, 20, 8, 14, 40)});
    ASSERT_TRUE(ExportSite(list, Path("site.html"), QStringLiteral("a&b <1>.xml")));
    const QByteArray page = ReadAll(Path("site.html"));

    EXPECT_EQ(Between(page, "<script type=\"application/json\" id=\"records\">", "</script>"),
              "[\"Music \\u0026 Film\",2,0,30,null,"
              "\"Disk 1\",3,1,\"9007199254740993\",null," // beyond 2^53: exact as a string
              "\"\\u003c/script\\u003e\\u003cimg src=x onerror=alert(1)\\u003e\",1,2,20,1211271312,"
              "\"r\xC3\xA9port\\u2028\\\"q\\\".txt\",0,3,9007199254740991,1211271280]");
    EXPECT_EQ(Between(page, "<title>", "</title>"), "a&amp;b &lt;1&gt;.xml");
    EXPECT_EQ(page.count("<script"), 2); // the records and the page's own script, nothing else
    EXPECT_EQ(page.count("\r\n"), page.count('\n'));
    // Nothing outside the records refers to another file or the network.
    const QByteArray markup =
        page.left(page.indexOf("id=\"records\">")) + page.mid(page.indexOf("]</script>"));
    EXPECT_FALSE(markup.contains("http:") || markup.contains("https:") || markup.contains("src=") ||
                 markup.contains("url("));

    // The security policy admits exactly the page's own script, as the browser reads it.
    const QByteArray script = Between(page, "<script>", "</script>").replace("\r\n", "\n");
    const QByteArray hash = QCryptographicHash::hash(script, QCryptographicHash::Sha256).toBase64();
    EXPECT_TRUE(page.contains("default-src 'none'; script-src 'sha256-" + hash + "';")) << hash.toStdString();
}

TEST_F(SiteExport, AnEmptyListGivesAnEmptyArrayAndAFailedWriteIsReported)
{
    CItemList list;
    ASSERT_TRUE(ExportSite(list, Path("empty.html"), QString()));
    const QByteArray page = ReadAll(Path("empty.html"));
    EXPECT_TRUE(page.contains("id=\"records\">[]</script>"));
    EXPECT_TRUE(page.contains("<title></title>"));

    QString error;
    EXPECT_FALSE(ExportSite(list, Path("missing/site.html"), QString(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(Path("missing/site.html")));
}
