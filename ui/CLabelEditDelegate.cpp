#include "ui/CLabelEditDelegate.h"

#include <QLineEdit>

void CLabelEditDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const
{
    Q_UNUSED(model);
    if (const auto* line = qobject_cast<QLineEdit*>(editor))
        emit EndLabelEdit(index, line->text());
}
