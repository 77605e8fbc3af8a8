#pragma once
// The owner and parent of each record of a list, as the search's walk finds them, for the indexes
// that store them with the records.

#include "model/item.h"

#include <vector>

class CRecordWalk {
public:
    // Steps to `item`, record `id` (the records come in list order). *owner: the catalog of a disk,
    // the disk (or the catalog where there is none) of a file or folder, 0 otherwise; *parent: the
    // folder a file or folder is in, 0 for none.
    void Step(qint64 id, const TItem& item, qint64* owner, qint64* parent)
    {
        *owner = 0;
        *parent = 0;
        if (item.level == 0) {
            m_catalog = id;
            m_disk = 0;
            m_folders.clear();
        } else if (item.level == 1) {
            *owner = m_catalog;
            m_disk = id;
            m_folders.clear();
        } else if (item.level >= 2) {
            while (!m_folders.empty() && m_folders.back().level >= item.level)
                m_folders.pop_back();
            *parent = m_folders.empty() ? 0 : m_folders.back().id;
            *owner = m_disk ? m_disk : m_catalog;
            if (item.kind == ITEM_FOLDER)
                m_folders.push_back(TFolder{item.level, id});
        }
    }

private:
    struct TFolder {
        qint32 level;
        qint64 id;
    };
    std::vector<TFolder> m_folders;
    qint64 m_catalog = 0;
    qint64 m_disk = 0;
};
