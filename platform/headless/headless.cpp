// The headless host: just enough of a desktop for the core to run on. Widgets are the core's
// data; nothing is shown, and the person is whoever the listener is, or nobody.
#include "headless.h"

#include "cmdline.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace pm::headless {

namespace {

// One object is both the Host that the core calls and the state that the free functions below set.
// Calls about windows, dialogs and pictures go to the listener when there is one; display facts,
// settings and the session key are answered from the fields. The mutex guards wakePending_ alone:
// the public fields have no lock.
class HeadlessHost final : public Host {
  public:
    // With no options of its own, the host hands the program its arguments as they are.
    std::optional<std::string> CommandLine(const CommandLineRequest& request) override
    {
        return AnswerCommandLine(request, request.arguments);
    }
    std::optional<std::string> RestoredSession() override { return restoredSession; }
    void Initialize() override {}
    void Terminate() override {}

    SIZEL DesktopSize() override { return display.desktopSize; }
    LONG ColorCount() override { return display.colorCount; }
    SIZEL CharBox() override { return display.charBox; }
    LONG TitledWidth(const std::string& title) override
    {
        // Counts bytes, not characters: a 10-byte title with the default box (6 wide) and no extra
        // gives 60.
        return static_cast<LONG>(title.size()) * display.charBox.cx + display.titleBarExtra;
    }
    LONG MenuBarHeight() override { return display.menuBarHeight; }
    POINTL PointerPosition() override { return display.pointer; }

    // With no listener, the only thing that can come is a post from another thread.
    void WaitForEvents() override
    {
        // A pending Wake is taken before the listener is asked, so a post goes back to the caller
        // without an Idle call.
        if (TakeWake()) {
            return;
        }
        if (listener) {
            listener->Idle();
            return;
        }
        std::unique_lock lock(wakeMutex_);
        // The flag is tested under the lock before sleeping, so a Wake that came after TakeWake
        // above still ends the wait, and a spurious wakeup does not.
        wakeCondition_.wait(lock, [this] { return wakePending_; });
        wakePending_ = false;
    }

    void Wake() override
    {
        {
            std::lock_guard lock(wakeMutex_);
            // Set under the lock, or a waiter could find the flag false, miss the notify and sleep
            // on. It is a flag, not a count: several Wakes before a wait end just one.
            wakePending_ = true;
        }
        wakeCondition_.notify_all();
    }

    void WindowCreated(HWND hwnd) override
    {
        if (listener) {
            listener->WindowCreated(hwnd);
        }
    }
    void WindowChanged(HWND) override {}
    void WindowDestroyed(HWND hwnd) override
    {
        if (listener) {
            listener->WindowDestroyed(hwnd);
        }
    }
    void MenuItemChanged(HWND hwndMenu, USHORT id) override
    {
        if (listener) {
            listener->MenuItemChanged(hwndMenu, id);
        }
    }
    void SurfaceDamaged(const HandleTable::Guard& /*guard*/, HWND hwndClient,
                        const RECTL& rcl) override
    {
        if (listener) {
            listener->SurfaceDamaged(hwndClient, rcl);
        }
    }

    MessageBoxButton MessageBox(const MessageBoxRequest& request) override
    {
        return listener ? listener->AnswerMessageBox(request) : request.defaultButton;
    }

    FileDialogResult FileDialog(const FileDialogRequest& request) override
    {
        return listener ? listener->AnswerFileDialog(request) : FileDialogResult::Cancelled();
    }

    std::optional<std::string> QuerySetting(const std::string& name) override
    {
        const auto found = settings.find(name);
        // A name never written gives nullopt, which differs from one written as an empty string.
        return found != settings.end() ? std::optional(found->second) : std::nullopt;
    }

    bool WriteSetting(const std::string& name, const std::string& value) override
    {
        settings[name] = value;
        return true;
    }

    std::vector<std::uint8_t> EncodePicture(const std::vector<std::uint32_t>& pixels, LONG width,
                                            LONG height) override
    {
        return listener ? listener->EncodePicture(pixels, width, height)
                        : std::vector<std::uint8_t>{};
    }

    // Never blocks. Reading and clearing share one lock, so a Wake coming in between cannot be
    // erased unseen.
    bool TakeWake()
    {
        std::lock_guard lock(wakeMutex_);
        const bool pending = wakePending_;
        wakePending_ = false;
        return pending;
    }

    bool WaitForWake(std::chrono::milliseconds deadline)
    {
        std::unique_lock lock(wakeMutex_);
        // Gives the flag's state when the wait ends, so a Wake already pending succeeds even with
        // a zero deadline; one that comes after a false stays pending for the next wait.
        if (!wakeCondition_.wait_for(lock, deadline, [this] { return wakePending_; })) {
            return false;
        }
        wakePending_ = false;
        return true;
    }

    Display display;
    Listener* listener = nullptr;
    std::optional<std::string> restoredSession;
    std::map<std::string, std::string> settings;

  private:
    std::mutex wakeMutex_;
    std::condition_variable wakeCondition_;
    bool wakePending_ = false;
};

HeadlessHost& TheHost()
{
    // Built on first use, so a caller does not depend on the order in which static objects are
    // initialized.
    static HeadlessHost host;
    return host;
}

} // namespace

void ClearSettings()
{
    TheHost().settings.clear();
}

void SetRestoredSession(std::optional<std::string> key)
{
    // Reading the key does not use it up: it stays until replaced, and nullopt removes it.
    TheHost().restoredSession = std::move(key);
}

void SetDisplay(const Display& display)
{
    TheHost().display = display;
}

const Display& CurrentDisplay()
{
    // Refers to the host's own copy, so a later SetDisplay shows through a reference kept from
    // here.
    return TheHost().display;
}

void SetListener(Listener* listener)
{
    // The host keeps the bare pointer and does not own it: the listener must outlive its
    // attachment.
    TheHost().listener = listener;
}

bool WaitForWake(std::chrono::milliseconds deadline)
{
    return TheHost().WaitForWake(deadline);
}

} // namespace pm::headless

namespace pm {

Host& ActiveHost()
{
    return headless::TheHost();
}

} // namespace pm
