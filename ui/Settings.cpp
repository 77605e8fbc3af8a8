#include "ui/Settings.h"

#include <QSettings>

#include <memory>

namespace
{

std::unique_ptr<QSettings>& Store()
{
    static std::unique_ptr<QSettings> store;
    return store;
}

} // namespace

QSettings& Settings()
{
    std::unique_ptr<QSettings>& store = Store();
    if (!store)
        store = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quandrel"),
                                            QStringLiteral("Quandrel"));
    return *store;
}

void SetSettingsPath(const QString& path)
{
    std::unique_ptr<QSettings>& store = Store();
    if (store)
        store->sync();
    if (path.isEmpty())
        store.reset();
    else
        store = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

int ParseScanThreads(const QString& value)
{
    const QString trimmed = value.trimmed();
    if (trimmed == QLatin1String("1"))
        return 1;
    if (trimmed == QLatin1String("2"))
        return 2;
    return 0;
}

int ScanThreadsSetting()
{
    QSettings& settings = Settings();
    const QString key = QStringLiteral("scan/threads");
    // Written once with its default, so that the choice can be found in the file.
    if (!settings.contains(key))
        settings.setValue(key, QStringLiteral("Automatic"));
    return ParseScanThreads(settings.value(key).toString());
}
