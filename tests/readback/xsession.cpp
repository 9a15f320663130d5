/*
 * Drives an X display from a test: it fakes keyboard and pointer input, reads pixels back from the
 * screen, and inspects, covers, focuses or closes windows. The constructor opens one connection
 * and caches the screen and the keyboard map, which the other methods share until the destructor
 * disconnects. Input goes from a key name to a keysym, then to a keycode, then out as a fake
 * event. Methods that send input or change windows end with a round trip, so the server has
 * processed the request by the time they return. A standalone helper runs an external command and
 * waits for it.
 */
#include "xsession.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xtest.h>

namespace {

// Frees an xcb reply at the end of its scope.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
// Callers pass a null error pointer to the reply functions, so a failed request shows up only as a
// null reply and each caller must test for it.
template <typename T>
Reply<T> Owned(T* reply)
{
    return Reply<T>(reply, &std::free);
}

constexpr std::uint32_t kAltL = 0xFFE9;
constexpr std::uint32_t kShiftL = 0xFFE1;

std::uint32_t Keysym(const std::string& name)
{
    static const std::map<std::string, std::uint32_t> named = {
        {"Escape", 0xFF1B}, {"Return", 0xFF0D}, {"Up", 0xFF52},
        {"Down", 0xFF54},   {"Tab", 0xFF09},    {"period", 0x2E},
    };
    // For Latin-1 characters the keysym equals the character code, so "a" gives 0x61. The unsigned
    // cast keeps a byte such as 0xE9 from being sign-extended to 0xFFFFFFE9.
    if (name.size() == 1) {
        return static_cast<unsigned char>(name[0]);
    }
    // An empty name also ends up here and fails the lookup.
    const auto found = named.find(name);
    if (found == named.end()) {
        Fail("no key named " + name);
    }
    return found->second;
}

} // namespace

XSession::XSession()
{
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
        Fail("cannot open the display");
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    // Read copies rows straight into 32-bit pixels, which relies on this byte order and on the
    // depth checked below.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        Fail("the X server sends images with the most significant byte first");
    }
    // This is the first screen of the display. The pointer refers to data owned by the connection,
    // so it is valid only until the disconnect.
    screen_ = xcb_setup_roots_iterator(setup).data;
    if (screen_->root_depth != 24) {
        Fail("the screen is not 24 bits deep");
    }
    const auto extension = Owned(
        xcb_test_get_version_reply(connection_, xcb_test_get_version(connection_, 2, 2), nullptr));
    if (!extension) {
        Fail("the X server has no XTest extension");
    }
    minKeycode_ = setup->min_keycode;
    // The range is inclusive: keycodes 8 to 255 make 248 entries.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const auto mapping = Owned(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, minKeycode_, count), nullptr));
    if (!mapping) {
        Fail("cannot read the keyboard mapping");
    }
    symsPerCode_ = mapping->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    // The keysyms live inside the reply, which is freed at the end of this scope, so they are
    // copied.
    keymap_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
}

XSession::~XSession()
{
    xcb_disconnect(connection_);
}

// Searches the flat keymap, which holds symsPerCode_ keysyms for each keycode in turn. With 7 per
// code and a lowest keycode of 8, index 15 is row 2, column 1, so the result is keycode 10 with
// shift set. Columns from 2 up need other modifiers, which Key does not press, so they are
// skipped. The first match wins, and shift is written only on a match.
xcb_keycode_t XSession::Keycode(std::uint32_t keysym, bool& shift)
{
    for (std::size_t i = 0; i < keymap_.size(); ++i) {
        const auto column = static_cast<int>(i % static_cast<std::size_t>(symsPerCode_));
        if (keymap_[i] == keysym && column < 2) {
            shift = column == 1;
            return static_cast<xcb_keycode_t>(minKeycode_ +
                                              i / static_cast<std::size_t>(symsPerCode_));
        }
    }
    Fail("the keyboard has no key for the keysym " + std::to_string(keysym));
}

// Only queues the event; callers follow up with Sync. The position matters for motion, where a
// detail of 0 means absolute coordinates.
void XSession::Fake(std::uint8_t type, std::uint8_t detail, QPoint root)
{
    xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, screen_->root,
                        static_cast<std::int16_t>(root.x()), static_cast<std::int16_t>(root.y()),
                        0);
}

// The server handles one connection's requests in order, so a reply to this cheap query proves
// that the earlier ones were processed. It does not prove that other clients have reacted to the
// resulting events.
void XSession::Sync()
{
    const auto reply =
        Owned(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    if (!reply) {
        Fail("the connection to the X server broke");
    }
}

// Modifiers go down before the key and come up in reverse order after it. "A" with alt becomes Alt
// down, Shift down, key down, key up, Shift up, Alt up.
void XSession::Key(const std::string& name, bool alt)
{
    bool shift = false;
    const xcb_keycode_t code = Keycode(Keysym(name), shift);
    bool unused = false;
    // Both modifiers are looked up before anything is pressed, so a missing one fails without
    // leaving a key held down.
    const xcb_keycode_t altCode = Keycode(kAltL, unused);
    const xcb_keycode_t shiftCode = Keycode(kShiftL, unused);
    if (alt) {
        Fake(XCB_KEY_PRESS, altCode);
    }
    if (shift) {
        Fake(XCB_KEY_PRESS, shiftCode);
    }
    Fake(XCB_KEY_PRESS, code);
    Fake(XCB_KEY_RELEASE, code);
    if (shift) {
        Fake(XCB_KEY_RELEASE, shiftCode);
    }
    if (alt) {
        Fake(XCB_KEY_RELEASE, altCode);
    }
    Sync();
}

// Works byte by byte, so a multi-byte UTF-8 character would become several keysyms. A newline
// becomes keysym 10, not Return.
void XSession::Type(const std::string& text)
{
    for (const char c : text) {
        Key(std::string(1, c));
    }
}

void XSession::MoveTo(QPoint root)
{
    Fake(XCB_MOTION_NOTIFY, 0, root);
    Sync();
}

void XSession::Button1(bool press)
{
    Fake(press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1);
    Sync();
}

// Gives no value when the request fails, for instance because the window is gone.
std::optional<QPoint> XSession::ToRoot(xcb_window_t window, QPoint point)
{
    const auto reply = Owned(xcb_translate_coordinates_reply(
        connection_,
        xcb_translate_coordinates(connection_, window, screen_->root,
                                  static_cast<std::int16_t>(point.x()),
                                  static_cast<std::int16_t>(point.y())),
        nullptr));
    if (!reply) {
        return std::nullopt;
    }
    return QPoint(reply->dst_x, reply->dst_y);
}

bool XSession::Viewable(xcb_window_t window)
{
    const auto reply = Owned(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// A rectangle that reaches outside the screen gives a null image, because the server would reject
// the request. A failed read inside the screen is fatal instead.
QImage XSession::Read(const QRect& root)
{
    if (!QRect(QPoint(0, 0), ScreenSize()).contains(root)) {
        return {};
    }
    const auto reply = Owned(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root,
                      static_cast<std::int16_t>(root.x()), static_cast<std::int16_t>(root.y()),
                      static_cast<std::uint16_t>(root.width()),
                      static_cast<std::uint16_t>(root.height()), 0xFFFFFFFF),
        nullptr));
    // Expects four bytes per pixel without row padding: 10 by 3 pixels must give 40 bytes a row
    // and 120 in total. The length check stops the copy below from running past the reply.
    const auto bytes = static_cast<std::size_t>(root.width()) * 4;
    if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) !=
                      bytes * static_cast<std::size_t>(root.height())) {
        Fail("cannot read the screen's pixels");
    }
    QImage image(root.size(), QImage::Format_RGB32);
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    for (int y = 0; y < root.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        std::memcpy(line, data + bytes * static_cast<std::size_t>(y), bytes);
        for (int x = 0; x < root.width(); ++x) {
            // The top byte carries no colour at depth 24. Setting it makes every pixel opaque and
            // lets equal colours compare equal as whole values.
            line[x] |= 0xFF000000;
        }
    }
    return image;
}

// Returns the parts of root, in root coordinates, that lie under windows stacked above the given
// one. The rectangles may overlap each other. The result is also empty if the window's ancestors
// cannot be followed up to the root.
std::vector<QRect> XSession::CoveredAbove(xcb_window_t window, const QRect& root)
{
    // The window's ancestor among the root's children: the frame a window manager put it in.
    xcb_window_t top = window;
    for (;;) {
        const auto tree =
            Owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, top), nullptr));
        if (!tree) {
            return {};
        }
        if (tree->parent == screen_->root) {
            break;
        }
        top = tree->parent;
    }
    const auto tree = Owned(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, screen_->root), nullptr));
    if (!tree) {
        Fail("cannot list the windows on the screen");
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const xcb_window_t* end = children + xcb_query_tree_children_length(tree.get());
    // The server lists children from bottom to top, so everything after this entry is stacked
    // higher. If the window vanished in the meantime, nothing is reported.
    const xcb_window_t* above = std::find(children, end, top);
    std::vector<QRect> covered;
    for (const xcb_window_t* child = above == end ? end : above + 1; child != end; ++child) {
        const auto attributes = Owned(xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, *child), nullptr));
        const auto geometry = Owned(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, *child), nullptr));
        // A window may disappear between the listing and these queries, so a null reply just skips
        // it. Unmapped and input-only windows hide no pixels.
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            continue;
        }
        // Position refers to the outer corner of the border, but width and height leave the border
        // out: 100 wide with a border of 2 covers 104.
        const int border = geometry->border_width * 2;
        const QRect rect =
            QRect(geometry->x, geometry->y, geometry->width + border, geometry->height + border) &
            root;
        if (!rect.isEmpty()) {
            covered.push_back(rect);
        }
    }
    return covered;
}

// The 0 makes the server create the atom if it does not exist yet.
xcb_atom_t XSession::Atom(const char* name)
{
    const auto reply = Owned(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    if (!reply) {
        Fail(std::string("cannot look up the atom ") + name);
    }
    return reply->atom;
}

// If the window later stops being viewable, focus reverts to its parent. Sync does not report a
// refused focus change; FocusedWindow shows the actual state.
void XSession::Focus(xcb_window_t window)
{
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    Sync();
}

xcb_window_t XSession::FocusedWindow()
{
    const auto reply =
        Owned(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return reply ? reply->focus : XCB_NONE;
}

// Descends from the root through the child holding the pointer until there is none, giving the
// deepest window. If a query fails on the way, the last window reached is returned.
xcb_window_t XSession::UnderPointer()
{
    xcb_window_t window = screen_->root;
    for (;;) {
        const auto reply = Owned(
            xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, window), nullptr));
        if (!reply || reply->child == XCB_NONE) {
            return window;
        }
        window = reply->child;
    }
}

// A window counts as inside itself. The climb ends with false at the root, whose parent is
// XCB_NONE, or when a query fails.
bool XSession::Inside(xcb_window_t window, xcb_window_t ancestor)
{
    while (window != ancestor) {
        const auto tree =
            Owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        if (!tree || tree->parent == XCB_NONE) {
            return false;
        }
        window = tree->parent;
    }
    return true;
}

// Asks the client to close its window, so the window may still exist on return.
void XSession::Close(xcb_window_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("WM_PROTOCOLS");
    event.data.data32[0] = Atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    Sync();
}

// The caller removes the window with Hide. A new window starts on top of its siblings.
xcb_window_t XSession::Cover(const QRect& root, std::uint32_t colour)
{
    const xcb_window_t window = xcb_generate_id(connection_);
    // Values must follow the order of the mask bits: background pixel first, then
    // override-redirect, which keeps a window manager from framing or moving the cover.
    const std::uint32_t values[] = {colour, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root,
                      static_cast<std::int16_t>(root.x()), static_cast<std::int16_t>(root.y()),
                      static_cast<std::uint16_t>(root.width()),
                      static_cast<std::uint16_t>(root.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window);
    Sync();
    return window;
}

void XSession::Hide(xcb_window_t window)
{
    xcb_destroy_window(connection_, window);
    Sync();
}

// True only for a normal exit with status 0; death by a signal gives false. argv must hold at
// least the program name, which is searched for in PATH.
bool RunCommand(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        // The pointers borrow from argv, which outlives the spawn call. The cast is needed because
        // the interface takes non-const strings.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        Fail("cannot run " + argv[0]);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        Fail("cannot wait for " + argv[0]);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
