/*
 * Builds the row that picks where the find panel searches: the open catalogs or a catalog library.
 * The library is given as a folder or as a team library's database, chosen with the two buttons,
 * and the choice and its location go to the settings. Choosing the library with no location set
 * opens the folder chooser. SetLibrary changes the combo without triggering its handler and sends
 * a single ScopeChanged. The free functions run away from the window: a team library location goes
 * to its own search. A folder's catalog files are searched in turn, and each hit gets its file's
 * name and a ref to open it again.
 */
#include "ui/CFindLibraryScope.h"

#include "ui/CTeamLibraryUi.h"
#include "ui/Settings.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>

CFindLibraryScope::CFindLibraryScope(QWidget* parent) : QWidget(parent)
{
    m_comboScope = new QComboBox(this);
    m_comboScope->addItem(QStringLiteral("Open catalogs"));
    m_comboScope->addItem(QStringLiteral("Catalog library"));
    m_editFolder = new QLineEdit(this);
    m_editFolder->setReadOnly(true);
    m_editFolder->setPlaceholderText(QStringLiteral("Folder of catalog files, or a team library's database"));
    m_buttonFolder = new QPushButton(QStringLiteral("Fol&der..."), this);
    m_buttonFolder->setAutoDefault(false);
    m_buttonDatabase = new QPushButton(QStringLiteral("Data&base..."), this);
    m_buttonDatabase->setAutoDefault(false);

    auto* label = new QLabel(QStringLiteral("Search &in:"), this);
    label->setBuddy(m_comboScope);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(m_comboScope);
    layout->addWidget(m_editFolder, 1);
    layout->addWidget(m_buttonFolder);
    layout->addWidget(m_buttonDatabase);

    m_editFolder->setText(CSettings::Value(CSettings::FindLibraryFolder).toString());
    // Any stored value other than 1, including a missing one, gives the open catalogs.
    m_comboScope->setCurrentIndex(CSettings::Value(CSettings::FindScope).toInt() == 1 ? 1 : 0);
    UpdateControls();

    connect(m_comboScope, &QComboBox::currentIndexChanged, this, [this] {
        // If the chooser is cancelled, the scope stays on the library with no folder, and the
        // search then reports the folder as missing.
        if (IsLibrary() && Folder().isEmpty())
            OnChooseFolder();
        UpdateControls();
        Q_EMIT ScopeChanged();
    });
    connect(m_buttonFolder, &QPushButton::clicked, this, &CFindLibraryScope::OnChooseFolder);
    connect(m_buttonDatabase, &QPushButton::clicked, this, [this] {
        const QString connection = AskTeamLibraryConnection(this, Folder());
        if (!connection.isEmpty())
            SetLibrary(connection);
    });
}

bool CFindLibraryScope::IsLibrary() const
{
    return m_comboScope->currentIndex() == 1;
}

QString CFindLibraryScope::Folder() const
{
    return m_editFolder->text();
}

void CFindLibraryScope::SetLibrary(const QString& folder)
{
    m_editFolder->setText(folder);
    // Blocked so the combo's handler does not run, and only the one ScopeChanged below is sent.
    const QSignalBlocker blocker(m_comboScope);
    m_comboScope->setCurrentIndex(1);
    UpdateControls();
    SaveSettings();
    Q_EMIT ScopeChanged();
}

void CFindLibraryScope::SaveSettings() const
{
    CSettings::SetValue(CSettings::FindScope, m_comboScope->currentIndex());
    CSettings::SetValue(CSettings::FindLibraryFolder, Folder());
}

void CFindLibraryScope::OnChooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select the catalog library:"),
                                                              Folder());
    if (folder.isEmpty())
        return;
    SetLibrary(folder);
}

void CFindLibraryScope::UpdateControls()
{
    // The folder field is enabled only for the library scope.
    m_editFolder->setEnabled(IsLibrary());
}

bool SearchLibraryFolder(const QString& folder, const TSearchQuery& query, std::vector<TSearchHit>& hits,
                         std::vector<TLibraryRef>& refs, const std::atomic<bool>* cancel, QString* error)
{
    // Checked before the folder test, since a team library location is not a folder.
    if (IsTeamLibraryLocation(folder))
        return SearchTeamLibraryLocation(folder, query, hits, refs, cancel, error);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        *error = QStringLiteral("The catalog library folder is not there: %1").arg(folder);
        return false;
    }
    TLibrarySearchOptions options;
    // Indexes are refreshed before searching, and files that cannot be read are skipped rather
    // than ending the search.
    options.refresh = true;
    options.skipUnreadable = true;
    QString fileName;
    QString lastFile;
    return SearchCatalogFiles(
        FindLibraryCatalogs(folder), query, options,
        [&](TLibraryHit&& hit) {
            // The file name is worked out again only when the hit's file differs from the previous
            // one.
            if (hit.catalogFile != lastFile) {
                lastFile = hit.catalogFile;
                fileName = QFileInfo(lastFile).fileName();
            }
            hit.hit.catalog += QStringLiteral(" (") + fileName + QLatin1Char(')');
            hits.push_back(std::move(hit.hit));
            // An empty team catalog marks a plain catalog file, which OnHitActivated opens as it
            // stands.
            refs.push_back(TLibraryRef{hit.catalogFile, hit.record, QString()});
            return true;
        },
        {}, cancel, error);
}

void RefreshIndexInBackground(const QString& catalogFile)
{
    // Only an index that already exists is refreshed; none is created here.
    if (!QFileInfo::exists(IndexPathFor(catalogFile)))
        return;
    // The file name is captured by value, so the pool task keeps its own copy; the build's outcome
    // is not used.
    QThreadPool::globalInstance()->start([catalogFile] {
        bool built = false;
        TIndexBuildResult result;
        RefreshCatalogIndex(catalogFile, &built, &result);
    });
}
