// The read-back test: the whole program on the Qt host in an X server, driven as a person drives
// it through a seeded random sequence of steps (the About box, the file dialogs, a refused file,
// the menus, another window over the map, the window manager's minimize and move, mode and
// terrain changes, painting, unit steps, targeting drags). After every step the client's pixels
// are read back from the X server and must equal the core's surface at one moment, pixel for
// pixel (each surface pixel a block of scale x scale screen pixels), within a bounded time.
//   readback STEPS WM [SEED]   WM: 1 under a window manager, 0 on a bare X server
// The current directory is the run's scratch folder: maps and the images of a failure go there.
#include "xsession.h"

#include "game.h"
#include "handles.h"
#include "header.h"
#include "host.h"
#include "qtclient.h"
#include "surface.h"
#include "window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kShowLimit = 5s;  // for a presentation to reach the screen
constexpr auto kActLimit = 10s;  // for the program to act on a step
constexpr auto kPollGap = 5ms;   // between two looks while polling
constexpr LONG kMapBytes = 4872; // a map file

// ---- The run's record, for the report of a failure.

unsigned long long gSeed = 0;
std::atomic<int> gStep = 0; // read by the GUI thread for its reports
std::vector<std::string> gHistory;

void Note(const std::string& what)
{
    gHistory.push_back("step " + std::to_string(gStep) + ": " + what);
}

// ---- The GUI thread, reached from the driver's.

// Work for the GUI thread, done when its event is delivered; dropped unseen with the queue.
class GuiTask final : public QEvent {
  public:
    static inline const auto kType = static_cast<QEvent::Type>(QEvent::registerEventType());

    explicit GuiTask(std::function<void()> work) : QEvent(kType), work_(std::move(work)) {}
    void Run() const { work_(); }

  private:
    std::function<void()> work_;
};

class GuiReceiver final : public QObject {
  public:
    // The last press of a mouse button Qt handed out, for a report: to what, and when.
    std::string lastPress = "none";
    // The presses and releases of a mouse button the client's widget was given.
    int clientPresses = 0;
    int clientReleases = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            lastPress = watched->metaObject()->className();
            if (const auto* widget = qobject_cast<QWidget*>(watched)) {
                lastPress += " of \"" + widget->window()->windowTitle().toStdString() + "\"";
            }
            if (const auto* window = qobject_cast<QWindow*>(watched)) {
                lastPress += " \"" + window->title().toStdString() + "\"";
            }
            lastPress += " at step " + std::to_string(gStep);
        }
        if (dynamic_cast<pm::ClientWidget*>(watched) != nullptr) {
            // A press soon after another at the same place comes as a double click.
            clientPresses += event->type() == QEvent::MouseButtonPress ||
                                     event->type() == QEvent::MouseButtonDblClick
                                 ? 1
                                 : 0;
            clientReleases += event->type() == QEvent::MouseButtonRelease ? 1 : 0;
        }
        return false;
    }

    bool event(QEvent* event) override
    {
        if (event->type() != GuiTask::kType) {
            return QObject::event(event);
        }
        static_cast<GuiTask*>(event)->Run();
        return true;
    }
};

std::mutex gGuiMutex;
GuiReceiver* gReceiver = nullptr; // lives with the application object, made and ended with it
std::promise<void> gGuiStarted;

// Runs f on the GUI thread (in the program's loop or in a dialog's) and returns its result;
// nothing once the application is gone.
template <typename F>
auto TryGui(F f) -> std::optional<decltype(f())>
{
    using Result = decltype(f());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(f));
    std::future<Result> future = task->get_future();
    {
        const std::lock_guard lock(gGuiMutex);
        if (gReceiver == nullptr) {
            return std::nullopt;
        }
        // The event holds the only share of the task, so that dropping it breaks the promise.
        QCoreApplication::postEvent(gReceiver,
                                    new GuiTask([task = std::move(task)] { (*task)(); }));
    }
    if (future.wait_for(kActLimit) != std::future_status::ready) {
        Fail("the GUI thread did not answer within 10 s");
    }
    try {
        return future.get();
    } catch (const std::future_error&) {
        return std::nullopt; // dropped with the receiver's queue
    }
}

template <typename F>
auto Gui(F f)
{
    auto result = TryGui(std::move(f));
    if (!result) {
        Fail("the program ended");
    }
    return *std::move(result);
}

// A widget's place in its top-level X window, in X pixels.
struct Place {
    xcb_window_t window = 0; // none while the widget is hidden
    QRect rect;
};

int Scale(const QWidget* widget)
{
    return static_cast<int>(widget->devicePixelRatioF());
}

Place PlaceOf(QWidget* widget, const QRect& part)
{
    QWidget* top = widget->window();
    if (!widget->isVisible()) {
        return {};
    }
    const int scale = Scale(widget);
    const QPoint corner = widget->mapTo(top, part.topLeft());
    return {static_cast<xcb_window_t>(top->winId()), QRect(corner * scale, part.size() * scale)};
}

pm::ClientWidget* Client()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* client = dynamic_cast<pm::ClientWidget*>(widget)) {
            return client;
        }
    }
    return nullptr;
}

// The client's surface as the core holds it, copied under the handle table's lock; the image's
// top row is the surface's top row.
QImage CopySurface(HWND hwnd)
{
    const pm::WindowInfo info = pm::QueryWindow(hwnd);
    const auto surface = info.surface; // a share of the surface, or a pointer to it
    if (!surface) {
        return {};
    }
    const pm::HandleTable::Guard guard = pm::Handles().Lock();
    const int width = surface->Width();
    const int height = surface->Height();
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = surface->Row(height - 1 - y);
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = row[x] | 0xFF000000;
        }
    }
    return image;
}

// The client at one moment: where it is and what its surface holds.
struct Capture {
    Place place;
    int scale = 1;
    QImage surface;
};

Capture CaptureClient()
{
    pm::ClientWidget* client = Client();
    if (client == nullptr) {
        return {};
    }
    return {PlaceOf(client, client->rect()), Scale(client), CopySurface(hwndClient)};
}

// The modal window in front, as the driver needs to know it.
enum class DialogKind { None, About, Message, File, Other };

struct DialogButton {
    std::string text;
    QMessageBox::ButtonRole role = QMessageBox::InvalidRole;
    bool isDefault = false;
    Place place;
};

struct Dialog {
    DialogKind kind = DialogKind::None;
    Place place;              // the whole window
    bool nameFocused = false; // a file dialog's name field has the keyboard focus
    std::string text;
    std::vector<DialogButton> buttons;
};

Dialog DialogNow()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
        return {};
    }
    Dialog dialog;
    dialog.place = PlaceOf(modal, modal->rect());
    auto* box = qobject_cast<QMessageBox*>(modal);
    const auto* name = modal->findChild<QLineEdit*>(QStringLiteral("fileName"));
    if (box != nullptr) {
        dialog.kind = DialogKind::Message;
        dialog.text = box->text().toStdString();
    } else if (name != nullptr) {
        dialog.kind = DialogKind::File;
        dialog.nameFocused = name->hasFocus();
    } else if (modal->windowTitle() == QStringLiteral("Zandrel")) {
        dialog.kind = DialogKind::About;
    } else {
        dialog.kind = DialogKind::Other;
        dialog.text = modal->windowTitle().toStdString();
    }
    for (QPushButton* button : modal->findChildren<QPushButton*>()) {
        if (button->isVisible()) {
            dialog.buttons.push_back(
                {button->text().remove(QLatin1Char('&')).toStdString(),
                 box != nullptr ? box->buttonRole(button) : QMessageBox::InvalidRole,
                 button->isDefault(), PlaceOf(button, button->rect())});
        }
    }
    return dialog;
}

// What the program's own records say.
struct Program {
    LONG mode = 0;
    LONG terrain = 0;
    HEXINDEX unit{};
    LONG facing = 0;
    bool targeting = false;
    HEXINDEX end{};
    bool popup = false; // a menu is open
    xcb_window_t frame = 0;
    std::string focus; // which windows Qt sees active and focused
};

Program ProgramNow()
{
    Program program{iMode, iCurTer, zorv.hi, zorv.iDirection, target.fActive != FALSE, target.hiEnd,
                    false, 0,       {}};
    program.popup = QApplication::activePopupWidget() != nullptr;
    if (pm::ClientWidget* client = Client(); client != nullptr && client->isVisible()) {
        program.frame = static_cast<xcb_window_t>(client->window()->winId());
    }
    const QWidget* active = QApplication::activeWindow();
    const QWindow* focused = QGuiApplication::focusWindow();
    program.focus =
        "Qt's active window " +
        (active != nullptr ? "\"" + active->windowTitle().toStdString() + "\"" : "none");
    program.focus += ", its focus window ";
    program.focus += focused != nullptr ? "\"" + focused->title().toStdString() + "\"" : "none";
    return program;
}

// ---- The driver.

struct Cell {
    LONG c;
    LONG r;
};

bool OnMap(Cell cell)
{
    return cell.c >= 0 && cell.c < MAP_COLUMNS && cell.r >= 0 && cell.r < MAP_HALFROWS &&
           (cell.c + cell.r) % 2 == 0;
}

std::string Name(Cell cell)
{
    return "(" + std::to_string(cell.c) + ", " + std::to_string(cell.r) + ")";
}

class Driver {
  public:
    Driver(unsigned long long seed, bool wm) : random_(seed), wm_(wm) {}

    void Run(int steps);

  private:
    // Polls until done() holds, and fails naming what it waited for when it has not within the
    // time the program is allowed to act.
    void Await(const std::string& what, const std::function<bool()>& done);
    // Who has the focus and the pointer, for a report.
    std::string State();
    // The screen shows the surface of one moment, within the bounded time.
    void ExpectShown(const std::string& after);
    // The surface changes (the origin's pulse goes on), then the screen shows it.
    void ExpectPulse();

    int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
    Cell AnyCell();
    QPoint CellOnScreen(Cell cell);

    void FocusFrame();
    void Menu(const std::string& letter, const std::vector<std::string>& keys);
    Dialog AwaitDialog(DialogKind kind);
    void AwaitNoDialog();
    void Answer(const Dialog& dialog, int how); // 0 the OK button clicked, 1 Enter, 2 Escape
    void AnswerQuestion(const Dialog& dialog);
    // Whether the dialog is shown and has the keyboard focus; on a bare X server it is given the
    // focus once a second, as a person would point at it.
    bool Ready(const Dialog& dialog, Clock::time_point& asked);
    void Press(const std::string& text);

    void About(int how);
    void FileDialog(bool save, int what); // 0 cancelled, 1 used, 2 a refused file
    void MenuLeft();
    void Cover();
    void Minimize();
    void Move();
    void Mode();
    void Terrain();
    // The pointer to the middle of a cell, found afresh until the frame is what lies under it:
    // the window manager may take a moment to take a closed window's frame away, or to place
    // the window after a move.
    void PointAt(Cell cell);
    // Button 1 pressed or released over the map, once the client has it.
    void MapButton(bool press);
    void ClickMap(Cell cell);
    void Paint();
    void StepUnit();
    void Drag();

    std::mt19937_64 random_;
    bool wm_;
    XSession x_;
    QRect client_; // the client on the screen at the last comparison
    int saved_ = 0;
    std::vector<std::string> maps_;
    std::map<std::string, int> tally_; // the steps taken of each kind
};

void Driver::Await(const std::string& what, const std::function<bool()>& done)
{
    const Clock::time_point deadline = Clock::now() + kActLimit;
    while (!done()) {
        if (Clock::now() > deadline) {
            Fail("timed out waiting for " + what + " (" + State() + ")");
        }
        std::this_thread::sleep_for(kPollGap);
    }
}

std::string Driver::State()
{
    const std::optional<Program> program = TryGui(ProgramNow);
    const std::optional<Dialog> dialog = TryGui(DialogNow);
    if (!program || !dialog) {
        return "the program has ended";
    }
    std::string state = program->focus;
    state += "; Qt's last press to " + TryGui([] { return gReceiver->lastPress; }).value_or("?");
    state += "; the X server's focus " + std::to_string(x_.FocusedWindow());
    state += ", the window under the pointer " + std::to_string(x_.UnderPointer());
    state += ", the frame " + std::to_string(program->frame);
    state += program->popup ? ", a menu open" : "";
    state += dialog->kind != DialogKind::None ? ", a dialog open" : "";
    return state;
}

// The differing pixels between the screen and the surface enlarged by scale, outside covered.
int Differences(const QImage& screen, const QImage& enlarged, const std::vector<QRect>& covered)
{
    int count = 0;
    for (int y = 0; y < screen.height(); ++y) {
        const auto* shown = reinterpret_cast<const std::uint32_t*>(screen.constScanLine(y));
        const auto* drawn = reinterpret_cast<const std::uint32_t*>(enlarged.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if (((shown[x] ^ drawn[x]) & 0xFFFFFF) == 0) {
                continue;
            }
            const bool hidden = std::any_of(covered.begin(), covered.end(),
                                            [&](const QRect& r) { return r.contains(x, y); });
            count += hidden ? 0 : 1;
        }
    }
    return count;
}

void Driver::ExpectShown(const std::string& after)
{
    const Clock::time_point deadline = Clock::now() + kShowLimit;
    for (;;) {
        // What keeps the screen from agreeing at this moment.
        std::string problem;
        const Capture capture = Gui(CaptureClient);
        const QSize size = capture.surface.size() * capture.scale;
        const std::optional<QPoint> corner =
            capture.place.window != 0
                ? x_.ToRoot(capture.place.window, capture.place.rect.topLeft())
                : std::nullopt;
        if (capture.place.window == 0 || capture.surface.isNull() || !corner) {
            problem = "the client is not shown";
        } else if (capture.place.rect.size() != size) {
            problem = "the client is " + std::to_string(capture.place.rect.width()) + " x " +
                      std::to_string(capture.place.rect.height()) + " pixels on the screen, not " +
                      std::to_string(size.width()) + " x " + std::to_string(size.height());
        } else {
            const QRect root(*corner, size);
            const QImage screen = x_.Read(root);
            client_ = root;
            if (screen.isNull()) {
                problem = "the client is not wholly on the screen";
            } else {
                std::vector<QRect> covered = x_.CoveredAbove(capture.place.window, root);
                for (QRect& rect : covered) {
                    rect.translate(-root.topLeft());
                }
                const QImage enlarged =
                    capture.surface.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
                const int differences = Differences(screen, enlarged, covered);
                if (differences == 0) {
                    return;
                }
                const std::string stem = "step-" + std::to_string(gStep);
                problem = std::to_string(differences);
                problem += " pixels of the screen differ from the surface (images in ";
                problem += std::filesystem::current_path().string() + "/" + stem + "-*.png)";
                if (Clock::now() > deadline) {
                    screen.save(QString::fromStdString(stem + "-screen.png"));
                    enlarged.save(QString::fromStdString(stem + "-surface.png"));
                }
            }
        }
        if (Clock::now() > deadline) {
            std::string message = "5 s after " + after;
            message += ": ";
            message += problem;
            Fail(message);
        }
        std::this_thread::sleep_for(kPollGap);
    }
}

void Driver::ExpectPulse()
{
    const QImage before = Gui([] { return CopySurface(hwndClient); });
    Await("the origin to pulse",
          [&] { return Gui([] { return CopySurface(hwndClient); }) != before; });
    ExpectShown("a pulse of the origin");
}

Cell Driver::AnyCell()
{
    for (;;) {
        const Cell cell{Pick(MAP_COLUMNS), Pick(MAP_HALFROWS)};
        if (OnMap(cell)) {
            return cell;
        }
    }
}

// The middle of a cell on the screen, in the middle of its block of screen pixels, where the
// client is now: a window manager may still be placing the window after a move.
QPoint Driver::CellOnScreen(Cell cell)
{
    const auto [place, scale] = Gui([] {
        pm::ClientWidget* client = Client();
        return client != nullptr ? std::pair(PlaceOf(client, client->rect()), Scale(client))
                                 : std::pair(Place{}, 1);
    });
    const std::optional<QPoint> corner =
        place.window != 0 ? x_.ToRoot(place.window, place.rect.topLeft()) : std::nullopt;
    if (!corner) {
        Fail("the client is not shown");
    }
    const int x = 23 * cell.c + 14;
    const int y = 13 * cell.r + 12;
    const int height = place.rect.height() / scale;
    return *corner + QPoint(x * scale + scale / 2, (height - 1 - y) * scale + scale / 2);
}

// The frame takes the keys: given the focus as a person gives it, when it lacks it.
void Driver::FocusFrame()
{
    const Clock::time_point deadline = Clock::now() + kActLimit;
    Clock::time_point asked{};
    for (;;) {
        // The X server's focus decides where keys go; Qt's idea of the active window may lag
        // behind it under a window manager.
        const Program program = Gui(ProgramNow);
        if (program.frame != 0 && x_.Inside(x_.FocusedWindow(), program.frame)) {
            return;
        }
        if (Clock::now() > deadline) {
            Fail("timed out waiting for the frame to have the keyboard focus (" + State() + ")");
        }
        if (Clock::now() - asked > 1s && program.frame != 0) {
            asked = Clock::now();
            if (wm_) {
                RunCommand({"xdotool", "windowactivate", std::to_string(program.frame)});
            } else {
                x_.Focus(program.frame);
            }
        }
        std::this_thread::sleep_for(kPollGap);
    }
}

void Driver::Menu(const std::string& letter, const std::vector<std::string>& keys)
{
    FocusFrame();
    x_.Key(letter, true);
    Await("the menu alt+" + letter + " to open", [] { return Gui(ProgramNow).popup; });
    for (const std::string& key : keys) {
        x_.Key(key);
    }
    Await("the menu alt+" + letter + " to close", [] { return !Gui(ProgramNow).popup; });
}

// Waits for a dialog of that kind; a question that comes first (about edits not saved, say) is
// answered so that the program goes on. The answer may decline what the step asked for: then no
// dialog comes, and a dialog of kind None is returned once none has come within the time a
// presentation is allowed.
Dialog Driver::AwaitDialog(DialogKind kind)
{
    Dialog dialog;
    Clock::time_point asked{};
    std::optional<Clock::time_point> answered;
    Await("a dialog", [&] {
        dialog = Gui(DialogNow);
        if (dialog.kind == DialogKind::Message && kind != DialogKind::Message &&
            dialog.buttons.size() > 1) {
            AnswerQuestion(dialog);
            answered = Clock::now();
            return false;
        }
        if (answered && dialog.kind == DialogKind::None && Clock::now() - *answered > kShowLimit) {
            Note("no dialog came after the answer");
            return true;
        }
        return dialog.kind == kind && Ready(dialog, asked);
    });
    return dialog;
}

bool Driver::Ready(const Dialog& dialog, Clock::time_point& asked)
{
    if (!x_.Viewable(dialog.place.window)) {
        return false;
    }
    if (x_.Inside(x_.FocusedWindow(), dialog.place.window) &&
        (dialog.kind != DialogKind::File || dialog.nameFocused)) {
        return true;
    }
    if (!wm_ && Clock::now() - asked > 1s) {
        asked = Clock::now();
        x_.Focus(dialog.place.window);
    }
    return false;
}

void Driver::AwaitNoDialog()
{
    Await("the dialog to close", [] { return Gui(DialogNow).kind == DialogKind::None; });
}

// Clicks the button of the dialog in front with that text, found afresh until the pointer is
// over it: a window manager may move a dialog that has just been shown.
void Driver::Press(const std::string& text)
{
    Await("the pointer to be over the button " + text, [&] {
        const Dialog dialog = Gui(DialogNow);
        for (const DialogButton& button : dialog.buttons) {
            if (button.text != text) {
                continue;
            }
            const std::optional<QPoint> corner =
                x_.ToRoot(button.place.window, button.place.rect.topLeft());
            if (!corner) {
                return false;
            }
            x_.MoveTo(*corner +
                      QPoint(button.place.rect.width() / 2, button.place.rect.height() / 2));
            return x_.Inside(x_.UnderPointer(), button.place.window);
        }
        return false;
    });
    x_.Button1(true);
    x_.Button1(false);
}

// Discards, declines or cancels, in that order of preference, as a person answers a question
// the sequence did not ask for.
void Driver::AnswerQuestion(const Dialog& dialog)
{
    for (const QMessageBox::ButtonRole role :
         {QMessageBox::DestructiveRole, QMessageBox::NoRole, QMessageBox::RejectRole}) {
        for (const DialogButton& button : dialog.buttons) {
            if (button.role == role) {
                Note("answered the question \"" + dialog.text + "\" with " + button.text);
                std::printf("readback: step %d: answered the question \"%s\" with %s\n",
                            gStep.load(), dialog.text.c_str(), button.text.c_str());
                Clock::time_point asked{};
                Await("the question to take the keys", [&] {
                    const Dialog now = Gui(DialogNow);
                    return now.text == dialog.text && Ready(now, asked);
                });
                Press(button.text);
                // The answer to a question at the close may end the program.
                Await("the question to close", [&] {
                    const std::optional<Dialog> now = TryGui(DialogNow);
                    return !now || now->kind != DialogKind::Message || now->text != dialog.text;
                });
                return;
            }
        }
    }
    Fail("a question without a way to decline: \"" + dialog.text + "\"");
}

void Driver::Answer(const Dialog& dialog, int how)
{
    if (how == 0) {
        for (const DialogButton& button : dialog.buttons) {
            if (button.text == "OK") {
                Press(button.text);
                return;
            }
        }
        Fail("the dialog has no OK button");
    }
    x_.Key(how == 1 ? "Return" : "Escape");
}

const char* const kHow[] = {"its OK button", "Enter", "Escape"};

void Driver::About(int how)
{
    Note(std::string("File > About..., closed by ") + kHow[how]);
    // About is the last item but Quit.
    Menu("f", {"Up", "Up", "Return"});
    Answer(AwaitDialog(DialogKind::About), how);
    AwaitNoDialog();
    ExpectShown("the About box");
}

void Driver::FileDialog(bool save, int what)
{
    std::string name;
    if (what == 1 && save) {
        name = "saved" + std::to_string(++saved_) + ".map";
    } else if (what == 1) {
        name = maps_[static_cast<std::size_t>(Pick(static_cast<int>(maps_.size())))];
    } else if (what == 2) {
        name = "short.map";
    }
    Note(std::string(save ? "File > Save As..." : "File > Load...") +
         (name.empty() ? ", cancelled" : " of " + name));
    if (save) {
        Menu("f", {"a", "Return"});
    } else {
        Menu("f", {"l"});
    }
    if (AwaitDialog(DialogKind::File).kind == DialogKind::None) {
        ExpectShown("the question");
        return;
    }
    if (name.empty()) {
        x_.Key("Escape");
    } else {
        x_.Type(name);
        x_.Key("Return");
    }
    Await("the file dialog to close", [] { return Gui(DialogNow).kind != DialogKind::File; });
    if (what == 2) {
        const int how = Pick(3);
        Note(std::string("the refused file's message answered by ") + kHow[how]);
        Dialog message = AwaitDialog(DialogKind::Message);
        while (message.buttons.size() > 1) {
            AnswerQuestion(message);
            message = AwaitDialog(DialogKind::Message);
        }
        Answer(message, how);
        Await("the message to close", [&] {
            const Dialog now = Gui(DialogNow);
            return now.kind != DialogKind::Message || now.text != message.text;
        });
    }
    // Whatever else the program asks now is a question that a person declines.
    Await("the program to settle after the file dialog", [&] {
        const Dialog dialog = Gui(DialogNow);
        if (dialog.kind == DialogKind::Message && dialog.buttons.size() > 1) {
            AnswerQuestion(dialog);
            return false;
        }
        if (dialog.kind != DialogKind::None) {
            Fail("an unexpected dialog after the file dialog: \"" + dialog.text + "\"");
        }
        return true;
    });
    if (what == 1 && save) {
        Await("the saved map " + name, [&] {
            std::error_code error;
            return std::filesystem::file_size(name, error) == kMapBytes;
        });
        maps_.push_back(name);
    }
    ExpectShown("the file dialog");
}

void Driver::MenuLeft()
{
    const char* const letters[] = {"f", "m", "t"};
    const std::string letter = letters[Pick(3)];
    Note("menu alt+" + letter + " opened and left with Escape");
    Menu(letter, {"Escape"});
    ExpectShown("a menu");
}

void Driver::Cover()
{
    const QRect screen(QPoint(0, 0), x_.ScreenSize());
    const QRect over =
        QRect(client_.x() + Pick(client_.width()) - 100, client_.y() + Pick(client_.height()) - 80,
              50 + Pick(300), 40 + Pick(250)) &
        screen;
    const auto colour = static_cast<std::uint32_t>(Pick(0x1000000));
    Note("a window laid over the map at " + std::to_string(over.x()) + "," +
         std::to_string(over.y()) + " " + std::to_string(over.width()) + "x" +
         std::to_string(over.height()) + " and taken away");
    const xcb_window_t window = x_.Cover(over, colour);
    Await("the covering window to show", [&] {
        const QImage shown = x_.Read(over);
        for (int y = 0; y < shown.height(); ++y) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(shown.constScanLine(y));
            for (int x = 0; x < shown.width(); ++x) {
                if ((line[x] & 0xFFFFFF) != colour) {
                    return false;
                }
            }
        }
        return true;
    });
    x_.Hide(window);
    ExpectShown("the covering window went");
}

void Driver::Minimize()
{
    const xcb_window_t frame = Gui(ProgramNow).frame;
    Note("the window minimized and restored");
    if (!RunCommand({"xdotool", "windowminimize", std::to_string(frame)})) {
        Fail("xdotool could not minimize the window");
    }
    Await("the window to be minimized", [&] { return !x_.Viewable(frame); });
    if (!RunCommand({"xdotool", "windowactivate", std::to_string(frame)})) {
        Fail("xdotool could not restore the window");
    }
    Await("the window to be restored", [&] { return x_.Viewable(frame); });
    ExpectShown("the window was restored");
}

void Driver::Move()
{
    const Program program = Gui(ProgramNow);
    const QSize screen = x_.ScreenSize();
    const std::optional<QPoint> before = x_.ToRoot(program.frame, {});
    // Room for the frame's decorations and menu bar around the client.
    const int x = Pick(std::max(1, screen.width() - client_.width() - 40)) + 10;
    const int y = Pick(std::max(1, screen.height() - client_.height() - 120)) + 60;
    Note("the window moved to " + std::to_string(x) + "," + std::to_string(y));
    if (!RunCommand({"xdotool", "windowmove", std::to_string(program.frame), std::to_string(x),
                     std::to_string(y)})) {
        Fail("xdotool could not move the window");
    }
    if (before && (*before - QPoint(x, y)).manhattanLength() > 100) {
        Await("the window manager to move the window",
              [&] { return x_.ToRoot(program.frame, {}) != before; });
    }
    ExpectShown("the move");
}

void Driver::Mode()
{
    const char* const keys[] = {"m", "t", "e"};
    const int choice = Pick(3);
    const LONG mode = 201 + choice;
    Note(std::string("Mode > ") + (choice == 0 ? "Move" : choice == 1 ? "Target" : "Edit"));
    Menu("m", {keys[choice]});
    Await("the mode to change", [&] { return Gui(ProgramNow).mode == mode; });
    ExpectShown("the mode change");
}

void Driver::Terrain()
{
    const int terrain = Pick(TERRAIN_COUNT);
    Note("Terrain > item " + std::to_string(terrain + 1));
    std::vector<std::string> keys(static_cast<std::size_t>(terrain), "Down");
    keys.emplace_back("Return");
    Menu("t", keys);
    Await("the terrain to change", [&] { return Gui(ProgramNow).terrain == terrain; });
    ExpectShown("the terrain change");
}

void Driver::PointAt(Cell cell)
{
    Await("the pointer to be over the map at " + Name(cell), [&] {
        x_.MoveTo(CellOnScreen(cell));
        return x_.Inside(x_.UnderPointer(), Gui(ProgramNow).frame);
    });
}

void Driver::MapButton(bool press)
{
    const auto count = [press] {
        return Gui(
            [press] { return press ? gReceiver->clientPresses : gReceiver->clientReleases; });
    };
    const int before = count();
    x_.Button1(press);
    Await(press ? "the client to be given the press" : "the client to be given the release",
          [&] { return count() > before; });
}

void Driver::ClickMap(Cell cell)
{
    PointAt(cell);
    MapButton(true);
    MapButton(false);
}

void Driver::Paint()
{
    const Cell cell = AnyCell();
    Note("a click on " + Name(cell) + " in Edit mode");
    ClickMap(cell);
    Await("the cell to be painted",
          [&] { return Gui([&] { return amap[cell.c][cell.r].iTerrain == iCurTer; }); });
    ExpectShown("painting " + Name(cell));
}

void Driver::StepUnit()
{
    const Program before = Gui(ProgramNow);
    const Cell sides[] = {{1, -1}, {1, 1}, {0, 2}, {-1, 1}, {-1, -1}, {0, -2}};
    Cell cell{};
    do {
        const Cell side = sides[Pick(6)];
        cell = {before.unit.c + side.c, before.unit.r + side.r};
    } while (!OnMap(cell));
    Note("a click on " + Name(cell) + " beside the unit in Move mode");
    ClickMap(cell);
    Await("the unit to turn or step", [&] {
        const Program now = Gui(ProgramNow);
        return now.facing != before.facing || !(now.unit == before.unit);
    });
    ExpectShown("the unit's move to " + Name(cell));
}

void Driver::Drag()
{
    Cell cell = AnyCell();
    Note("a targeting drag from " + Name(cell));
    PointAt(cell);
    MapButton(true);
    Await("targeting to start", [] { return Gui(ProgramNow).targeting; });
    ExpectShown("the press");
    for (int moves = Pick(3) + 1; moves > 0; --moves) {
        // Another cell than the line's end and than the one under the pointer, which a move
        // to would not reach the program.
        const HEXINDEX end = Gui(ProgramNow).end;
        const Cell from = cell;
        do {
            cell = AnyCell();
        } while ((cell.c == end.c && cell.r == end.r) || (cell.c == from.c && cell.r == from.r));
        Note("the drag held on to " + Name(cell));
        x_.MoveTo(CellOnScreen(cell));
        Await("the line to reach " + Name(cell), [&] {
            const HEXINDEX now = Gui(ProgramNow).end;
            return now.c == cell.c && now.r == cell.r;
        });
        ExpectShown("the drag to " + Name(cell));
        ExpectPulse();
    }
    Note("the drag released");
    MapButton(false);
    Await("targeting to end", [] { return !Gui(ProgramNow).targeting; });
    ExpectShown("the release");
}

// A map of every terrain at random, to load.
void WriteMaps(std::mt19937_64& random)
{
    std::ofstream file("random.map", std::ios::binary);
    for (LONG i = 0; i < MAP_COLUMNS * MAP_HALFROWS; ++i) {
        const MAP record{static_cast<LONG>(random() % TERRAIN_COUNT), 0};
        file.write(reinterpret_cast<const char*>(&record), sizeof record);
    }
    std::ofstream("short.map", std::ios::binary) << std::string(100, '\1');
}

void Driver::Run(int steps)
{
    WriteMaps(random_);
    maps_.emplace_back("random.map");
    if (gGuiStarted.get_future().wait_for(30s) != std::future_status::ready) {
        Fail("the program did not start within 30 s");
    }
    Await("the client to be shown", [] {
        const Capture capture = Gui(CaptureClient);
        return capture.place.window != 0;
    });
    Gui([] {
        QCoreApplication::instance()->installEventFilter(gReceiver);
        return true;
    });
    ExpectShown("the start");

    // Each kind of step with its weight; the window manager's own only under one.
    struct Kind {
        int weight;
        std::string name;
        std::function<void()> run;
    };
    std::vector<Kind> kinds = {
        {2, "About closed by OK", [this] { About(0); }},
        {2, "About closed by Enter", [this] { About(1); }},
        {2, "About closed by Escape", [this] { About(2); }},
        {2, "Load cancelled", [this] { FileDialog(false, 0); }},
        {3, "Load", [this] { FileDialog(false, 1); }},
        {2, "Save As cancelled", [this] { FileDialog(true, 0); }},
        {3, "Save As", [this] { FileDialog(true, 1); }},
        {2, "a refused file", [this] { FileDialog(false, 2); }},
        {4, "a menu left", [this] { MenuLeft(); }},
        {4, "a window over the map", [this] { Cover(); }},
        {8, "a mode", [this] { Mode(); }},
        {6, "a terrain", [this] { Terrain(); }},
        // What a press on the map does depends on the mode.
        {30, "",
         [this] {
             const LONG mode = Gui(ProgramNow).mode;
             if (mode == 203) {
                 ++tally_["painting"];
                 Paint();
             } else if (mode == 201) {
                 ++tally_["a unit step"];
                 StepUnit();
             } else {
                 ++tally_["a targeting drag"];
                 Drag();
             }
         }},
    };
    if (wm_) {
        kinds.push_back({3, "minimize and restore", [this] { Minimize(); }});
        kinds.push_back({3, "a move", [this] { Move(); }});
    }
    std::vector<int> weights;
    weights.reserve(kinds.size());
    for (const Kind& kind : kinds) {
        weights.push_back(kind.weight);
    }
    std::discrete_distribution<std::size_t> choose(weights.begin(), weights.end());
    for (gStep = 1; gStep <= steps; ++gStep) {
        const Kind& kind = kinds[choose(random_)];
        if (!kind.name.empty()) {
            ++tally_[kind.name];
        }
        kind.run();
    }
    std::string tally;
    for (const auto& [name, count] : tally_) {
        tally += (tally.empty() ? "" : ", ") + name + " " + std::to_string(count);
    }
    std::printf("readback: the steps: %s\n", tally.c_str());

    gStep = steps + 1;
    Note("the frame closed");
    const xcb_window_t frame = Gui(ProgramNow).frame;
    x_.Close(frame);
    Await("the program to end", [&] {
        const std::optional<Dialog> dialog = TryGui(DialogNow);
        if (dialog && dialog->kind == DialogKind::Message && dialog->buttons.size() > 1) {
            AnswerQuestion(*dialog);
        }
        return !dialog.has_value();
    });
}

} // namespace

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "readback: step %d failed (READBACK_SEED=%llu repeats the run): %s\n",
                 gStep.load(), gSeed, message.c_str());
    std::fprintf(stderr, "readback: the steps so far:\n");
    for (const std::string& line : gHistory) {
        std::fprintf(stderr, "  %s\n", line.c_str());
    }
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: readback STEPS WM [SEED]\n");
        return 2;
    }
    const int steps = static_cast<int>(std::strtol(argv[1], nullptr, 10));
    const bool wm = std::string(argv[2]) == "1";
    gSeed = argc > 3 && argv[3][0] != '\0' ? std::strtoull(argv[3], nullptr, 10)
                                           : std::random_device{}();
    std::printf("readback: seed %llu, %d steps%s\n", gSeed, steps,
                wm ? " under a window manager" : "");
    std::fflush(stdout);

    qAddPreRoutine([] {
        {
            const std::lock_guard lock(gGuiMutex);
            gReceiver = new GuiReceiver;
        }
        gGuiStarted.set_value();
    });
    qAddPostRoutine([] {
        const std::lock_guard lock(gGuiMutex);
        delete gReceiver;
        gReceiver = nullptr;
    });
    std::thread driver([&] { Driver(gSeed, wm).Run(steps); });
    // The program as a person starts it, with no map named.
    GameCommandLine(1, argv);
    const int result = GameMain();
    driver.join();
    if (result != 0) {
        std::fprintf(stderr, "readback: the program ended with %d\n", result);
        return EXIT_FAILURE;
    }
    std::printf("readback: passed, %d steps\n", steps);
    return EXIT_SUCCESS;
}
