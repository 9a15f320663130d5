// A blit with ROP_SRCAND waits for the next call, which may do it together with its own blit of
// a picture over the same place: whatever comes next, the pixels, and the pixels the damage
// reports cover, must be those of the calls made one by one.
#include "gpi_internal.h"
#include "headless.h"
#include "surface.h"
#include "winstate.h"

#include "pm/pmdos.h"
#include "pm/pmgpi.h"
#include "pm/pmres.h"
#include "pm/pmwin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Plays lists of drawing calls twice on the same noise, once left alone and once with a pixel read
// after each step, and compares the final pixels and the damage rectangles. Cases supplies the
// lists, and RunSteps builds the spaces and bitmaps, plays the steps and tears everything down
// before it reads the surface. The HeldBlit tests use HeldMask instead, which keeps a single mask
// waiting while a test reads a pixel or waits for a message. The resource module defined here has
// a null table and a zero count, as these tests load no resources.
const RESOURCEMODULE& ProgramResources()
{
    static const RESOURCEMODULE module{nullptr, 0};
    return module;
}

namespace {

// Leaves room for 6 x 5 blits at kHere and kThere, while one at (-3, 27) crosses two edges: only
// columns 0 to 2 and rows 27 to 29 of it are visible.
constexpr int kWidth = 40;
constexpr int kHeight = 30;

// The spaces and bitmaps a case draws with: a 6 x 5 mask and picture, and a picture of another
// size.
struct Context {
    // The target of the blits; memory below is the space their source bitmap is selected into.
    HPS hps = NULLHANDLE;
    HPS memory = NULLHANDLE;
    HBITMAP mask = NULLHANDLE;
    HBITMAP picture = NULLHANDLE;
    HBITMAP wide = NULLHANDLE;
};
using Step = std::function<void(Context&)>;

// Selects hbm just before the blit, so a picture that follows a mask takes the mask's place in the
// memory space while the mask may still be waiting.
LONG Blit(Context& ctx, HBITMAP hbm, POINTL corner, LONG rop)
{
    GpiSetBitmap(ctx.memory, hbm);
    // Target corner, opposite corner (exclusive) and source corner: a corner of (4, 3) covers
    // columns 4 to 9 and rows 3 to 7. The size is 6 x 5 for the wide bitmap too, so its seventh
    // column is not used.
    POINTL points[3] = {corner, {corner.x + 6, corner.y + 5}, {0, 0}};
    return GpiBitBlt(ctx.hps, ctx.memory, 3, points, rop, BBO_OR);
}

// The corner is captured by value because the step runs long after this call has returned.
Step Mask(POINTL corner)
{
    return [corner](Context& ctx) { EXPECT_EQ(Blit(ctx, ctx.mask, corner, ROP_SRCAND), GPI_OK); };
}
Step Picture(POINTL corner)
{
    return
        [corner](Context& ctx) { EXPECT_EQ(Blit(ctx, ctx.picture, corner, ROP_SRCPAINT), GPI_OK); };
}

std::vector<std::uint32_t> Pixels(int width, int height, std::uint32_t seed)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The products wrap in unsigned arithmetic and the mask is applied last, keeping 24 bits.
        // With seed 1, index 0 gives 0x019919 and index 1 gives 0x707570, so both runs of a case
        // start from identical noise.
        pixels[i] = (static_cast<std::uint32_t>(i) * 7919 + seed) * 104729 & 0xFFFFFF;
    }
    return pixels;
}

struct Outcome {
    std::vector<std::uint32_t> pixels;
    std::vector<bool> damaged; // per pixel: covered by a damage report
};

// Runs the steps on a fresh surface of noise; with oneByOne, a read of a pixel after each step
// finishes anything held, so that every call is drawn on its own.
Outcome RunSteps(const std::vector<Step>& steps, bool oneByOne)
{
    auto surface = std::make_shared<pm::Surface>(kWidth, kHeight);
    Outcome outcome;
    outcome.damaged.assign(std::size_t{kWidth} * kHeight, false);
    {
        const std::vector<std::uint32_t> noise = Pixels(kWidth, kHeight, 1);
        const pm::HandleTable::Guard lock = pm::Handles().Lock();
        std::copy(noise.begin(), noise.end(), surface->Row(0));
    }
    surface->SetDamageListener([&outcome](const pm::HandleTable::Guard&, const RECTL& rcl) {
        for (LONG y = rcl.yBottom; y < rcl.yTop; ++y) {
            for (LONG x = rcl.xLeft; x < rcl.xRight; ++x) {
                outcome
                    .damaged[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] =
                    true;
            }
        }
    });
    Context ctx;
    ctx.hps = pm::CreateWindowPS(surface);
    const HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    SIZEL size{0, 0};
    ctx.memory = GpiCreatePS(0, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    const std::vector<std::uint32_t> mask = Pixels(6, 5, 2);
    const std::vector<std::uint32_t> picture = Pixels(6, 5, 3);
    const std::vector<std::uint32_t> wide = Pixels(7, 5, 4);
    ctx.mask = pm::CreateBitmap(6, 5, mask.data());
    ctx.picture = pm::CreateBitmap(6, 5, picture.data());
    ctx.wide = pm::CreateBitmap(7, 5, wide.data());
    for (const Step& step : steps) {
        step(ctx);
        if (oneByOne) {
            surface->PixelAt(0, 0);
        }
    }
    pm::DestroyWindowPS(ctx.hps);
    GpiSetBitmap(ctx.memory, NULLHANDLE);
    for (HBITMAP hbm : {ctx.mask, ctx.picture, ctx.wide}) {
        GpiDeleteBitmap(hbm);
    }
    GpiDestroyPS(ctx.memory);
    DevCloseDC(hdc);
    const pm::HandleTable::Guard lock = pm::Handles().Lock();
    for (int y = 0; y < kHeight; ++y) {
        outcome.pixels.insert(outcome.pixels.end(), surface->Row(y), surface->Row(y) + kWidth);
    }
    return outcome;
}

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// Found by GoogleTest through the argument's namespace; a failing case is then shown by its name
// instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const POINTL kHere{4, 3};
const POINTL kThere{20, 10};

// Every case starts with a mask; what follows varies the place, size, raster operation, thread or
// lifetime of the objects.
std::vector<Case> Cases()
{
    return {
        {"picture over the mask", {Mask(kHere), Picture(kHere)}},
        {"picture elsewhere", {Mask(kHere), Picture(kThere)}},
        {"picture overlapping the mask", {Mask(kHere), Picture(POINTL{6, 4})}},
        {"picture clipped at the edge", {Mask(POINTL{-3, 27}), Picture(POINTL{-3, 27})}},
        {"picture of another size",
         {Mask(kHere),
          [](Context& ctx) { EXPECT_EQ(Blit(ctx, ctx.wide, kHere, ROP_SRCPAINT), GPI_OK); }}},
        {"a copy over the mask",
         {Mask(kHere),
          [](Context& ctx) { EXPECT_EQ(Blit(ctx, ctx.picture, kHere, ROP_SRCCOPY), GPI_OK); }}},
        {"a line across, then the picture",
         {Mask(kHere),
          [](Context& ctx) {
              // The line crosses the mask's rows 3 to 7 at y = 5. A mask drawn after it would
              // darken the red pixels, so the order shows in the result.
              POINTL from{0, 5};
              POINTL to{30, 5};
              GpiSetColor(ctx.hps, CLR_RED);
              GpiMove(ctx.hps, &from);
              GpiLine(ctx.hps, &to);
          },
          Picture(kHere)}},
        {"two masks, then two pictures",
         {Mask(kHere), Mask(kThere), Picture(kHere), Picture(kThere)}},
        {"the picture from another thread",
         {Mask(kHere), [](Context& ctx) { std::thread([&ctx] { Picture(kHere)(ctx); }).join(); }}},
        {"the mask deleted before the picture",
         {Mask(kHere),
          [](Context& ctx) {
              // Selecting the picture releases the mask, so that the deletion can succeed although
              // the mask's blit may still be waiting.
              GpiSetBitmap(ctx.memory, ctx.picture);
              EXPECT_EQ(GpiDeleteBitmap(ctx.mask), TRUE);
              // Keeps the cleanup in RunSteps from deleting the same handle twice.
              ctx.mask = NULLHANDLE;
          },
          Picture(kHere)}},
        {"a refused blit, then the picture",
         {Mask(kHere),
          [](Context& ctx) {
              POINTL points[3] = {{0, 0}, {1, 1}, {0, 0}};
              // A window space as its own source is expected to be refused, and the failed call
              // must not lose the mask before it.
              EXPECT_EQ(GpiBitBlt(ctx.hps, ctx.hps, 3, points, ROP_SRCCOPY, BBO_OR), GPI_ERROR);
          },
          Picture(kHere)}},
        {"the space ended after the mask", {Mask(kHere)}},
    };
}

class BlitPairTest : public testing::TestWithParam<Case> {};

TEST_P(BlitPairTest, GivesThePixelsAndDamageOfTheCallsOneByOne)
{
    const Outcome together = RunSteps(GetParam().steps, false);
    const Outcome alone = RunSteps(GetParam().steps, true);
    EXPECT_EQ(together.pixels, alone.pixels);
    EXPECT_EQ(together.damaged, alone.damaged);
    EXPECT_NE(std::count(alone.damaged.begin(), alone.damaged.end(), true), 0);
}

INSTANTIATE_TEST_SUITE_P(Followers, BlitPairTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& test) {
                             // Test names may hold only letters, digits and underscores, and must
                             // stay distinct after the change: "a line across, then the picture"
                             // becomes "a_line_across__then_the_picture".
                             std::string name;
                             for (const char* p = test.param.name; *p != '\0'; p++) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// A black 1 x 1 mask, to be blitted with ROP_SRCAND onto pixel (4, 3) of the surface, which then
// holds it back for the blit that may follow; the spaces, context and bitmap go with it.
class HeldMask {
  public:
    explicit HeldMask(std::shared_ptr<pm::Surface> surface)
    {
        ctx_.hps = pm::CreateWindowPS(std::move(surface));
        SIZEL size{0, 0};
        ctx_.memory = GpiCreatePS(0, hdc_, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
        const std::uint32_t black = 0;
        ctx_.mask = pm::CreateBitmap(1, 1, &black);
        GpiSetBitmap(ctx_.memory, ctx_.mask);
    }
    HeldMask(const HeldMask&) = delete;
    HeldMask& operator=(const HeldMask&) = delete;
    ~HeldMask()
    {
        pm::DestroyWindowPS(ctx_.hps);
        GpiSetBitmap(ctx_.memory, NULLHANDLE);
        GpiDeleteBitmap(ctx_.mask);
        GpiDestroyPS(ctx_.memory);
        DevCloseDC(hdc_);
    }

    // The blit; any thread.
    LONG Blit()
    {
        POINTL points[3] = {{4, 3}, {5, 4}, {0, 0}};
        return GpiBitBlt(ctx_.hps, ctx_.memory, 3, points, ROP_SRCAND, BBO_OR);
    }

  private:
    HDC hdc_ = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    Context ctx_;
};

// An 8 x 8 surface, white at (4, 3).
std::shared_ptr<pm::Surface> WhiteAtTheMask()
{
    auto surface = std::make_shared<pm::Surface>(8, 8);
    const pm::HandleTable::Guard lock = pm::Handles().Lock();
    surface->Row(3)[4] = 0xFFFFFF;
    return surface;
}

// What the pixel under the mask is, read under the table's lock alone.
std::uint32_t UnderTheMask(pm::Surface& surface)
{
    const pm::HandleTable::Guard lock = pm::Handles().Lock();
    return surface.Row(3)[4];
}

// A mask held back is drawn before a pixel is read, and before any other drawing, from whichever
// thread.
TEST(HeldBlit, IsDrawnBeforeAPixelIsReadOrAnotherCallDraws)
{
    using Surface = std::shared_ptr<pm::Surface>;
    const std::vector<std::function<void(const Surface&)>> followers = {
        [](const Surface& surface) { EXPECT_EQ(surface->PixelAt(4, 3), 0u); },
        [](const Surface& surface) {
            std::thread([&surface] { EXPECT_EQ(surface->PixelAt(4, 3), 0u); }).join();
        },
        [](const Surface& surface) {
            std::thread([&surface] {
                const HPS hps = pm::CreateWindowPS(surface);
                RECTL rcl{0, 0, 1, 1};
                EXPECT_EQ(WinFillRect(hps, &rcl, CLR_RED), TRUE);
                pm::DestroyWindowPS(hps);
            }).join();
        },
    };
    for (std::size_t i = 0; i < followers.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "follower " << i);
        auto surface = WhiteAtTheMask();
        HeldMask held(surface);
        ASSERT_EQ(held.Blit(), GPI_OK);
        followers[i](surface);
        EXPECT_EQ(UnderTheMask(*surface), 0u);
    }
}

// Taking the table's lock only locks: the mask held back stays undrawn, its damage unreported.
TEST(HeldBlit, IsNotDrawnByTheLock)
{
    auto surface = WhiteAtTheMask();
    std::size_t reports = 0;
    surface->SetDamageListener(
        [&reports](const pm::HandleTable::Guard&, const RECTL&) { ++reports; });
    HeldMask held(surface);
    ASSERT_EQ(held.Blit(), GPI_OK);
    std::thread([&surface] { EXPECT_EQ(UnderTheMask(*surface), 0xFFFFFFu); }).join();
    EXPECT_EQ(reports, 0u);
    EXPECT_EQ(surface->PixelAt(4, 3), 0u);
    EXPECT_EQ(reports, 1u);
}

// A drawing thread whose last call is a masking blit and which then sleeps, waits or ends puts
// the mask on the surface, and reports its damage, before it stops: no other call comes to draw
// it. Each case is the thread's way of stopping.
struct StopCase {
    const char* name;
    void (*stop)(HEV hevGo);
};

struct DrawingThread {
    HeldMask* held = nullptr;
    HEV hevGo = NULLHANDLE;
    void (*stop)(HEV hevGo) = nullptr;
    LONG blitted = GPI_ERROR;
};

// The case running: a thread's parameter is too narrow for a pointer.
DrawingThread* drawing = nullptr;

void DrawThenStop(ULONG)
{
    DrawingThread* const thread = drawing;
    thread->blitted = thread->held->Blit();
    thread->stop(thread->hevGo);
}

TEST(HeldBlit, IsDrawnWhenItsThreadSleepsWaitsOrEnds)
{
    const StopCase cases[] = {
        {"sleeps", [](HEV) { DosSleep(1); }},
        {"waits on a semaphore", [](HEV hevGo) { DosWaitEventSem(hevGo, SEM_INDEFINITE_WAIT); }},
        {"ends", [](HEV) {}},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto surface = WhiteAtTheMask();
        std::mutex mutex;
        std::condition_variable damaged;
        std::vector<RECTL> damage;
        surface->SetDamageListener([&](const pm::HandleTable::Guard&, const RECTL& rcl) {
            const std::lock_guard lock(mutex);
            damage.push_back(rcl);
            damaged.notify_all();
        });
        HeldMask held(surface);
        DrawingThread thread{&held, NULLHANDLE, c.stop};
        ASSERT_EQ(DosCreateEventSem(nullptr, &thread.hevGo, 0, FALSE), NO_ERROR);
        drawing = &thread;
        TID tid = 0;
        ASSERT_EQ(DosCreateThread(&tid, DrawThenStop, 0, CREATE_READY | STACK_SPARSE, 0), NO_ERROR);
        {
            // Nothing here touches the table until the damage has come: only the drawing thread
            // can have drawn the mask.
            std::unique_lock lock(mutex);
            EXPECT_TRUE(damaged.wait_for(lock, std::chrono::seconds(20), [&damage] {
                return !damage.empty();
            })) << "the mask was not drawn before its thread stopped";
        }
        EXPECT_EQ(UnderTheMask(*surface), 0u);
        DosPostEventSem(thread.hevGo);
        EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
        EXPECT_EQ(thread.blitted, GPI_OK);
        const std::lock_guard lock(mutex);
        EXPECT_EQ(damage.size(), 1u);
        DosCloseEventSem(thread.hevGo);
        surface->SetDamageListener(nullptr);
    }
}

// A mask held back is drawn, and its damage reported, before the thread waits for messages.
class IdleRecorder : public pm::headless::Listener {
  public:
    explicit IdleRecorder(const std::vector<RECTL>& damage) : damage_(damage) {}

    void Idle() override
    {
        seen = damage_.size();
        pm::win::PostToQueue(NULLHANDLE, WM_QUIT, MPVOID, MPVOID);
    }
    void WindowCreated(HWND) override {}
    void WindowDestroyed(HWND) override {}
    void MenuItemChanged(HWND, USHORT) override {}
    void SurfaceDamaged(HWND, const RECTL&) override {}
    pm::MessageBoxButton AnswerMessageBox(const pm::MessageBoxRequest&) override
    {
        return pm::MessageBoxButton{};
    }
    pm::FileDialogResult AnswerFileDialog(const pm::FileDialogRequest&) override
    {
        return pm::FileDialogResult{};
    }
    std::vector<std::uint8_t> EncodePicture(const std::vector<std::uint32_t>&, LONG, LONG) override
    {
        return {};
    }

    // Stays 0 if Idle is never called, which fails the test as well.
    std::size_t seen = 0;

  private:
    const std::vector<RECTL>& damage_;
};

TEST(HeldBlit, IsDrawnBeforeTheThreadWaitsForMessages)
{
    std::vector<RECTL> damage;
    IdleRecorder recorder(damage);
    pm::headless::SetListener(&recorder);
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    auto surface = std::make_shared<pm::Surface>(8, 8);
    surface->SetDamageListener(
        [&damage](const pm::HandleTable::Guard&, const RECTL& rcl) { damage.push_back(rcl); });
    {
        HeldMask held(surface);
        ASSERT_EQ(held.Blit(), GPI_OK);
        QMSG qmsg{};
        EXPECT_EQ(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0), FALSE);
        EXPECT_EQ(recorder.seen, 1u) << "the mask's damage was not reported before the wait";
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    pm::headless::SetListener(nullptr);
}

} // namespace
