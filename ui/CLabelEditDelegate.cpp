/*
 * Lets a label be edited in place while handing the typed text to whoever listens to EndLabelEdit,
 * instead of writing it to the model.
 */
#include "ui/CLabelEditDelegate.h"

#include "ui/CContentsModel.h"

#include <QLineEdit>

void CLabelEditDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    QStyledItemDelegate::setEditorData(editor, index);
    auto* line = qobject_cast<QLineEdit*>(editor);
    const QVariant selected = index.data(CContentsModel::SelectedLengthRole);
    // Other editors, and items without SelectedLengthRole, keep the base behaviour with the whole
    // text selected.
    if (!line || !selected.isValid())
        return;
    // After the view has selected the whole text for the new editor.
    const int length = selected.toInt();
    // The editor is the call's context object, so the queued call is dropped if the editor is gone
    // first.
    QMetaObject::invokeMethod(line, [line, length] { line->setSelection(0, length); }, Qt::QueuedConnection);
}

void CLabelEditDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const
{
    Q_UNUSED(model);
    // The model is never written; an editor that is not a line edit reports nothing.
    if (const auto* line = qobject_cast<QLineEdit*>(editor))
        emit EndLabelEdit(index, line->text());
}
