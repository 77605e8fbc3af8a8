#pragma once
// Icons of catalog records, handed out as indices into one process-wide table.
//
// Icons are chosen by name only and never by looking at the disk, so that catalogs of media
// that are no longer in the drive show the same icons: a file's icon follows from its extension
// (the MIME type registered for it), a folder has a closed and an open icon, and catalogs and
// disks share one drive icon. Each icon comes from the desktop's icon theme when it has one, else
// from the widget style. Lookups are cached per extension.
//
// User-interface thread only (icons are pixmaps).

#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QString>
#include <QStringView>
#include <QVector>

// Extra flag of GetFileIconIndex: the variant shown for a selected tree node (an open folder).
enum : quint32 { ICON_OPEN = 0x2 };

class CIconTable
{
  public:
    // The table of the process, made on first use (a QApplication must exist).
    static CIconTable& Instance();

    int DriveIcon();
    int FolderIcon(bool bOpen);
    // The icon of a file whose name has this extension (without the dot; may be empty).
    int FileIconForExtension(QStringView extension);

    // The icon at `index`; a null icon for -1 or any index not handed out.
    QIcon Icon(int index) const;
    // One icon that shows `image` normally and `selectedImage` while its item is selected.
    QIcon NodeIcon(int image, int selectedImage);
    int Count() const { return static_cast<int>(m_icons.size()); }

  private:
    // Key of the extension cache: extensions are short, so a plain FNV-1a hash beats the
    // general string hash, which costs most of a large list's fill on some machines.
    struct CExtensionKey {
        QString text;
        friend bool operator==(const CExtensionKey& a, const CExtensionKey& b) { return a.text == b.text; }
        friend size_t qHash(const CExtensionKey& key, size_t seed) noexcept
        {
            size_t hash = 14695981039346656037ULL ^ seed;
            for (const QChar c : key.text) {
                hash ^= c.unicode();
                hash *= 1099511628211ULL;
            }
            return hash;
        }
    };

    CIconTable() = default;
    int AddIcon(const QString& key, const QIcon& icon);
    QIcon ThemeOrStyleIcon(const QStringList& themeNames, int standardPixmap) const;

    QVector<QIcon> m_icons;
    int m_nDrive = -1; // indices handed out most often, kept out of the hash
    int m_nFolder = -1;
    int m_nFolderOpen = -1;
    QHash<QString, int> m_indexByKey;             // "drive", "folder", "mime:text-plain", ...
    QHash<CExtensionKey, int> m_indexByExtension; // cache of FileIconForExtension
    QHash<qint64, QIcon> m_nodeIcons;             // cache of NodeIcon
    QMimeDatabase m_mimeDatabase;
};

// Both image lists, large and small: here one table whose icons scale to either size.
struct CSystemImageLists {
    CIconTable* pLarge;
    CIconTable* pSmall;
};
CSystemImageLists GetSystemImageLists();

// The icon index of a record. With bUseAttributes the kind decides: ITEM_FILE gives the icon of
// the name's extension, ITEM_FOLDER the folder icon (open with ICON_OPEN), any other kind -1.
// Without it the kind is not read: the empty name gives the drive icon of catalogs and disks,
// another name the icon of its extension.
int GetFileIconIndex(qint32 kind, const QString& name, bool bUseAttributes, quint32 nExtraFlags = 0);
