#pragma once
// The forward walk over the item list with its context (catalog, disk, folders): the whole list
// at once (SearchItemList, FindItems) or in slices (CSearchRun). See search.h.

#include "model/item_list.h"
#include "model/search_matcher.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

// One record found, with everything a results list shows. The strings are independent copies
// (implicitly shared), safe to hand to another thread.
struct TSearchHit {
    POSITION position = nullptr;  // the record itself
    POSITION parent = nullptr;    // the folder holding it, or its disk at the disk root; none
                                  // when no disk came before it in its catalog
    QString catalog;              // empty when no catalog came before the record
    QString disk;                 // empty when no disk came before it in its catalog
    QString path;                 // folder names from the disk root, each followed by '/'
    CItemName name;
    qint32 kind = ITEM_FILE;
    qint64 size = 0;
    qint64 time = 0;
};

// The context of the walk: current catalog, disk and folder stack. Pointers refer to the names
// of the records walked, which must stay in place while the walk lasts.
class CSearchContext {
public:
    // Takes in one record in list order; true when it is a hit for `matcher` (level 2 or more).
    // False with Failed() set when the matcher could not decide on the record's name.
    bool Visit(POSITION position, const TItem& item, const CSearchMatcher& matcher);
    // After a failed Visit: "The pattern is too complex: ..." naming the record; empty before.
    const QString& Failure() const { return m_strFailure; }
    // The hit for the record just visited (call right after Visit).
    TSearchHit MakeHit(POSITION position, const TItem& item);

private:
    struct TFolder {
        const CItemName* name;
        POSITION position;
        qint32 level;
    };
    QString m_strCatalog;  // converted once per catalog and disk, shared by their hits
    QString m_strDisk;
    POSITION m_posDisk = nullptr;
    std::vector<TFolder> m_folders;  // the folders open at the current record, outermost first
    QString m_strPath;               // path of the first m_nPathDepth folders, built on demand
    size_t m_nPathDepth = 0;
    bool m_bPathValid = false;
    QString m_strFailure;
};

// Receives each hit in list order; returning false stops the walk.
using CSearchSink = std::function<bool(TSearchHit&&)>;

// Walks the whole list. Returns false when stopped by the sink or by `cancel` (checked every few
// thousand records, every record in regex mode), or when the search failed; true when the end
// was reached. A search fails, with the reason in *error, when the regular-expression engine
// gives up on a name or the search runs past kRegexSearchBudgetMs ("The pattern is too complex:
// ..."), or when memory runs out; no name is ever counted as a miss because the engine gave up.
bool SearchItemList(const CItemList& list, const CSearchMatcher& matcher, const CSearchSink& sink,
                    const std::atomic<bool>* cancel = nullptr, QString* error = nullptr);

// All hits of a query at once; with an invalid query, none, and *error (if given) says why.
std::vector<TSearchHit> FindItems(const CItemList& list, const TSearchQuery& query,
                                  QString* error = nullptr);

// A search in slices over the live list. Valid only while the list is not changed.
class CSearchRun {
public:
    CSearchRun(const CItemList& list, const CSearchMatcher& matcher);

    // Takes in up to nRecords further records (at least one), appending the hits to `hits`.
    // Returns true once the end of the list has been reached or the search failed (GetError).
    bool Step(int nRecords, std::vector<TSearchHit>& hits);
    bool IsDone() const { return m_posNext == nullptr; }
    const QString& GetError() const { return m_strError; }

private:
    const CItemList& m_list;
    CSearchMatcher m_matcher;
    CSearchContext m_context;
    POSITION m_posNext;
    qint64 m_nElapsedNs = 0;  // time spent in Step so far
    QString m_strError;
};
