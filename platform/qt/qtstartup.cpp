// Opening the display: Qt's own messages during start-up are held back, so that a display that
// cannot be opened gives the person one line saying why instead of Qt's several.
#include "qtstartup.h"

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace pm {

namespace {

// Messages Qt prints while the application object is being built are held back: when the
// display cannot be opened, Qt ends the process with a fatal message, and the person gets one
// line saying why instead of Qt's several.
class StartupLog {
  public:
    static void Begin() { previous_ = qInstallMessageHandler(&StartupLog::Handle); }
    static void End()
    {
        qInstallMessageHandler(previous_);
        std::lock_guard lock(mutex_);
        for (const Held& held : held_) {
            const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
            previous_(held.type, context, held.message);
        }
        held_.clear();
    }

  private:
    struct Held {
        QtMsgType type;
        QByteArray category;
        QString message;
    };

    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        std::lock_guard lock(mutex_);
        if (type != QtFatalMsg) {
            held_.push_back(Held{type, QByteArray(context.category), message});
            return;
        }
        const QString reason = held_.empty() ? message : held_.front().message;
        const QString line = reason.section(QLatin1Char('\n'), 0, 0);
        std::fprintf(stderr, "%s: cannot open the display: %s\n", program_invocation_short_name,
                     line.toLocal8Bit().constData());
        std::_Exit(EXIT_FAILURE);
    }

    // Qt's own threads may print while the application object is being built.
    static inline std::mutex mutex_;
    static inline QtMessageHandler previous_ = nullptr;
    static inline std::vector<Held> held_;
};

} // namespace

QApplication* OpenApplication()
{
    // The program places its own windows, which a Wayland session does not allow.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // The window is presented in small damaged rectangles, many a second while the origin
    // pulses: sent inline they cost less than through shared memory, whose completion event
    // wakes the program once more for every frame.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    static int argc = 1;
    static char* argv[] = {program_invocation_name, nullptr};
    StartupLog::Begin();
    auto* application = new QApplication(argc, argv);
    StartupLog::End();
    return application;
}

} // namespace pm
