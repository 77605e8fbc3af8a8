// CQuandrelDlg: the Space view of the Contents area, kept on the tree's selected node.

#include "ui/CQuandrelDlg.h"

#include "ui/CContentsSwitch.h"
#include "ui/CSpaceView.h"

#include <QStringList>
#include <QTreeWidget>

namespace {

// "catalog / disk / folder/sub/" of a tree node, as the command line names nodes.
QString NodeLabel(const QTreeWidgetItem* node)
{
    QStringList names;
    // Walking up from the node and prepending puts the root's name first.
    for (; node; node = node->parent())
        names.prepend(node->text(0));
    // A catalog or disk node gives "Cat" or "Cat / Disk", with no trailing slash.
    if (names.size() <= 2)
        return names.join(QStringLiteral(" / "));
    const QString head = names.mid(0, 2).join(QStringLiteral(" / ")) + QStringLiteral(" / ");
    // Deeper nodes join folders with "/" and end with one: Cat, Disk, A, B give "Cat / Disk /
    // A/B/".
    return head + names.mid(2).join(QLatin1Char('/')) + QLatin1Char('/');
}

} // namespace

void CQuandrelDlg::ConnectSpaceView()
{
    // With no current node, NodePosition gives null and the label is empty.
    auto showCurrent = [this] {
        QTreeWidgetItem* current = m_tree->currentItem();
        m_pSpaceView->SetNode(NodePosition(current), NodeLabel(current));
    };
    connect(m_tree, &QTreeWidget::currentItemChanged, m_pSpaceView, showCurrent);
    connect(this, &CQuandrelDlg::CatalogsChanged, m_pSpaceView, [this, showCurrent] {
        // The snapshot is dropped first, so the view reads the changed records rather than what it
        // held before.
        m_pSpaceView->DropSnapshot();
        showCurrent();
    });
    connect(m_pSpaceView, &CSpaceView::NodeActivated, this, [this](int nChild) {
        // nChild indexes the view's summary; a child with no tree node (a file) is not found, and
        // nothing happens.
        const POSITION position = m_pSpaceView->Summary().children[size_t(nChild)].position;
        if (QTreeWidgetItem* node = FindChildNode(m_tree->currentItem(), position)) {
            node->parent()->setExpanded(true);
            SelectNode(node);
            m_pSpaceView->setFocus();
        }
    });
    connect(m_pSpaceView, &CSpaceView::GoUp, this, [this] {
        QTreeWidgetItem* current = m_tree->currentItem();
        // A catalog root has no parent, so going up from it does nothing.
        if (current && current->parent())
            SelectNode(current->parent());
    });
}
