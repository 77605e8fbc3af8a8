/*
 * Builds each icon once and hands out its position in m_icons, which only grows, so an index stays
 * valid for the life of the process. AddIcon deduplicates by a string key, and ThemeOrStyleIcon
 * picks the first theme icon that can be drawn, else a style icon. The drive, folder and extension
 * lookups each cache their index in front of these. NodeIcon merges two indexed icons into one
 * normal and selected icon, and the free functions send every caller to the single instance.
 */
#include "ui/CIconTable.h"

#include "model/item.h"
#include "platform/textformat.h"

#include <QApplication>
#include <QStyle>

namespace
{
CIconTable* s_pIconTable = nullptr;
}

CIconTable& CIconTable::Instance()
{
    if (!s_pIconTable) {
        // Created on first call; the post routine frees it and clears the pointer.
        s_pIconTable = new CIconTable;
        // Freed while the application object is being destroyed, when pixmaps can still go.
        qAddPostRoutine([] {
            delete s_pIconTable;
            s_pIconTable = nullptr;
        });
    }
    return *s_pIconTable;
}

int CIconTable::AddIcon(const QString& key, const QIcon& icon)
{
    // A key already present returns its first index, so the icon passed for a repeated key is
    // dropped.
    const auto found = m_indexByKey.constFind(key);
    if (found != m_indexByKey.constEnd())
        return found.value();
    const int index = static_cast<int>(m_icons.size());
    m_icons.append(icon);
    m_indexByKey.insert(key, index);
    return index;
}

QIcon CIconTable::ThemeOrStyleIcon(const QStringList& themeNames, int standardPixmap) const
{
    for (const QString& name : themeNames) {
        // Empty names are skipped, since a MIME type may have no generic icon name.
        if (name.isEmpty() || !QIcon::hasThemeIcon(name))
            continue;
        const QIcon icon = QIcon::fromTheme(name);
        // A theme entry that cannot be drawn here (no image plugin for it) does not count.
        if (!icon.pixmap(16, 16).isNull())
            return icon;
    }
    return QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(standardPixmap));
}

int CIconTable::DriveIcon()
{
    if (m_nDrive < 0) {
        m_nDrive = AddIcon(QStringLiteral("drive"),
                           ThemeOrStyleIcon({QStringLiteral("drive-harddisk")}, QStyle::SP_DriveHDIcon));
    }
    return m_nDrive;
}

int CIconTable::FolderIcon(bool bOpen)
{
    // A reference to the slot of the requested variant, so one branch fills whichever slot is
    // still -1.
    int& index = bOpen ? m_nFolderOpen : m_nFolder;
    if (index < 0) {
        index = bOpen ? AddIcon(QStringLiteral("folder-open"),
                                ThemeOrStyleIcon({QStringLiteral("folder-open")}, QStyle::SP_DirOpenIcon))
                      : AddIcon(QStringLiteral("folder"),
                                ThemeOrStyleIcon({QStringLiteral("folder")}, QStyle::SP_DirClosedIcon));
    }
    return index;
}

int CIconTable::FileIconForExtension(QStringView extension)
{
    // The key borrows the caller's characters: a lookup allocates nothing.
    const CExtensionKey key{QString::fromRawData(extension.data(), extension.size())};
    const auto cached = m_indexByExtension.constFind(key);
    if (cached != m_indexByExtension.constEnd())
        return cached.value();
    // Only the extension decides: the lookup name is made up, so nothing is read from the disk
    // and every name with this extension gets the same icon.
    const QString probe =
        extension.isEmpty() ? QStringLiteral("file") : QStringLiteral("file.") + extension.toString();
    // MatchExtension looks only at the name; for the empty extension the probe has none, so the
    // database's default type answers.
    const QMimeType mime = m_mimeDatabase.mimeTypeForFile(probe, QMimeDatabase::MatchExtension);
    const QString mimeKey = QStringLiteral("mime:") + mime.name();
    int index;
    // Two extensions registered to one MIME type share this index, so the icon is built once per
    // type.
    if (const auto found = m_indexByKey.constFind(mimeKey); found != m_indexByKey.constEnd()) {
        index = found.value();
    } else {
        index = AddIcon(mimeKey,
                        ThemeOrStyleIcon({mime.iconName(), mime.genericIconName()}, QStyle::SP_FileIcon));
    }
    // Stored with a deep copy: the lookup key borrows the caller's characters, which need not
    // outlive this call.
    m_indexByExtension.insert(CExtensionKey{extension.toString()}, index);
    return index;
}

QIcon CIconTable::Icon(int index) const
{
    // -1, which GetFileIconIndex returns for unknown record kinds, lands here and yields a null
    // icon.
    if (index < 0 || index >= m_icons.size())
        return QIcon();
    return m_icons.at(index);
}

QIcon CIconTable::NodeIcon(int image, int selectedImage)
{
    // image fills the high 32 bits and selectedImage, cast to unsigned, the low 32, so a negative
    // selectedImage cannot sign-extend over the image. Example: image 3 and selectedImage -1 give
    // 0x00000003FFFFFFFF.
    const qint64 key = (static_cast<qint64>(image) << 32) | static_cast<quint32>(selectedImage);
    const auto found = m_nodeIcons.constFind(key);
    if (found != m_nodeIcons.constEnd())
        return found.value();
    const QIcon normal = Icon(image);
    const QIcon selected = Icon(selectedImage);
    QIcon combined;
    // Both states are rendered at each of these sizes, so the combined icon has a ready pixmap per
    // size and state.
    for (const int extent : {16, 22, 24, 32, 48}) {
        const QSize size(extent, extent);
        combined.addPixmap(normal.pixmap(size), QIcon::Normal);
        combined.addPixmap(selected.pixmap(size), QIcon::Selected);
    }
    m_nodeIcons.insert(key, combined);
    return combined;
}

CSystemImageLists GetSystemImageLists()
{
    CIconTable* table = &CIconTable::Instance();
    // The large and small lists are the same table.
    return {table, table};
}

int GetFileIconIndex(qint32 kind, const QString& name, bool bUseAttributes, quint32 nExtraFlags)
{
    CIconTable& table = CIconTable::Instance();
    const bool bOpen = (nExtraFlags & ICON_OPEN) != 0;
    // Only the folder branch reads ICON_OPEN.
    if (bUseAttributes) {
        switch (kind) {
        case ITEM_FILE:
            return table.FileIconForExtension(ExtractFileExtension(name));
        case ITEM_FOLDER:
            return table.FolderIcon(bOpen);
        default:
            return -1;
        }
    }
    if (name.isEmpty())
        return table.DriveIcon();
    return table.FileIconForExtension(ExtractFileExtension(name));
}
