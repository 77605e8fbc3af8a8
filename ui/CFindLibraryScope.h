#pragma once
// CFindLibraryScope: the find panel's choice of where to search, the open catalogs or the catalog
// library (every catalog file below a folder, searched through the index beside each file
// without loading it), with the library's folder. Both choices are kept in the settings.

#include "index/catalog_index.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

// Where a library hit came from: its catalog file and its place in that file (1 = first record).
struct TLibraryRef {
    QString catalogFile;
    qint64 record = 0;
    QString libraryCatalog; // a team library's catalog: catalogFile then holds the database
};

class CFindLibraryScope : public QWidget
{
    Q_OBJECT

  public:
    explicit CFindLibraryScope(QWidget* parent);

    bool IsLibrary() const;
    QString Folder() const;
    // Chooses the library scope with this folder (kept in the settings).
    void SetLibrary(const QString& folder);
    void SaveSettings() const;

    QComboBox* m_comboScope = nullptr; // 0: open catalogs, 1: catalog library
    QLineEdit* m_editFolder = nullptr;
    QPushButton* m_buttonFolder = nullptr;
    QPushButton* m_buttonDatabase = nullptr; // a team library's database instead of a folder

  Q_SIGNALS:
    void ScopeChanged();

  private:
    void OnChooseFolder();
    void UpdateControls();
};

// Searches every catalog file below `folder` (indexes refreshed first, files that are no catalog
// skipped); runs on any thread. Hits get their file's name after the catalog's, "Music (music.xml)".
bool SearchLibraryFolder(const QString& folder, const TSearchQuery& query, std::vector<TSearchHit>& hits,
                         std::vector<TLibraryRef>& refs, const std::atomic<bool>* cancel, QString* error);

// Refreshes the index beside `catalogFile`, when there is one, on a pool thread: after the window
// saved the file. Never blocks the caller.
void RefreshIndexInBackground(const QString& catalogFile);
