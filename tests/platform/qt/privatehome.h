// A home of the test process's own: the file dialog's history and Qt's settings lock stay out of
// the developer's configuration and are not shared with tests running beside this one.
#pragma once

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

// Points HOME and the XDG folders into home, which must outlive the application; false (and a
// message) when home could not be made.
inline bool UsePrivateHome(const QTemporaryDir& home)
{
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a private home folder\n");
        return false;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    QStandardPaths::setTestModeEnabled(true);
    return true;
}
