#pragma once
// CPublishToLibrary: File > "Publish to Library...": the database to publish to and the open
// catalogs to publish, each under a name of the library; publishing runs on a worker thread.

#include "model/item_list.h"

#include <QDialog>

class QLineEdit;
class QTableWidget;

class CPublishToLibrary : public QDialog
{
    Q_OBJECT

  public:
    CPublishToLibrary(QWidget* parent, const CItemList& list);

    QLineEdit* m_editConnection = nullptr;
    QTableWidget* m_tableCatalogs = nullptr; // a checkable catalog, then its name in the library

  protected:
    void accept() override;

  private:
    const CItemList& m_list;
    std::vector<POSITION> m_catalogs; // the open catalogs, in list order
};
