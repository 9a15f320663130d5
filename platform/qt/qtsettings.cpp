// The Qt host's user settings: QSettings in its native format, ~/.config/zandrel/zandrel.conf.
#include "qthost.h"

#include <QSettings>
#include <QString>
#include <QVariant>

namespace pm {

namespace {

// Settings are kept as strings in one QSettings object, built at first use and shared by reading
// and writing; a name not stored reads as nullopt.
QSettings& Settings()
{
    static QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                              QStringLiteral("zandrel"), QStringLiteral("zandrel"));
    return settings;
}

} // namespace

std::optional<std::string> QtHost::QuerySetting(const std::string& name)
{
    const QVariant value = Settings().value(QString::fromStdString(name));
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

bool QtHost::WriteSetting(const std::string& name, const std::string& value)
{
    QSettings& settings = Settings();
    settings.setValue(QString::fromStdString(name), QString::fromStdString(value));
    // setValue() may leave the change in memory; sync() writes it out now, so that status() can
    // tell the caller of a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace pm
