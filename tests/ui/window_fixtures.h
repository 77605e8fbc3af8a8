#pragma once
// Fixtures shared by the window tests: small catalogs put straight into the item list, and
// catalog-tree nodes found by their texts.

#include "ui/CQuandrelDlg.h"

#include <QStringList>
#include <QTreeWidget>

#include <cstddef>

constexpr qint64 kTestTime = 116444736000000000LL + 10000000LL * 1155526400LL; // 2006-08-14 03:33:20

// One record of a test catalog.
struct Rec {
    qint32 level;
    qint32 kind;
    const char* name;
    qint64 size;
    qint64 time = kTestTime;
};

// Appends the records at the end of the window's item list, makes their nodes (the last catalog
// becomes the selection) and clears the modified flag, as a load does.
inline void LoadRecords(CQuandrelDlg& dlg, const Rec* records, std::size_t count)
{
    const POSITION last = dlg.m_itemList.GetTailPosition();
    for (std::size_t i = 0; i < count; ++i) {
        const Rec& r = records[i];
        dlg.m_itemList.AddTail(TItem{QString::fromUtf8(r.name), r.kind, r.level, r.size, r.time});
    }
    dlg.BuildCatalogNodes(last ? dlg.m_itemList.Next(last) : dlg.m_itemList.GetHeadPosition());
    dlg.Document().SetModified(false);
}

// The node whose texts from the root down are `path`, or nullptr.
inline QTreeWidgetItem* FindNodeByPath(QTreeWidget* tree, const QStringList& path)
{
    QTreeWidgetItem* node = nullptr;
    for (const QString& text : path) {
        QTreeWidgetItem* next = nullptr;
        const int count = node ? node->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem* child = node ? node->child(i) : tree->topLevelItem(i);
            if (child->text(0) == text)
                next = child;
        }
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}
