// Prints the MIME type that Qt's MIME database gives each file named on the command line, one
// per line, as a desktop program would see the file.
#include <QCoreApplication>
#include <QMimeDatabase>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QMimeDatabase database;
    for (const QString& path : QCoreApplication::arguments().mid(1))
        std::printf("%s\n", qPrintable(database.mimeTypeForFile(path).name()));
    return 0;
}
