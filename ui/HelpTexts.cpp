/*
 * Both functions return fixed strings built at compile time. The menu names and keys they describe
 * are written out here by hand, so a changed shortcut or menu text has to be repeated in them.
 */
#include "ui/HelpTexts.h"

QString AboutText()
{
    // QUANDREL_VERSION is pasted between the literal's pieces, so it must be defined as a string
    // literal for this to compile.
    return QStringLiteral("Quandrel\n"
                          "Version " QUANDREL_VERSION "\n"
                          "\n"
                          "Copyright:\n"
                          "Copyright (c) 2026 The Quandrel developers\n"
                          "\n"
                          "License:\n"
                          "MIT License\n"
                          "See the LICENSE file.\n"
                          "\n"
                          "Source:\n"
                          "The source code comes with the program;\n"
                          "its README tells how to build, use and test it.");
}

QString UsingText()
{
    // Paragraphs are separated by "\n\n", and each paragraph stays one line of text, leaving the
    // wrapping to whatever shows it. The sorting paragraph describes the three-click cycle of
    // CHeaderSortCycle.
    return QStringLiteral(
        "Create new makes a catalog named after the \"Name:\" box; Load... (Ctrl+O) opens one or more "
        "catalog files, which are merged. Save (Ctrl+S), Save As... (Ctrl+Shift+S) and Close (Ctrl+W) "
        "work on everything that is open, as one document. Catalog files can also be dropped onto the "
        "window or named on the command line. A long load shows its progress; its Cancel button stops "
        "it and leaves the window as it was.\n"
        "\n"
        "To add a disk, pick the folder (drive box, typing, or the ... browser; F5 reads the drive box "
        "again), select the catalog or anything inside it, and press Add. The disk is named from the "
        "template (\"Disk [C]\" with 3 digits gives \"Disk 001\", \"Disk 002\", ...; \"[L]\" is the "
        "volume's label) and the medium is ejected afterwards when Eject media is ticked. File > Update "
        "Disk... scans a disk's folder again, shows what changed and, on OK, replaces the disk's contents.\n"
        "\n"
        "Select a node to list its contents. Enter or a double-click opens a disk or folder row (its "
        "first row is then selected, so Enter goes deeper), Backspace or Alt+Up goes to the parent, * "
        "expands a branch of the tree. F2 renames (a click on a selected name does not), Delete removes "
        "from the catalog after saying what goes (the files on the disk are not touched). Click a "
        "column heading to sort; a third click gives the catalog's own order. The right mouse button "
        "offers Rename, Delete, Find in this disk, Update Disk, Copy path and Properties.\n"
        "\n"
        "Space (Ctrl+T, at the right of the Contents heading) shows what fills the selected node: a "
        "rectangle per entry, in proportion to its bytes and coloured by the kind of file that takes "
        "most of them, with the bytes by kind and by year below. Click a folder to go into it; "
        "Backspace goes back up.\n"
        "\n"
        "Search > Find... (Ctrl+F) finds files and folders across every open catalog; Find in this "
        "disk... limits the search to one disk or folder, shown above the results with a Search "
        "everywhere button that ends the limit. Search > Find Duplicates... lists files that occur "
        "more than once, in groups, with the space they waste.\n"
        "\n"
        "File > Export writes the top-level folders of every disk as CSV (semicolon-separated) or "
        "HTML; Export To Browsable HTML... writes every record as one page to browse and search in a "
        "web browser. F1 shows this help, Ctrl+Q exits.");
}
