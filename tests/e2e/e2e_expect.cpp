// Draws what the end-to-end run must show: the program on the headless host goes through the
// same steps and writes its client's pixels as PPM files at each checkpoint.
//   e2e_expect DIR EDIT_C EDIT_R FAR_C FAR_R [TERRAIN C R]...
// writes DIR/initial.ppm (the first paint), DIR/edited.ppm (after Edit, Water and a press on the
// edit cell), DIR/painted.ppm (each TERRAIN menu item then a press on its cells, Move and a press
// on the edit cell, which turns the unit), DIR/drag.ppm (Target, a press on the unit and a move
// to the far cell) and DIR/released.ppm (after the release). A second run paints the edit cell,
// targets, and then drags the Light Woods brush in one move from cell (3, 3) to (9, 9):
// DIR/dragged.ppm.
//   e2e_expect DIR keys
// writes what the session by keyboard alone shows (keys.sh): DIR/keys-painted.ppm (Edit, Light
// Woods, Up and Space), DIR/keys-moved.ppm (Move, Home, Right, Space twice: the unit turns and
// steps), DIR/keys-target.ppm (Target, Why Hidden, Home, Left and Enter: targeting from the unit,
// then Up and Down, the far end out and back) and DIR/keys-released.ppm (Escape).
#include "dialog.h"
#include "game.h"
#include "header.h"
#include "headless_driver.h"
#include "menu.h"
#include "pixels.h"
#include "window.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::string outputDir;

// A whole decimal number and nothing else.
bool ParseCoordinate(const char* psz, LONG* pl)
{
    const char* pszEnd = psz + std::strlen(psz);
    const auto [ptr, ec] = std::from_chars(psz, pszEnd, *pl);
    return ec == std::errc{} && ptr == pszEnd && ptr != psz;
}

bool WritePpm(const std::string& name)
{
    const std::vector<std::uint32_t> pixels = pm::headless::Snapshot(hwndClient);
    const int width = CLIENT_WIDTH;
    const int height = CLIENT_HEIGHT;
    if (pixels.size() != static_cast<std::size_t>(width) * height) {
        std::fprintf(stderr, "e2e_expect: the client is not 490 x 390\n");
        return false;
    }
    const std::string path = outputDir + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "e2e_expect: cannot write %s\n", path.c_str());
        return false;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    // PPM rows run from the top; the surface's row 0 is the bottom.
    for (int y = height - 1; y >= 0; y--) {
        for (int x = 0; x < width; x++) {
            const std::uint32_t pixel = pixels[PixelIndex(x, y, width)];
            const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                          static_cast<unsigned char>(pixel >> 8),
                                          static_cast<unsigned char>(pixel)};
            std::fwrite(rgb, 1, sizeof rgb, file);
        }
    }
    return std::fclose(file) == 0;
}

void Mouse(bool (*action)(HWND, LONG, LONG), HEXINDEX hi)
{
    action(hwndClient, 23 * hi.c + 14, 13 * hi.r + 12);
}

void Choose(USHORT id)
{
    pm::headless::ChooseMenuItem(hwndFrame, id);
}

// Runs the program through steps, one each time it waits for input, and then closes it,
// discarding its edits when the close asks about them. Returns GameMain's result.
int RunSteps(const std::vector<std::function<void()>>& steps)
{
    std::size_t next = 0;
    pm::headless::SetIdleHandler([&] {
        if (next < steps.size()) {
            steps[next++]();
        } else {
            pm::headless::QueueMessageBoxAnswer(pm::MessageBoxButton::No);
            pm::headless::RequestClose(hwndFrame);
        }
    });
    const int result = GameMain();
    pm::headless::SetIdleHandler(nullptr);
    return result;
}

// The session by keyboard alone; the keys that choose menu items are the menu's own.
int Keys()
{
    bool fWritten = true;
    const auto key = [](pm::Key k) { return [k] { pm::headless::PressKey(hwndClient, k); }; };
    const auto write = [&fWritten](const char* pszName) {
        return [&fWritten, pszName] { fWritten = WritePpm(pszName) && fWritten; };
    };
    const std::vector<std::function<void()>> steps = {
        [] { Choose(IDM_EDIT); },
        [] { Choose(IdmTerrain(3)); },
        key(pm::Key::Up),
        key(pm::Key::Space),
        write("keys-painted.ppm"),
        [] { Choose(IDM_MOVE); },
        key(pm::Key::Home),
        key(pm::Key::Right),
        key(pm::Key::Space),
        key(pm::Key::Space),
        write("keys-moved.ppm"),
        [] { Choose(IDM_TARGET); },
        [] { Choose(IDM_EXPLAIN); },
        key(pm::Key::Home),
        key(pm::Key::Left),
        key(pm::Key::Enter),
        key(pm::Key::Up),
        key(pm::Key::Down),
        write("keys-target.ppm"),
        key(pm::Key::Escape),
        write("keys-released.ppm"),
    };
    const int result = RunSteps(steps);
    return result == 0 && fWritten ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[2], "keys") == 0) {
        outputDir = argv[1];
        return Keys();
    }
    if (argc < 6 || (argc - 6) % 3 != 0) {
        std::fprintf(stderr, "usage: e2e_expect DIR EDIT_C EDIT_R FAR_C FAR_R [TERRAIN C R]...\n"
                             "       e2e_expect DIR keys\n");
        return 2;
    }
    outputDir = argv[1];
    // The cells edited and dragged to, then the cells painted, each as TERRAIN C R.
    std::vector<LONG> aNumber;
    for (int i = 2; i < argc; ++i) {
        LONG l = 0;
        if (!ParseCoordinate(argv[i], &l)) {
            std::fprintf(stderr, "e2e_expect: \"%s\" is not a whole number\n", argv[i]);
            return 2;
        }
        aNumber.push_back(l);
    }
    const HEXINDEX hiEdit{aNumber[0], aNumber[1]};
    const HEXINDEX hiFar{aNumber[2], aNumber[3]};
    struct Paint {
        USHORT terrain;
        HEXINDEX hi;
    };
    std::vector<Paint> paints;
    for (std::size_t i = 4; i + 2 < aNumber.size(); i += 3) {
        paints.push_back(
            {static_cast<USHORT>(aNumber[i]), HEXINDEX{aNumber[i + 1], aNumber[i + 2]}});
    }

    bool fWritten = true;
    const auto choose = Choose;
    std::vector<std::function<void()>> steps = {
        [&] { fWritten = WritePpm("initial.ppm") && fWritten; },
        [&] { choose(IDM_EDIT); },
        [&] { choose(IdmTerrain(2)); },
        [&] { Mouse(pm::headless::Press, hiEdit); },
        [&] { Mouse(pm::headless::Release, hiEdit); },
        [&] { fWritten = WritePpm("edited.ppm") && fWritten; },
    };
    for (const Paint& paint : paints) {
        steps.push_back([&choose, paint] { choose(paint.terrain); });
        steps.push_back([paint] { Mouse(pm::headless::Press, paint.hi); });
        steps.push_back([paint] { Mouse(pm::headless::Release, paint.hi); });
    }
    const std::vector<std::function<void()>> rest = {
        [&] { choose(IDM_MOVE); },
        [&] { Mouse(pm::headless::Press, hiEdit); },
        [&] { Mouse(pm::headless::Release, hiEdit); },
        [&] { fWritten = WritePpm("painted.ppm") && fWritten; },
        [&] { choose(IDM_TARGET); },
        [&] { Mouse(pm::headless::Press, zorv.hi); },
        [&] { Mouse(pm::headless::Move, hiFar); },
        [&] { fWritten = WritePpm("drag.ppm") && fWritten; },
        [&] { Mouse(pm::headless::Release, hiFar); },
        [&] { fWritten = WritePpm("released.ppm") && fWritten; },
    };
    steps.insert(steps.end(), rest.begin(), rest.end());
    const int result = RunSteps(steps);

    // The second run, as the run under a window manager goes.
    pm::headless::Reset();
    fMapEdited = FALSE;
    hwndFrame = hwndClient = hwndMenu = hwndInfoBox = NULLHANDLE;
    MainCommand(IdmTerrain(0));
    MainCommand(IDM_TARGET);
    const std::vector<std::function<void()>> dragged = {
        [&] { choose(IDM_EDIT); },
        [&] { choose(IdmTerrain(2)); },
        [&] { Mouse(pm::headless::Press, hiEdit); },
        [&] { Mouse(pm::headless::Release, hiEdit); },
        [&] { choose(IDM_TARGET); },
        [&] { Mouse(pm::headless::Press, zorv.hi); },
        [&] { Mouse(pm::headless::Move, hiFar); },
        [&] { Mouse(pm::headless::Release, hiFar); },
        [&] { choose(IDM_EDIT); },
        [&] { choose(IdmTerrain(3)); },
        [&] {
            Mouse(pm::headless::Press, HEXINDEX{3, 3});
        },
        [&] {
            Mouse(pm::headless::Move, HEXINDEX{9, 9});
        },
        [&] {
            Mouse(pm::headless::Release, HEXINDEX{9, 9});
        },
        [&] { fWritten = WritePpm("dragged.ppm") && fWritten; },
    };
    const int resultDragged = RunSteps(dragged);
    return result == 0 && resultDragged == 0 && fWritten ? 0 : 1;
}
