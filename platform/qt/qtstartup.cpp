// The command line, read before any display is opened, so that --help works without one; and
// opening the display: X when there is one, native Wayland when only a compositor runs. Qt's own
// messages during start-up are held back, so that a display that cannot be opened gives the
// person one line saying why instead of Qt's several.
#include "qtstartup.h"

#include "cmdline.h"
#include "qthost.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QSessionManager>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pm {

namespace {

[[noreturn]] void CannotOpen(const QString& reason)
{
    std::fprintf(stderr, "%s: cannot open the display: %s\n", program_invocation_short_name,
                 reason.toLocal8Bit().constData());
    std::_Exit(EXIT_FAILURE);
}

// A Wayland compositor's socket: WAYLAND_DISPLAY (a path, or a name in XDG_RUNTIME_DIR), or
// the default name there.
bool WaylandSocketExists()
{
    QString name = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    if (QDir::isRelativePath(name)) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) {
            return false;
        }
        name = QDir(runtime).filePath(name);
    }
    return QFileInfo::exists(name);
}

// Messages Qt prints while the application object is being built are held back: when the
// display cannot be opened, Qt ends the process with a fatal message, and the person gets one
// line saying why instead of Qt's several. A platform that failed before another one opened
// keeps its messages to itself.
class StartupLog {
  public:
    static void Begin() { previous_ = qInstallMessageHandler(&StartupLog::Handle); }
    static void End()
    {
        qInstallMessageHandler(previous_);
        std::lock_guard lock(mutex_);
        const QByteArray opened = "qt.qpa." + QGuiApplication::platformName().toUtf8();
        for (const Held& held : held_) {
            if (held.category.startsWith("qt.qpa.") && !held.category.startsWith(opened)) {
                continue;
            }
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
        CannotOpen(Reason(message));
    }

    // What was missing, from what Qt said on the way: an X display that did not answer, a
    // Wayland plugin that is not there, a compositor that did not answer.
    static QString Reason(const QString& fatal)
    {
        const QStringList platforms =
            qEnvironmentVariable("QT_QPA_PLATFORM").split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QStringList missing;
        if (platforms.contains(QStringLiteral("xcb"))) {
            missing << QStringLiteral("the X display %1 did not answer")
                           .arg(qEnvironmentVariable("DISPLAY"));
        }
        if (platforms.contains(QStringLiteral("wayland"))) {
            const bool noPlugin = std::any_of(held_.begin(), held_.end(), [](const Held& held) {
                return held.message.contains(
                    QStringLiteral("Could not find the Qt platform plugin \"wayland\""));
            });
            missing << (noPlugin ? QStringLiteral("Wayland support is not installed")
                                 : QStringLiteral("no Wayland compositor answered"));
        }
        if (!missing.isEmpty()) {
            return missing.join(QStringLiteral(", and "));
        }
        const QString first = held_.empty() ? fatal : held_.front().message;
        return first.section(QLatin1Char('\n'), 0, 0);
    }

    // Qt's own threads may print while the application object is being built.
    static inline std::mutex mutex_;
    static inline QtMessageHandler previous_ = nullptr;
    static inline std::vector<Held> held_;
};

// X is preferred: the program places its own windows, which a Wayland compositor does not let
// it do. Native Wayland is the way out when X does not answer or there is none.
void ChoosePlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        return;
    }
    const bool x = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = WaylandSocketExists();
    if (!x && !wayland) {
        CannotOpen(QStringLiteral("no X display is set and no Wayland compositor runs"));
    }
    qputenv("QT_QPA_PLATFORM", x && wayland ? "xcb;wayland" : x ? "xcb" : "wayland");
}

// The application object. The session manager ends the program once the session really ends,
// and Qt tells it with a Quit event: the program's message loop ends with nothing asked again, as
// what was to be asked was asked when the session was saved.
class SessionApplication : public QApplication {
  public:
    using QApplication::QApplication;

  protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Quit) {
            InputSessionEnded();
            return true;
        }
        return QApplication::event(event);
    }
};

} // namespace

// --help and --version are answered with no display. Everything else is read once the application
// object has taken Qt's own options (-session, -platform, -display, -style...) from the arguments,
// which keep their exact bytes, so that a file named in no valid encoding opens too.
std::optional<std::string> QtHost::CommandLine(const CommandLineRequest& request)
{
    AnswerHelpOrVersion(request);
    std::vector<std::string> arguments = request.arguments;
    if (QCoreApplication::instance() == nullptr) {
        ownApplication_ = OpenApplication(arguments);
    }
    return AnswerCommandLine(request, arguments);
}

std::optional<std::string> QtHost::RestoredSession()
{
    if (!qApp->isSessionRestored()) {
        return std::nullopt;
    }
    return SessionName(qApp->sessionId(), qApp->sessionKey());
}

std::string SessionName(const QString& id, const QString& key)
{
    return (id + QLatin1Char('_') + key).toStdString();
}

QApplication* OpenApplication(std::vector<std::string>& arguments)
{
    ChoosePlatform();
    // Qt's backing stores hold only what Qt paints, menus and dialogs, in small pieces: sent
    // inline they cost less than through shared memory, whose completion event wakes the program
    // once more for every one. The clients' whole frames go through shared memory of their own.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    // Qt takes its own options out of argv, which must outlive the application.
    static std::vector<std::string> kept;
    static std::vector<char*> argv;
    kept = arguments.empty() ? std::vector<std::string>{program_invocation_name} : arguments;
    argv.clear();
    for (std::string& argument : kept) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    static int argc = 0;
    argc = static_cast<int>(kept.size());
    StartupLog::Begin();
    auto* application = new SessionApplication(argc, argv.data());
    StartupLog::End();
    arguments.assign(argv.begin(), argv.begin() + argc);
    // The session is saved, at a checkpoint or before its end: unsaved work is on the disk before
    // anything is asked, then, when the session manager lets it ask, the program asks about
    // unsaved edits as a close does, and nothing closes; an answer that keeps the program cancels
    // the session's end. When the session does end, the manager says so (SessionApplication).
    QObject::connect(application, &QGuiApplication::commitDataRequest,
                     [](QSessionManager& manager) {
                         InputKeepNow();
                         if (manager.allowsInteraction() && !InputSaveApplication()) {
                             manager.cancel();
                         }
                     });
    // A restart with the session's key finds the map that was open, with its unsaved edits; the
    // session manager removes that record when it forgets the session.
    QObject::connect(application, &QGuiApplication::saveStateRequest, [](QSessionManager& manager) {
        const std::string record =
            InputSaveSession(SessionName(manager.sessionId(), manager.sessionKey()));
        if (!record.empty()) {
            manager.setDiscardCommand(
                {QStringLiteral("rm"), QStringLiteral("-f"), QString::fromStdString(record)});
        }
    });
    return application;
}

} // namespace pm
