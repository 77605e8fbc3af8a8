/*
 * Lets the user pick open catalogs, name each one, and publish them to a team library database.
 * The constructor fills a two-column table with one row per top-level record and keeps that
 * record's POSITION in m_catalogs at the same index. accept checks the input and copies each
 * checked catalog's subtree into its own list. Where the team library is built in, it then writes
 * and uploads each list on a background thread while this thread keeps handling events. The first
 * failure stops publishing and leaves the dialog open.
 */
#include "ui/CPublishToLibrary.h"

#include "model/catalog_file.h"
#include "ui/CTeamLibraryUi.h"
#include "ui/Settings.h"

#ifdef QUANDREL_TEAM_LIBRARY
#include "index/team_library.h"
#endif

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <future>
#include <memory>
#include <thread>

namespace
{

const QString kCaption = QStringLiteral("Publish to Library");

} // namespace

CPublishToLibrary::CPublishToLibrary(QWidget* parent, const CItemList& list) : QDialog(parent), m_list(list)
{
    setWindowTitle(kCaption);
    m_editConnection = new QLineEdit(this);
    m_editConnection->setPlaceholderText(QStringLiteral("postgresql://server/quandrel or service=team"));
    QString connection = CSettings::Value(CSettings::TeamLibraryConnection).toString();
    const QString libraryFolder = CSettings::Value(CSettings::FindLibraryFolder).toString();
    // With no saved connection, a find-library folder that is a team library location is offered
    // instead.
    if (connection.isEmpty() && IsTeamLibraryLocation(libraryFolder))
        connection = libraryFolder;
    m_editConnection->setText(connection);

    m_tableCatalogs = new QTableWidget(0, 2, this);
    m_tableCatalogs->setHorizontalHeaderLabels({QStringLiteral("Catalog"), QStringLiteral("Name in the library")});
    m_tableCatalogs->horizontalHeader()->setStretchLastSection(true);
    m_tableCatalogs->verticalHeader()->hide();
    for (POSITION pos = list.GetHeadPosition(); pos; pos = list.Next(pos)) {
        const TItem& item = list.GetAt(pos);
        // Only level-0 records, the catalogs, become rows; their contents follow them in the list.
        if (item.level != 0)
            continue;
        const int row = m_tableCatalogs->rowCount();
        m_tableCatalogs->insertRow(row);
        auto* catalog = new QTableWidgetItem(item.name.ToString());
        // Checkable but not editable; the name in column 1 keeps the default flags and can be
        // edited.
        catalog->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        catalog->setCheckState(Qt::Checked);
        m_tableCatalogs->setItem(row, 0, catalog);
        m_tableCatalogs->setItem(row, 1, new QTableWidgetItem(item.name.ToString()));
        // Row i of the table and m_catalogs[i] describe the same catalog; accept relies on that.
        m_catalogs.push_back(pos);
    }
    m_tableCatalogs->resizeColumnToContents(0);

    auto* form = new QFormLayout;
    auto* label = new QLabel(QStringLiteral("&Database:"), this);
    label->setBuddy(m_editConnection);
    form->addRow(label, m_editConnection);
    auto* note = new QLabel(QStringLiteral("The password, if any, comes from ~/.pgpass, the service file or PGPASSWORD."),
                            this);
    note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Publish"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CPublishToLibrary::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPublishToLibrary::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    auto* catalogsLabel = new QLabel(QStringLiteral("&Catalogs to publish (and their names in the library):"), this);
    catalogsLabel->setBuddy(m_tableCatalogs);
    layout->addWidget(catalogsLabel);
    layout->addWidget(m_tableCatalogs, 1);
    layout->addWidget(buttons);
    resize(520, 360);
}

void CPublishToLibrary::accept()
{
    const QString connection = m_editConnection->text().trimmed();
    if (connection.isEmpty()) {
        QMessageBox::warning(this, kCaption, QStringLiteral("Enter the database to publish to."));
        return;
    }
    // Each chosen catalog's records, as a catalog file of its own would hold them.
    struct TJob {
        QString name;
        CItemList records;
    };
    std::vector<std::unique_ptr<TJob>> jobs;
    for (int row = 0; row < m_tableCatalogs->rowCount(); ++row) {
        if (m_tableCatalogs->item(row, 0)->checkState() != Qt::Checked)
            continue;
        const QString name = m_tableCatalogs->item(row, 1)->text().trimmed();
        // An empty name stops before anything is published, even when other rows are valid.
        if (name.isEmpty()) {
            QMessageBox::warning(this, kCaption, QStringLiteral("Every catalog to publish needs a name in the library."));
            return;
        }
        auto job = std::make_unique<TJob>();
        job->name = name;
        // Copies from the catalog's own record up to, but not including, the next level-0 record.
        // Example: levels 0,1,2,0,1 give the first catalog three records and the second two.
        POSITION pos = m_catalogs[size_t(row)];
        job->records.AddTail(m_list.GetAt(pos));
        for (pos = m_list.Next(pos); pos && m_list.GetAt(pos).level != 0; pos = m_list.Next(pos))
            job->records.AddTail(m_list.GetAt(pos));
        jobs.push_back(std::move(job));
    }
    if (jobs.empty()) {
        QMessageBox::warning(this, kCaption, QStringLiteral("Choose at least one catalog to publish."));
        return;
    }
    // Saved once the input is valid and before publishing, so a failed publish still remembers it.
    CSettings::SetValue(CSettings::TeamLibraryConnection, connection);

#ifndef QUANDREL_TEAM_LIBRARY
    QMessageBox::warning(this, kCaption, QStringLiteral("The team library is not built in on Windows."));
#else
    // The work runs on a worker thread; the window stays responsive meanwhile.
    QProgressDialog progress(QStringLiteral("Publishing to the library..."), QString(), 0, 0, this);
    progress.setWindowTitle(kCaption);
    progress.setWindowModality(Qt::WindowModal);
    // A 0..0 range shows a busy indicator, the null cancel text leaves no cancel button, and a
    // minimum duration of 0 shows the dialog at once.
    progress.setMinimumDuration(0);
    progress.show();
    // jobs is captured by reference; the loop below waits for the future before jobs can go out of
    // scope. The library connection is opened and used only on the worker thread.
    std::future<QString> done = std::async(std::launch::async, [&jobs, connection]() -> QString {
        CTeamLibrary library;
        if (!library.Open(connection))
            return library.Error();
        QTemporaryDir dir;
        for (const auto& job : jobs) {
            // Every job reuses one path in one temporary directory, overwritten each time; the
            // directory goes when the lambda returns.
            const QString path = dir.filePath(QStringLiteral("catalog.xml"));
            QString error;
            if (!WriteCatalogFile(job->records, path, &error))
                return error;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return file.errorString();
            const QByteArray bytes = file.readAll();
            if (!library.Publish(job->name, job->name + QStringLiteral(".xml"), bytes, job->records))
                return library.Error();
        }
        // An empty string means every catalog was published.
        return QString();
    });
    while (done.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready)
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    progress.close();
    const QString error = done.get();
    if (!error.isEmpty()) {
        // Catalogs published before the failure stay published.
        QMessageBox::warning(this, kCaption, QStringLiteral("Nothing more was published: %1").arg(error));
        return;
    }
    QMessageBox::information(this, kCaption,
                             jobs.size() == 1 ? QStringLiteral("Published %1.").arg(jobs.front()->name)
                                              : QStringLiteral("Published %1 catalogs.").arg(jobs.size()));
#endif
    QDialog::accept();
}
