#pragma once
// CLabelEditDelegate: label editing that reports instead of writing.
//
// A confirmed edit (Enter, or the editor losing focus) emits EndLabelEdit with the typed text and
// leaves the model alone, so that the window decides what the text becomes and writes the record
// itself. A cancelled edit (Escape) emits nothing.

#include <QStyledItemDelegate>

class CLabelEditDelegate : public QStyledItemDelegate
{
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

  signals:
    void EndLabelEdit(const QModelIndex& index, const QString& text) const;
};
