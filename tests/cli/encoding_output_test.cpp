// quandrel-cli with names beyond the BMP and names that are not valid Unicode, read from a file in
// the older form (two three-byte sequences per character beyond the BMP): what it writes and
// prints is valid UTF-8, and the CSV file is in the encoding of the locale it runs in.

#include "tests/cli/cli_runner.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

bool IsValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "Fotos 😀", a flag, CJK extension B, a lone surrogate and U+FFFF, as older versions wrote them.
const QByteArray kOldFile = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
                            "<Quandrel version=\"0.1.0.0\">\r\n"
                            "    <Item>C \xC3\xA9|2|0|3|128567898000000000</Item>\r\n"
                            "    <Item>D|3|1|3|128567898000000000</Item>\r\n"
                            "    <Item>Fotos \xED\xA0\xBD\xED\xB8\x80|1|2|1|128557448800000000</Item>\r\n"
                            "    <Item>\xED\xA0\xBC\xED\xB7\xB3\xED\xA0\xBC\xED\xB7\xB1 \xED\xA1\x80\xED\xB0\x80|0|2|1|"
                            "128557448800000000</Item>\r\n"
                            "    <Item>lone \xED\xA0\xBD \xEF\xBF\xBF|1|2|1|128557448800000000</Item>\r\n"
                            "</Quandrel>\r\n";

} // namespace

TEST(CliEncoding, OutputIsValidUtf8AndCsvFollowsTheLocale)
{
    ASSERT_FALSE(IsValidUtf8(kOldFile));  // the check tells the older form apart
    QTemporaryDir dir;
    const QString old = dir.filePath("old.xml");
    ASSERT_TRUE(WriteAll(old, kOldFile));

    // A merge writes the file anew: four-byte sequences, U+FFFD for what XML cannot hold.
    const QString merged = dir.filePath("merged.xml");
    ASSERT_EQ(RunCli({"merge", "--output", merged, old}).exitCode, 0);
    const QByteArray written = ReadAll(merged);
    EXPECT_TRUE(IsValidUtf8(written));
    EXPECT_TRUE(written.contains("<Item>Fotos \xF0\x9F\x98\x80|1|2|"));
    EXPECT_TRUE(written.contains("<Item>\xF0\x9F\x87\xB3\xF0\x9F\x87\xB1 \xF0\xA0\x80\x80|0|2|"));
    EXPECT_TRUE(written.contains("<Item>lone \xEF\xBF\xBD \xEF\xBF\xBD|1|2|"));

    for (const char* format : {"tsv", "json", "text"}) {
        const CCliRun run = RunCli({"list", "--format", format, old});
        EXPECT_EQ(run.exitCode, 0) << format;
        EXPECT_TRUE(IsValidUtf8(run.out)) << format;
        EXPECT_TRUE(run.out.contains("Fotos \xF0\x9F\x98\x80")) << format;
    }

    // The CSV file in an ISO-8859-1 locale made for the test.
    const QString locales = dir.filePath("locales");
    ASSERT_TRUE(QDir().mkpath(locales));
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {"-i", "en_US", "-f", "ISO-8859-1", locales + QStringLiteral("/en_US.ISO-8859-1")});
    ASSERT_TRUE(localedef.waitForFinished(120000));
    ASSERT_TRUE(QFile::exists(locales + QStringLiteral("/en_US.ISO-8859-1/LC_CTYPE")))
        << localedef.readAllStandardError().toStdString();
    const QString csv = dir.filePath("out.csv");
    const CCliRun run = RunCli({"export", "--format", "csv", "--output", csv, old},
                               {{"LOCPATH", locales}, {"LC_ALL", "en_US.ISO-8859-1"}});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ReadAll(csv), "Index;Item;Size;Disk;Catalog\r\n1;Fotos ?;1;D;C \xE9\r\n2;lone ? ?;1;D;C \xE9\r\n");
}
