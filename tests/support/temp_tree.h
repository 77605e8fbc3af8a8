#pragma once
// CTempTree: a temporary folder tree for tests, built entry by entry with chosen sizes, times,
// symbolic links and names of any bytes, and removed with everything in it, however deep.
//
// Relative paths are file-system bytes separated by '/'; missing parent folders are made. Each
// builder reports a failure to GoogleTest and returns false, so a test can ASSERT on it.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class CTempTree {
public:
    CTempTree();   // an empty folder under the system's temporary directory
    ~CTempTree();  // removes it, even past PATH_MAX and through folders without permissions

    CTempTree(const CTempTree&) = delete;
    CTempTree& operator=(const CTempTree&) = delete;

    bool IsValid() const { return m_nRootFd >= 0; }
    QString Path() const;                             // absolute path of the root
    QString PathOf(const QByteArray& relative) const;  // Path() + '/' + relative, decoded

    bool AddFolder(const QByteArray& relative);
    // A file of `size` bytes; sparse, so any size costs no disk space.
    bool AddFile(const QByteArray& relative, qint64 size = 0);
    bool AddSymlink(const QByteArray& relative, const QByteArray& target);
    // Sets the last-write time; of the link itself for a symbolic link. Set a folder's time
    // after filling it, since adding entries changes it.
    bool SetTime(const QByteArray& relative, qint64 unixSeconds, qint64 nanoseconds = 0);

    // Makes `depth` folders named `name` nested inside one another in `relative` (empty: the
    // root), with a file `leafFile` of `leafSize` bytes in the innermost one. Works past
    // PATH_MAX: no path longer than one name is ever used.
    bool AddChain(const QByteArray& relative, int depth, const QByteArray& name, const QByteArray& leafFile,
                  qint64 leafSize);

private:
    bool MakeParents(const QByteArray& relative);

    QByteArray m_path;
    int m_nRootFd = -1;
};
