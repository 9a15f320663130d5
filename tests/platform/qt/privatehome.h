// A home of the test process's own, and the main of every Qt test binary: the file dialog's
// history, Qt's settings lock and the program's copy slots stay out of the developer's session
// and are not shared with tests running beside this one.
#pragma once

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
    return true;
}

// Runs the binary's tests in an application made as the Qt host makes it, in a private home, on
// the Qt platform pszPlatform; null: QT_QPA_PLATFORM's, or offscreen when that is unset, so that
// tests are listed and run without a display.
inline int RunQtTests(int argc, char** argv, const char* pszPlatform)
{
    if (pszPlatform != nullptr) {
        qputenv("QT_QPA_PLATFORM", pszPlatform);
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QTemporaryDir home;
    if (!UsePrivateHome(home)) {
        return EXIT_FAILURE;
    }
    // As the Qt host has it: a native client leaves its siblings alien.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
