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
