/*
 * Implements the space command: loads the catalog files into one CItemList, picks the nodes to
 * show (every level-0 catalog, or the one node a PATH argument names through FindNodeByPath), and
 * for each node computes a TSpaceSummary. MakeRows turns the summary into TRow records for the
 * chosen --by view, and PrintNode renders those rows as tsv, json or aligned text. All output
 * collects in one buffer, passed to WriteWhenFull after each node and written out at the end. Text
 * on a terminal gets a bar of each row's share; elsewhere trailing blanks are trimmed.
 */
#include "cli/space_command.h"

#include "cli/cli_support.h"
#include "cli/record_output.h"
#include "export/json_text.h"
#include "model/space.h"
#include "platform/textformat.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

const char* const kSpaceUsage =
    "usage: quandrel-cli space [--by type|year|largest] [--top N] [--format text|tsv|json] CATALOG...\n"
    "                          [PATH]\n"
    "\n"
    "Loads the catalog files in order and shows what fills a node: for every catalog, or for the one\n"
    "node that PATH names (\"catalog / disk / folder/sub/\": the first catalog and disk of those\n"
    "names, then folders by name; the last argument is PATH when it is not an existing file). Each\n"
    "node starts with a line of its place, its bytes and its numbers of files and folders, then one\n"
    "row per entry with its size, its share of the node's bytes and its number of files.\n"
    "  --by largest  the N largest entries of the node, then its N largest files (the default)\n"
    "  --by type     bytes by kind of file (video, audio, images, documents, archives, disc images,\n"
    "                code, other), each kind followed by its N largest extensions\n"
    "  --by year     bytes by year of the file date\n"
    "  --top N       how many rows a list shows (default 10)\n"
    "  --format tsv  tab-separated columns node, row, kind, name, size, files and share under a\n"
    "                header line; json: one object per line with the same fields\n"
    "On a terminal each text row ends with a bar of its share.\n";

namespace {

enum class ESpaceBy { Largest, Type, Year };

// One output row. `kind` stays empty for years, which json then writes as null; `indent` adds
// spaces before the name in text output, to set extensions under their kind.
struct TRow {
    QString row;   // child, file, kind, extension, year
    QString kind;  // kind group key
    QString name;
    qint64 size = 0;
    qint64 files = 0;
    int indent = 0;
};

// Escapes the same four characters as the tsv record lines. It works on UTF-8 bytes, and the bytes
// of a multi-byte character never equal these ASCII values, so they pass through unchanged.
void AppendTsvField(QByteArray& out, const QString& text)
{
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

// A percentage with one decimal, such as 250 of 1000 giving "25.0"; a total of zero gives "0.0"
// rather than dividing by zero.
QByteArray Share(qint64 size, qint64 total)
{
    const double share = total > 0 ? 100.0 * double(size) / double(total) : 0.0;
    return QByteArray::number(share, 'f', 1);
}

// A bar of eighth blocks, `width` cells for 100 %.
QString Bar(qint64 size, qint64 total, int width)
{
    // Entry n is the cell drawn for n eighths; entry 0 is never appended, because a partial cell
    // is added only when the remainder is not zero.
    static const char16_t kEighths[] = u" \u258F\u258E\u258D\u258C\u258B\u258A\u2589";
    // With width 20, a size of 333 of 1000 gives 0.333 * 160 + 0.5 = 53.78, so 53 eighths: 6 full
    // cells and a cell of 5 eighths.
    const int eighths = total > 0 ? int(double(size) / double(total) * width * 8 + 0.5) : 0;
    QString bar(eighths / 8, QChar(0x2588));
    if (eighths % 8)
        bar += QChar(kEighths[eighths % 8]);
    return bar;
}

// In the largest view, at most nTop children are taken, in summary order, followed by every entry
// of largestFiles. In the type view, the kind groups that hold files are sorted by bytes, each
// followed by up to nTop of its extensions. In the year view there is one row for each year.
std::vector<TRow> MakeRows(const TSpaceSummary& s, ESpaceBy by, int nTop)
{
    std::vector<TRow> rows;
    // Any entry that is not a file, such as a folder or a disk, gets a trailing '/'.
    auto entryName = [](const TSpaceEntry& e) {
        QString name = e.path + e.name.ToString();
        if (e.kind != ITEM_FILE)
            name += QLatin1Char('/');
        return name;
    };
    switch (by) {
    case ESpaceBy::Largest:
        for (size_t i = 0; i < s.children.size() && int(i) < nTop; ++i) {
            const TSpaceEntry& e = s.children[i];
            rows.push_back({QStringLiteral("child"), QLatin1String(KindGroupKey(e.group)), entryName(e), e.size, e.files, 0});
        }
        for (const TSpaceEntry& e : s.largestFiles)
            rows.push_back({QStringLiteral("file"), QLatin1String(KindGroupKey(e.group)), entryName(e), e.size, 1, 0});
        break;
    case ESpaceBy::Type: {
        std::vector<int> groups;
        for (int g = 0; g < KIND_GROUP_COUNT; ++g)
            if (s.kinds[size_t(g)].files > 0)
                groups.push_back(g);
        // Stable, so groups of equal size keep their order by group number.
        std::stable_sort(groups.begin(), groups.end(),
                         [&](int a, int b) { return s.kinds[size_t(a)].size > s.kinds[size_t(b)].size; });
        for (int g : groups) {
            const QString key = QLatin1String(KindGroupKey(g));
            rows.push_back({QStringLiteral("kind"), key, KindGroupName(g), s.kinds[size_t(g)].size,
                            s.kinds[size_t(g)].files, 0});
            int shown = 0;
            for (const TSpaceExtension& x : s.extensions) {
                // Counts every extension of this group; those past nTop are skipped, but the loop
                // still runs to the end of the list.
                if (x.group != g || shown++ >= nTop)
                    continue;
                rows.push_back({QStringLiteral("extension"), key,
                                x.extension.isEmpty() ? QStringLiteral("(none)") : QLatin1Char('.') + x.extension,
                                x.total.size, x.total.files, 2});
            }
        }
        break;
    }
    case ESpaceBy::Year:
        for (const TSpaceYear& y : s.years)
            rows.push_back({QStringLiteral("year"), QString(), y.year > 0 ? QString::number(y.year) : QStringLiteral("(none)"),
                            y.total.size, y.total.files, 0});
        break;
    }
    return rows;
}

// Every share is measured against the node's total s.nSize, not against the sum of the rows shown.
void PrintNode(QByteArray& out, const QString& label, const TSpaceSummary& s, ESpaceBy by, int nTop,
               CRecordFormat format, bool terminal)
{
    const std::vector<TRow> rows = MakeRows(s, by, nTop);
    if (format == CRecordFormat::Tsv) {
        for (const TRow& r : rows) {
            AppendTsvField(out, label);
            out += '\t' + r.row.toUtf8() + '\t' + r.kind.toUtf8() + '\t';
            AppendTsvField(out, r.name);
            out += '\t' + QByteArray::number(r.size) + '\t' + QByteArray::number(r.files) + '\t' +
                   Share(r.size, s.nSize) + '\n';
        }
        return;
    }
    if (format == CRecordFormat::Json) {
        for (const TRow& r : rows) {
            out += "{\"node\":";
            AppendJsonString(out, label);
            out += ",\"row\":\"" + r.row.toUtf8() + "\",\"kind\":";
            if (r.kind.isEmpty())
                out += "null";
            else
                AppendJsonString(out, r.kind);
            out += ",\"name\":";
            AppendJsonString(out, r.name);
            out += ",\"size\":" + QByteArray::number(r.size) + ",\"files\":" + QByteArray::number(r.files) +
                   ",\"share\":" + Share(r.size, s.nSize) + "}\n";
        }
        return;
    }
    // The node's heading line, with singular or plural words for exactly one file or folder.
    out += EscapeControlCharacters(label).toUtf8() + ": " + FormatSizeGrouped(s.nSize).toUtf8() + " bytes in " +
           FormatSizeGrouped(s.nFiles).toUtf8() + (s.nFiles == 1 ? " file" : " files") + " and " +
           FormatSizeGrouped(s.nFolders).toUtf8() + (s.nFolders == 1 ? " folder" : " folders") + '\n';
    std::vector<QString> names, sizes, files;
    int nameWidth = 0, sizeWidth = 0, filesWidth = 0;
    for (const TRow& r : rows) {
        // A name longer than 60 characters is cut to 59 plus an ellipsis, keeping the name column
        // at most 60 wide.
        QString name = QString(2 + r.indent, QLatin1Char(' ')) + EscapeControlCharacters(r.name);
        if (name.size() > 60)
            name = name.left(59) + QChar(0x2026);
        names.push_back(name);
        sizes.push_back(FormatSizeGrouped(r.size));
        files.push_back(FormatSizeGrouped(r.files));
        // The widths come from all rows of this node, so columns line up within a node but not
        // across nodes.
        nameWidth = std::max(nameWidth, int(name.size()));
        sizeWidth = std::max(sizeWidth, int(sizes.back().size()));
        filesWidth = std::max(filesWidth, int(files.back().size()));
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        // Only the largest view has headings: one at the first row and one where the rows change
        // from children to files.
        if (by == ESpaceBy::Largest && (i == 0 || rows[i].row != rows[i - 1].row))
            out += rows[i].row == QLatin1String("child") ? "Largest entries:\n" : "Largest files:\n";
        // " file " carries a trailing blank to match the width of " files"; without a bar that
        // blank is chopped below.
        QString line = names[i].leftJustified(nameWidth) + QStringLiteral("  ") + sizes[i].rightJustified(sizeWidth) +
                       QStringLiteral("  ") + QString::fromLatin1(Share(rows[i].size, s.nSize)).rightJustified(5) +
                       QStringLiteral("%  ") + files[i].rightJustified(filesWidth) +
                       (rows[i].files == 1 ? QStringLiteral(" file ") : QStringLiteral(" files"));
        if (terminal)
            line += QStringLiteral("  ") + Bar(rows[i].size, s.nSize, 20);
        else if (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out += line.toUtf8() + '\n';
    }
}

bool StdoutIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) == 1;
#endif
}

}  // namespace

// "Photos / Disk1 / trips/2020/" names catalog Photos, disk Disk1 and folders trips and 2020. Each
// step takes the first match, and the label is rebuilt from the names found. A path without " / "
// names the catalog alone, with itself as label.
POSITION FindNodeByPath(const CItemList& list, const QString& path, QString* label)
{
    const QString separator = QStringLiteral(" / ");
    QStringList parts = path.split(separator);
    const QString catalogName = parts.takeFirst();
    QString diskName;
    QStringList folders;
    if (!parts.isEmpty()) {
        diskName = parts.takeFirst();
        // Folder names themselves may hold " / " no better than "/"; the rest is the folder path.
        const QString rest = parts.join(separator);
        // Skipping empty parts lets a trailing or doubled '/' add no empty folder name.
        folders = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    }
    POSITION node = nullptr;
    for (POSITION pos = list.GetHeadPosition(); pos; pos = list.Next(pos)) {
        if (list.GetAt(pos).level == 0 && list.GetAt(pos).name == catalogName) {
            node = pos;
            break;
        }
    }
    if (!node)
        return nullptr;
    QString place = catalogName;
    // Looks only at the direct children of `parent`. A disk may be a child of any kind, while a
    // folder step needs ITEM_FOLDER.
    auto child = [&](POSITION parent, const QString& name, bool folder) {
        POSITION found = nullptr;
        ForEachDirectChild(list, parent, [&](POSITION pos, const TItem& item) {
            if (!found && item.name == name && (!folder || item.kind == ITEM_FOLDER))
                found = pos;
        });
        return found;
    };
    if (!diskName.isNull()) {
        node = child(node, diskName, false);
        if (!node)
            return nullptr;
        place += separator + diskName;
        if (!folders.isEmpty())
            place += separator;
        for (const QString& folder : folders) {
            node = child(node, folder, true);
            if (!node)
                return nullptr;
            place += folder + QLatin1Char('/');
        }
    }
    if (label)
        *label = place;
    return node;
}

int RunSpaceCommand(const QStringList& args)
{
    CCommandLine commandLine({"by", "top", "format"}, {});
    if (const int status = ParseArguments(commandLine, args, kSpaceUsage); status >= 0)
        return status;
    CRecordFormat format = CRecordFormat::Text;
    QString formatError;
    if (!ParseRecordFormat(commandLine, &format, &formatError))
        return UsageError(formatError, kSpaceUsage);
    ESpaceBy by = ESpaceBy::Largest;
    const QString byText = commandLine.Value("by", QStringLiteral("largest"));
    if (byText == QLatin1String("type"))
        by = ESpaceBy::Type;
    else if (byText == QLatin1String("year"))
        by = ESpaceBy::Year;
    else if (byText != QLatin1String("largest"))
        return UsageError(QStringLiteral("--by takes type, year or largest"), kSpaceUsage);
    int nTop = 10;
    if (commandLine.Has("top")) {
        bool ok = false;
        // Values outside 1 to 1000000, or text that is not a number, are usage errors.
        nTop = commandLine.Value("top").toInt(&ok);
        if (!ok || nTop < 1 || nTop > 1000000)
            return UsageError(QStringLiteral("--top takes a number from 1 to 1000000"), kSpaceUsage);
    }
    QStringList files = commandLine.Positional();
    QString path;
    // The last argument is PATH only when at least one other argument remains and no file of that
    // name exists, so a single argument is always a catalog.
    if (files.size() >= 2 && !QFileInfo::exists(files.last()))
        path = files.takeLast();
    if (files.isEmpty())
        return UsageError(QStringLiteral("space needs at least one CATALOG"), kSpaceUsage);

    CItemList list;
    if (!LoadCatalogFiles(list, files))
        return EXIT_CLI_FAILURE;
    std::vector<std::pair<POSITION, QString>> nodes;
    if (!path.isNull()) {
        QString label;
        const POSITION node = FindNodeByPath(list, path, &label);
        if (!node) {
            PrintError(QStringLiteral("no catalog, disk or folder \"%1\"").arg(EscapeControlCharacters(path)));
            return EXIT_CLI_FAILURE;
        }
        nodes.emplace_back(node, label);
    } else {
        // Without PATH every top-level catalog is shown, labelled with its name, in list order.
        for (POSITION pos = list.GetHeadPosition(); pos; pos = list.Next(pos))
            if (list.GetAt(pos).level == 0)
                nodes.emplace_back(pos, list.GetAt(pos).name.ToString());
    }

    const bool terminal = format == CRecordFormat::Text && StdoutIsTerminal();
    QByteArray out;
    if (format == CRecordFormat::Tsv)
        out += "node\trow\tkind\tname\tsize\tfiles\tshare\n";
    for (size_t i = 0; i < nodes.size(); ++i) {
        TSpaceSummary summary;
        // The largest view passes nTop as its limit; the other views pass 0, because MakeRows uses
        // no largest-file list for them.
        ComputeSpaceSummary(list, nodes[i].first, by == ESpaceBy::Largest ? nTop : 0, summary);
        // A blank line separates the nodes in text output only; tsv and json rows simply follow
        // one another.
        if (i > 0 && format == CRecordFormat::Text)
            out += '\n';
        PrintNode(out, nodes[i].second, summary, by, nTop, format, terminal);
        WriteWhenFull(out);
    }
    // Writes whatever WriteWhenFull has left in the buffer below 64 KiB.
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    std::fflush(stdout);
    return EXIT_CLI_OK;
}
