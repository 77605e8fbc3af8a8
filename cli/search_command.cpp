/*
 * Runs the search command: it reads the options into a TSearchQuery, builds a CSearchMatcher to
 * reject a bad pattern early, then takes one of three routes: the team library database, the
 * catalog files' indexes, or loading every catalog into one CItemList. Every route hands its hits
 * to the one `print` lambda, which counts them, appends a tsv or json record, or appends an
 * escaped text line. Output gathers in `out` and is written out at 64 KiB, at the end, and in the
 * index route before each file's messages, so those messages follow the hits found before them.
 * The exit status follows grep: hits, no hits, trouble.
 */
#include "cli/search_command.h"

#include "cli/cli_support.h"
#include "cli/record_output.h"
#include "cli/team_commands.h"
#include "index/catalog_index.h"
#include "model/search.h"
#include "platform/filetime.h"
#include "platform/textformat.h"

#include <QByteArray>
#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <limits>

// Passed to ParseArguments and to every UsageError below, so each usage failure of this command
// prints this text.
const char* const kSearchUsage =
    "usage: quandrel-cli search [--mode text|wildcard|regex] [--case-sensitive] [--kind file|folder|any]\n"
    "                           [--min-size S] [--max-size S] [--after DATE] [--before DATE]\n"
    "                           [--format text|tsv|json] [--count] [--library DIR] [--no-refresh]\n"
    "                           [--db CONN]\n"
    "                           PATTERN CATALOG...\n"
    "\n"
    "Loads the catalog files in order and prints every file and folder whose name matches PATTERN,\n"
    "one per line: catalog / disk / path/name, a tab, the size in bytes, a tab and the date. The\n"
    "number of hits goes to standard error. A catalog file with a fresh index beside it (see\n"
    "\"quandrel-cli index\") is searched through the index instead, with the same hits.\n"
    "  --library DIR     search every catalog file below DIR (in path order, before any CATALOG,\n"
    "                    which may then be left out) through its index;\n"
    "                    missing and stale indexes are built first (saying so), files that are not\n"
    "                    catalog files are skipped with a warning\n"
    "  --no-refresh      with --library, read a file whose index is missing or stale instead\n"
    "  --db CONN         search every catalog of the team library (a PostgreSQL database; CONN is a\n"
    "                    libpq connection string or URI), in name order, as if its files were given;\n"
    "                    PATTERN is then the only argument\n"
    "  --mode text       PATTERN is contained in the name (the default)\n"
    "  --mode wildcard   PATTERN matches the whole name: '*' any run of characters, '?' one character\n"
    "  --mode regex      PATTERN is a regular expression found anywhere in the name\n"
    "  --case-sensitive  letter case counts (by default it does not)\n"
    "  --kind KIND       file, folder or any (the default)\n"
    "  --min-size S      size at least S bytes; a suffix K, M, G or T multiplies by 1024, 1024^2, ...\n"
    "  --max-size S      size at most S bytes\n"
    "  --after DATE      last written at DATE or later (DATE included)\n"
    "  --before DATE     last written before DATE (DATE excluded): --after 2020-01-01\n"
    "                    --before 2020-02-01 gives January 2020\n"
    "  --format tsv      hits as tab-separated columns catalog, disk, path, name, kind, size and time\n"
    "                    (ISO 8601 UTC) under a header line, as \"list --format tsv\" prints them\n"
    "  --format json     one JSON object per hit with the same fields\n"
    "  --count           print only the number of hits, on one line; an index answers it from the\n"
    "                    names alone, without making the hits' paths\n"
    "DATE is YYYY-MM-DD, YYYY-MM-DD hh:mm or YYYY-MM-DD hh:mm:ss in local time (the time zone the\n"
    "dates are printed in, from TZ), or followed by Z for UTC or by +hh:mm or -hh:mm for that offset\n"
    "from UTC. An empty PATTERN matches every name; \"--\" ends the options, so that a PATTERN may\n"
    "begin with '-'. A \"|\" in a text or wildcard PATTERN also finds the U+00A6 that catalog files\n"
    "store in its place. Control characters in names are shown as escapes (\\n, \\t, \\x1b, ...),\n"
    "bidirectional controls as \\u202e and so on, and a backslash as \\\\.\n"
    "Exit status: 0 with hits, 1 without, 2 for a usage error, an invalid pattern, a catalog file\n"
    "that does not load, or a regular expression too complex to decide on every name (the engine\n"
    "gave up on a name, or the search ran longer than 8 seconds).\n";

namespace {

// Used by this command alone; the space command returns the EXIT_CLI_* values instead.
constexpr int EXIT_SEARCH_HITS = 0;
constexpr int EXIT_SEARCH_NO_HITS = 1;
constexpr int EXIT_SEARCH_TROUBLE = 2;  // as grep: 1 is taken by "nothing found"

}  // namespace

// An anchored match splits the text into digits and an optional suffix, and the suffix becomes a
// left shift of 10, 20, 30 or 40 bits. The range is checked before shifting, so the shift itself
// can never overflow.
std::optional<qint64> ParseSizeArgument(const QString& text)
{
    // Built once and reused on every call; the anchoring makes "12KB", " 12" or "-5" fail, and the
    // option lets "k" stand for "K".
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]+)([KMGT]?)")),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // Fails for a run of digits too long for qint64, such as twenty nines, even though the regular
    // expression accepts it.
    const qint64 value = match.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const QString suffix = match.captured(2).toUpper();
    // "3m": the suffix becomes "M", its index in "KMGT" is 1, so the shift is 20 and the result is
    // 3 << 20 = 3145728.
    const int shift = suffix.isEmpty() ? 0 : 10 * (1 + QStringLiteral("KMGT").indexOf(suffix));
    // Any value above max >> shift would lose high bits when shifted; with "K" the largest
    // accepted number is 9007199254740991.
    if (value > (std::numeric_limits<qint64>::max() >> shift))
        return std::nullopt;
    return value << shift;
}

namespace {

// "YYYY-MM-DD", "YYYY-MM-DD hh:mm" or "YYYY-MM-DD hh:mm:ss" ('T' may stand for the space) in
// local time, as dates are printed, or followed by "Z" (UTC) or "+hh:mm" / "-hh:mm" (that
// offset from UTC), as the FILETIME count of that moment; none when malformed, not a calendar
// date, or before 1601.
std::optional<qint64> ParseDateArgument(const QString& text)
{
    // Groups 1 to 3 hold the date, 4 to 6 the optional time with optional seconds, 7 the zone, and
    // 8 and 9 the offset hours and minutes. The colon inside the offset is optional, so "+0530" is
    // accepted as well as "+05:30".
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[ T]([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?)?"
                       "(Z|[+-]([0-9]{2}):?([0-9]{2}))?")));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    CCalendarTime time{};
    time.year = match.captured(1).toInt();
    time.month = match.captured(2).toInt();
    time.day = match.captured(3).toInt();
    time.hour = match.captured(4).toInt();  // an absent group gives 0
    time.minute = match.captured(5).toInt();
    time.second = match.captured(6).toInt();
    // QDate rejects dates that are not in the calendar, such as 2021-02-29; the regular expression
    // alone would let month 13 or day 31 through.
    if (time.year < 1601 || !QDate(time.year, time.month, time.day).isValid() || time.hour > 23 ||
        time.minute > 59 || time.second > 59)
        return std::nullopt;
    const QString zone = match.captured(7);
    // Without a zone the moment is read in local time, the zone that FormatFileTimeLocal prints
    // dates in.
    if (zone.isEmpty())
        return LocalCalendarToFileTime(time);
    qint64 offsetMinutes = 0;
    if (zone != QLatin1String("Z")) {
        const int hours = match.captured(8).toInt();
        const int minutes = match.captured(9).toInt();
        // Bounds the offset as the time fields are bounded above; the sign is taken from the zone
        // text itself.
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetMinutes = (hours * 60 + minutes) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    // FILETIME counts 100 ns ticks, so one minute is 60 * 10^7 ticks. "10:00+02:00" gives
    // offsetMinutes 120, so 72,000,000,000 ticks are subtracted and the result is 08:00 UTC.
    return CalendarToFileTime(time) - offsetMinutes * 60 * 10000000;
}

}  // namespace

// Every check of the options comes before any catalog is read, so a usage error exits with status
// 2 without touching a file.
int RunSearchCommand(const QStringList& args)
{
    // The first list names options that take a value, the second those that are flags alone.
    CCommandLine commandLine({"mode", "kind", "min-size", "max-size", "after", "before", "format", "library", "db"},
                             {"case-sensitive", "no-refresh", "count"});
    // A non-negative status from ParseArguments ends the command at once with that status.
    if (const int status = ParseArguments(commandLine, args, kSearchUsage); status >= 0)
        return status;
    QString error;
    CRecordFormat format = CRecordFormat::Text;
    if (!ParseRecordFormat(commandLine, &format, &error))
        return UsageError(error, kSearchUsage);
    QStringList positional = commandLine.Positional();
    const bool library = commandLine.Has("library");
    if (library && !QFileInfo(commandLine.Value("library")).isDir())
        return UsageError(QStringLiteral("--library takes a folder: %1").arg(commandLine.Value("library")), kSearchUsage);
    // Team mode takes the pattern as its only positional argument. With --library the catalogs may
    // all come from the folder, so the pattern alone is enough; otherwise the pattern and at least
    // one file are needed.
    const bool team = commandLine.Has("db");
    if (team && (library || positional.size() != 1))
        return UsageError(QStringLiteral("--db takes PATTERN alone, without --library or CATALOG"), kSearchUsage);
    if (!team && positional.size() < (library ? 1 : 2))
        return UsageError(QStringLiteral("search needs PATTERN and at least one CATALOG"), kSearchUsage);
    if (commandLine.Has("no-refresh") && !library)
        return UsageError(QStringLiteral("--no-refresh goes with --library"), kSearchUsage);
    const bool countOnly = commandLine.Has("count");
    if (countOnly && commandLine.Has("format"))
        return UsageError(QStringLiteral("--count prints a number alone: it takes no --format"), kSearchUsage);

    TSearchQuery query;
    // Removing the pattern leaves only catalog file names in `positional`, which are added to
    // `files` further down.
    query.pattern = positional.takeFirst();
    query.bCaseSensitive = commandLine.Has("case-sensitive");
    const QString mode = commandLine.Value("mode", QStringLiteral("text"));
    if (mode == QLatin1String("text"))
        query.nMode = SEARCH_MODE_TEXT;
    else if (mode == QLatin1String("wildcard"))
        query.nMode = SEARCH_MODE_WILDCARD;
    else if (mode == QLatin1String("regex"))
        query.nMode = SEARCH_MODE_REGEX;
    else
        return UsageError(QStringLiteral("--mode takes text, wildcard or regex"), kSearchUsage);
    const QString kind = commandLine.Value("kind", QStringLiteral("any"));
    if (kind == QLatin1String("file"))
        query.nKind = SEARCH_KIND_FILES;
    else if (kind == QLatin1String("folder"))
        query.nKind = SEARCH_KIND_FOLDERS;
    else if (kind == QLatin1String("any"))
        query.nKind = SEARCH_KIND_ANY;
    else
        return UsageError(QStringLiteral("--kind takes file, folder or any"), kSearchUsage);
    // Both size options share one parse and one error message; the conditional expression picks
    // the query field that receives the value.
    for (const char* name : {"min-size", "max-size"}) {
        if (!commandLine.Has(name))
            continue;
        const std::optional<qint64> size = ParseSizeArgument(commandLine.Value(name));
        if (!size)
            return UsageError(QStringLiteral("--%1 takes a number of bytes with an optional K, M, G or T")
                                  .arg(QLatin1String(name)),
                              kSearchUsage);
        (qstrcmp(name, "min-size") == 0 ? query.minSize : query.maxSize) = size;
    }
    for (const char* name : {"after", "before"}) {
        if (!commandLine.Has(name))
            continue;
        const std::optional<qint64> time = ParseDateArgument(commandLine.Value(name));
        if (!time)
            return UsageError(QStringLiteral("--%1 takes a date YYYY-MM-DD, YYYY-MM-DD hh:mm or "
                                             "YYYY-MM-DD hh:mm:ss")
                                  .arg(QLatin1String(name)),
                              kSearchUsage);
        // The query's upper bound is inclusive, so one tick is taken off: "--before 2020-02-01"
        // keeps times up to one 100 ns tick before that midnight.
        if (qstrcmp(name, "after") == 0)
            query.timeFrom = *time;
        else
            query.timeTo = *time - 1;  // DATE itself is excluded
    }

    // Built before any file is read, so an invalid regular expression exits 2 at once. The team
    // and item-list routes use this matcher, while the index route is given the query.
    const CSearchMatcher matcher(query);
    if (!matcher.IsValid()) {
        PrintError(matcher.GetError());
        return EXIT_SEARCH_TROUBLE;
    }
    // Library files come first in the order FindLibraryCatalogs returns them, then the CATALOG
    // arguments in the order given.
    QStringList files = library ? FindLibraryCatalogs(commandLine.Value("library")) : QStringList();
    files += positional;
    // Without a library and without a fresh index, the files are loaded as they always were.
    const bool throughIndexes = library || std::any_of(files.begin(), files.end(), [](const QString& file) {
                                    return CheckCatalogIndex(file) == EIndexState::Fresh;
                                });

    long long hits = 0;
    // Only tsv starts with a header line. With --count the format is always text, because --count
    // and --format are rejected together.
    QByteArray out = format == CRecordFormat::Tsv ? TsvHeader() : QByteArray();
    const QString separator = QStringLiteral(" / ");
    // Returns true for every hit.
    const auto print = [&](TSearchHit&& hit) {
        if (countOnly) {
            ++hits;
            return true;
        }
        if (format != CRecordFormat::Text) {
            const TItem item{hit.name, hit.kind, 2, hit.size, hit.time};  // hits lie at level 2 or deeper
            AppendRecordLine(out, format, hit.catalog, hit.disk, hit.path, item);
            // WriteWhenFull applies the same 64 KiB threshold that the text branch below checks
            // for itself.
            WriteWhenFull(out);
            ++hits;
            return true;
        }
        // The whole place is escaped as one string before the size and the local date are added,
        // as in "Photos / Disk1 / trips/a.jpg<TAB>1024<TAB>2020-01-05 10:00:00".
        out += EscapeControlCharacters(hit.catalog + separator + hit.disk + separator + hit.path + hit.name).toUtf8() +
               '\t' +
               QByteArray::number(hit.size) + '\t' + FormatFileTimeLocal(hit.time).toLatin1() + '\n';
        if (out.size() >= (1 << 16)) {
            std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
            out.clear();
        }
        ++hits;
        return true;
    };
    QString failure;
    bool complete = false;
    if (team) {
        const int status = SearchTeamLibrary(commandLine.Value("db"), {}, query, matcher, print);
        // Written before the status is checked, so hits found before a database failure still
        // reach standard output.
        std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
        if (status != 0)
            return EXIT_SEARCH_TROUBLE;  // the reason is printed
        out.clear();
        complete = true;
    } else if (throughIndexes) {
        TLibrarySearchOptions options;
        // Indexes are refreshed, and unreadable files skipped, only with --library; files named
        // alone are never refreshed.
        options.refresh = library && !commandLine.Has("no-refresh");
        options.skipUnreadable = library;
        // Called once for each catalog file. It writes the buffered hits first, then that file's
        // messages: a rejected file gets its reasons, plus a warning when skipped, while an
        // accepted one may report a refreshed index, a warning and damaged input.
        const auto report = [&](const TLibraryFileReport& file) {
            std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
            out.clear();
            if (file.read.outcome != ReadOutcome::Accepted) {
                if (file.read.outcome == ReadOutcome::RejectedWithMessage)
                    PrintError(QString::fromUtf8(kLoadFailedText));
                if (!file.read.reason.isEmpty())
                    PrintError(QStringLiteral("%1: %2").arg(file.catalogFile, file.read.reason));
                if (options.skipUnreadable)
                    PrintError(QStringLiteral("warning: ") + file.warning);
                return;
            }
            if (file.refreshed)
                PrintError(QStringLiteral("%1: index refreshed").arg(file.catalogFile));
            if (!file.warning.isEmpty())
                PrintError(QStringLiteral("warning: ") + file.warning);
            ReportDamagedInput(file.catalogFile, file.read, EDamagedInput::Warn);
        };
        if (countOnly) {
            qint64 counted = 0;
            // Counting goes through the indexes without calling `print`, so `hits` is set from the
            // count once it is done.
            complete = CountCatalogFiles(files, query, options, &counted, report, nullptr, &failure);
            hits = counted;
        } else {
            // Unwraps the TLibraryHit so the shared `print` lambda sees a plain TSearchHit.
            complete = SearchCatalogFiles(files, query, options,
                                          [&](TLibraryHit&& hit) { return print(std::move(hit.hit)); }, report,
                                          nullptr, &failure);
        }
        // A catalog that fails to load is recognized by the prefix of the failure text and ends
        // the command with status 2.
        if (!complete && failure.startsWith(QLatin1String("Failed to load catalog: "))) {
            PrintError(failure);
            return EXIT_SEARCH_TROUBLE;
        }
    } else {
        CItemList list;
        // Without indexes, every file is loaded into one list before the search starts, so one
        // failing file stops the command before any hit is printed.
        if (!LoadCatalogFiles(list, files))
            return EXIT_SEARCH_TROUBLE;
        complete = SearchItemList(list, matcher, print, nullptr, &failure);
    }
    // Written before the completeness check, so hits found before an incomplete search are still
    // output.
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    if (!complete) {
        // The hits printed so far stand, but the search did not look at every name.
        PrintError(failure);
        return EXIT_SEARCH_TROUBLE;
    }
    // The count is the only standard output line with --count; otherwise the number goes to
    // standard error after stdout is flushed.
    if (countOnly)
        std::printf("%lld\n", hits);
    std::fflush(stdout);
    if (!countOnly)
        std::fprintf(stderr, "%lld %s\n", hits, hits == 1 ? "hit" : "hits");
    return hits > 0 ? EXIT_SEARCH_HITS : EXIT_SEARCH_NO_HITS;
}
