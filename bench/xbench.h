// What the benchmarks on an X display share: the wait for the server, and the main's work.
#pragma once

#include <QApplication>
#include <QtGui/qguiapplication_platform.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>

#include <xcb/xcb.h>

// Waits until the X server has handled every request sent so far.
inline void SyncWithServer()
{
    xcb_connection_t* connection =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Runs the benchmarks asked for on the command line on the X platform, with Qt's backing stores
// as the program has them; then tearDown, while the application object is still there.
inline int RunOnX(int argc, char** argv, const std::function<void()>& tearDown)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_XCB_NO_MITSHM", "1");
    const QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown();
    return 0;
}
