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

    // The editor starts with the EditRole text; when the model gives a SelectedLengthRole (a
    // file's name without its extension), only that first part is selected.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

  signals:
    void EndLabelEdit(const QModelIndex& index, const QString& text) const;
};
