// Running copies counted by locks on files of the person's runtime folder: a lock goes with the
// process that held it, so a copy that was killed leaves its place free.
#include "qtcopies.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm {

namespace {

// Places beyond this many running copies are not counted: the last copies share the first place.
constexpr int kPlaces = 16;

// Works on UTF-16 units, so a letter outside ASCII becomes one '_' and a character made of a
// surrogate pair two. A slash is replaced too, which keeps the result a single file name within
// the folder.
std::string FileNamePart(const QString& text)
{
    std::string part;
    for (const QChar c : text) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_');
        part += plain ? static_cast<char>(c.unicode()) : '_';
    }
    return part;
}

// An X display without its screen number: ":1.0" and ":1" are the same display.
QString XDisplayName(QString display)
{
    // The dot is looked for only after the last colon, so dots in a host name don't count:
    // "a.b:1.0" becomes "a.b:1", and "a.b:1" stays as it is.
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    const qsizetype dot = display.indexOf(QLatin1Char('.'), colon + 1);
    if (colon >= 0 && dot > colon) {
        display.truncate(dot);
    }
    return display;
}

} // namespace

// The source is left with descriptor -1, so its destructor closes nothing and the lock lives on in
// the new object.
CopySlot::CopySlot(CopySlot&& other) noexcept
    : index_(std::exchange(other.index_, 0)), fd_(std::exchange(other.fd_, -1))
{
}

CopySlot& CopySlot::operator=(CopySlot&& other) noexcept
{
    // Moving a slot onto itself must not reach the close below, which would give up the lock and
    // keep a dead descriptor.
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        index_ = std::exchange(other.index_, 0);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

CopySlot::~CopySlot()
{
    // Closing the descriptor lets go of the lock, and with it the place.
    if (fd_ >= 0) {
        close(fd_);
    }
}

CopySlot CopySlot::Take(const std::string& name)
{
    const QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    return !folder.isEmpty() ? TakeIn(folder.toStdString(), name) : CopySlot();
}

CopySlot CopySlot::TakeIn(const std::string& folder, const std::string& name)
{
    // A relative folder is refused, since it would depend on the working directory.
    if (name.empty() || !folder.starts_with('/')) {
        return {};
    }
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return {};
    }
    struct stat status {};
    // The checks are made on the opened folder, and openat below works from the same descriptor,
    // so the folder checked is the one used. Mode 0700 passes; 0750 leaves 050 after the mask and
    // is refused.
    if (fstat(dir, &status) != 0 || status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
        close(dir);
        return {};
    }
    for (int index = 0; index < kPlaces; ++index) {
        const std::string file = name + ".copy-" + std::to_string(index) + ".lock";
        // O_NOFOLLOW makes a symbolic link at this name fail, and O_CLOEXEC keeps a program
        // started from here from holding the lock on.
        const int fd =
            openat(dir, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            continue;
        }
        struct stat lock {};
        // LOCK_NB makes a place held by another copy fail at once instead of waiting for that copy
        // to end; the loop then tries the next number, so the lowest free one is taken.
        if (fstat(fd, &lock) == 0 && S_ISREG(lock.st_mode) && lock.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0) {
            close(dir);
            return CopySlot(index, fd);
        }
        close(fd);
    }
    close(dir);
    // With every place held the result is the default slot: index 0 and no lock.
    return {};
}

std::string DisplayCopyName()
{
    const QString platform = QGuiApplication::platformName();
    QString display;
    if (platform == QLatin1String("xcb")) {
        display = XDisplayName(qEnvironmentVariable("DISPLAY"));
    } else if (platform.startsWith(QLatin1String("wayland"))) {
        display = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    }
    if (display.isEmpty()) {
        return {};
    }
    // Program "demo" on display ":1.0" gives "demo._1", and TakeIn then locks
    // "demo._1.copy-0.lock" first.
    return FileNamePart(QCoreApplication::applicationName()) + "." + FileNamePart(display);
}

} // namespace pm
