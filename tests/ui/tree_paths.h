#pragma once
// Finding catalog-tree nodes by their texts, for the window tests.

#include <QStringList>
#include <QTreeWidget>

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
