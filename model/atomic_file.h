#pragma once
// Replacing a file so that a failed or interrupted write never leaves it half written.

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Writes a new version of a file beside the old one and renames it over the old one only when
// every byte was written, so a failed or interrupted write leaves the old file as it was.
class CAtomicFileWriter {
public:
    explicit CAtomicFileWriter(const QString& path) : m_file(path) {}
    bool Open(QString* error);
    void Write(const QByteArray& bytes) { Write(bytes.constData(), bytes.size()); }
    void Write(const char* data, qsizetype size);
    // Writes out what is buffered and replaces the target; false with the reason on any failure
    // since Open.
    bool Commit(QString* error);

private:
    QSaveFile m_file;
    bool m_failed = false;
    QString m_error;
};
