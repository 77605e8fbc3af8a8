/*
 * Runs the duplicates command: it turns the options into a TDuplicateQuery, loads every named
 * catalog file into one item list, hands both to FindDuplicates and prints the groups that come
 * back. The groups go to standard output through a buffer that is written out whenever it reaches
 * 64 KiB. The group count goes to standard error after standard output is flushed. Memory failures
 * are caught at the command's entry, so every failure ends with status 2 and cannot be mistaken
 * for status 1, which means no duplicates.
 */
#include "cli/duplicates_command.h"

#include "cli/cli_support.h"
#include "cli/search_command.h"
#include "model/duplicates.h"

#include <QByteArray>

#include <cstdio>
#include <new>

const char* const kDuplicatesUsage =
    "usage: quandrel-cli duplicates [--by name-size|size-time|name] [--min-size S] [--include-empty]\n"
    "                               CATALOG...\n"
    "\n"
    "Loads the catalog files in order and prints the files that occur more than once, one group per\n"
    "block: a line with the number of files, their size and the bytes the copies beyond the first\n"
    "take, then one indented line per file (catalog / disk / path/name). Groups come largest waste\n"
    "first; blocks are separated by an empty line. The number of groups goes to standard error.\n"
    "  --by name-size   same name and same size (the default)\n"
    "  --by size-time   same size and same date, whatever the name\n"
    "  --by name        same name, whatever the size (the largest one counts once)\n"
    "  --min-size S     only files of at least S bytes; a suffix K, M, G or T multiplies by 1024, ...\n"
    "  --include-empty  files of 0 bytes too (left out by default)\n"
    "Names are compared exactly. Control characters in names are shown as escapes, as by list.\n"
    "Exit status: 0 with duplicates, 1 without, 2 for a usage error, a catalog file that does not\n"
    "load, or too little memory.\n";

namespace {

// This command does not use the shared CLI codes, because status 1 here is a normal outcome and
// every failure has to use 2.
constexpr int EXIT_DUPLICATES_FOUND = 0;
constexpr int EXIT_DUPLICATES_NONE = 1;
constexpr int EXIT_DUPLICATES_TROUBLE = 2;  // 1 is taken by "none found"

}  // namespace

namespace {

int FindAndPrintDuplicates(const QStringList& args);

}  // namespace

int RunDuplicatesCommand(const QStringList& args)
{
    // std::bad_alloc is caught here as well as in main because main's handler returns the general
    // failure status, which this command already uses for "none found".
    try {
        return FindAndPrintDuplicates(args);
    } catch (const std::bad_alloc&) {
        std::fputs("quandrel-cli: Cannot allocate memory\n", stderr);
        return EXIT_DUPLICATES_TROUBLE;  // 1 says "none found"
    }
}

namespace {

int FindAndPrintDuplicates(const QStringList& args)
{
    CCommandLine commandLine({"by", "min-size"}, {"include-empty"});
    // A non-negative result means the command ends at once with that status; a negative one means
    // parsing succeeded and work goes on.
    if (const int status = ParseArguments(commandLine, args, kDuplicatesUsage); status >= 0)
        return status;
    if (commandLine.Positional().isEmpty())
        return UsageError(QStringLiteral("duplicates needs at least one CATALOG"), kDuplicatesUsage);

    TDuplicateQuery query;
    // Without --by the key is name-size; any other spelling is a usage error, so a mistyped key
    // never falls back to the default.
    const QString by = commandLine.Value("by", QStringLiteral("name-size"));
    if (by == QLatin1String("name-size"))
        query.nKey = DUPLICATE_KEY_NAME_SIZE;
    else if (by == QLatin1String("size-time"))
        query.nKey = DUPLICATE_KEY_SIZE_TIME;
    else if (by == QLatin1String("name"))
        query.nKey = DUPLICATE_KEY_NAME;
    else
        return UsageError(QStringLiteral("--by takes name-size, size-time or name"), kDuplicatesUsage);
    // A size that does not parse is rejected rather than ignored; when the option is absent,
    // nMinSize keeps the default of TDuplicateQuery.
    if (commandLine.Has("min-size")) {
        const std::optional<qint64> size = ParseSizeArgument(commandLine.Value("min-size"));
        if (!size)
            return UsageError(QStringLiteral("--min-size takes a number of bytes with an optional K, M, G or T"),
                              kDuplicatesUsage);
        query.nMinSize = *size;
    }
    query.bIncludeEmpty = commandLine.Has("include-empty");

    CItemList list;
    // All files are loaded into the same list in order, so groups can span catalogs; if any file
    // fails, nothing is printed to standard output.
    if (!LoadCatalogFiles(list, commandLine.Positional()))
        return EXIT_DUPLICATES_TROUBLE;
    const std::vector<TDuplicateGroup> groups = FindDuplicates(list, query);

    QByteArray out;
    const QString separator = QStringLiteral(" / ");
    for (const TDuplicateGroup& group : groups) {
        // Comparing addresses finds the first group, so the empty line goes only between blocks,
        // never before the first or after the last.
        if (&group != &groups.front())
            out += '\n';
        out += FormatDuplicateGroup(group).toUtf8() + '\n';
        for (const TSearchHit& hit : group.members)
            out += "  " + EscapeControlCharacters(hit.catalog + separator + hit.disk + separator + hit.path + hit.name).toUtf8() +
                   '\n';
        // Writing the buffer once it reaches 1 << 16 bytes (64 KiB) bounds memory on large results
        // while keeping writes few; whatever remains is written after the loop.
        if (out.size() >= (1 << 16)) {
            std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
            out.clear();
        }
    }
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    // Standard output is flushed before the summary goes to standard error, so on a shared
    // terminal the count follows the groups.
    std::fflush(stdout);
    const QByteArray summary = FormatDuplicateSummary(groups).toUtf8() + '\n';
    std::fwrite(summary.constData(), 1, static_cast<std::size_t>(summary.size()), stderr);
    return groups.empty() ? EXIT_DUPLICATES_NONE : EXIT_DUPLICATES_FOUND;
}

}  // namespace
