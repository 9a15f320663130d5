// Tests of the bitmap module: one memory device context and presentation space for every
// picture, the three failure messages with their retry rules, and a building whose picture is
// missing drawn as a plain fill.
#include "bitmap.h"

#include "dialog.h"
#include "hexes.h"
#include "program_print.h"
#include "program_window.h"
#include "terrain.h"
#include "window.h"
#include "zorv.h"

#include "gpifaults.h"
#include "headless_driver.h"
#include "one_warning.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct Calls {
    std::vector<std::string> asz;  // "open", "create", "destroy", "close" in the order made
    HDC hdcCreatedOn = NULLHANDLE; // the device context the presentation space was asked for
    HDC hdcClosed = NULLHANDLE;
    HPS hpsDestroyed = NULLHANDLE;
    std::vector<HPS> ahpsLoad; // the presentation space of each picture load
    bool fFailOpen = false;
    bool fFailCreate = false;
    ULONG idFailLoad = 0;
};

Calls calls;

// Watches the platform's memory device context, presentation space and bitmap calls: the
// program's calls are counted, and may be made to fail, before they run.
bool WatchPictureCalls(pm::gpi::GpiStep step, LHANDLE handle, ULONG id)
{
    switch (step) {
    case pm::gpi::GpiStep::OpenDC:
        calls.asz.push_back("open");
        return !std::exchange(calls.fFailOpen, false);
    case pm::gpi::GpiStep::CreatePS:
        calls.asz.push_back("create");
        calls.hdcCreatedOn = handle;
        return !std::exchange(calls.fFailCreate, false);
    case pm::gpi::GpiStep::DestroyPS:
        calls.asz.push_back("destroy");
        calls.hpsDestroyed = handle;
        return true;
    case pm::gpi::GpiStep::CloseDC:
        calls.asz.push_back("close");
        calls.hdcClosed = handle;
        return true;
    case pm::gpi::GpiStep::LoadBitmap:
        calls.ahpsLoad.push_back(handle);
        return id != calls.idFailLoad;
    }
    return true;
}

} // namespace

namespace {

using pm::headless::MessageBoxesShown;

const ULONG aidCreationOrder[] = {200, 201, 202, 203, 100, 101, 102, 103, 104, 105, 300};

class Pictures : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramWindowSetUp());
        ProgramFreshState();
        BitmapShutdown();
        calls = Calls{};
        pm::gpi::WatchCalls(WatchPictureCalls);
    }
    // Loads every picture again, as the window's creation does.
    void TearDown() override
    {
        pm::gpi::WatchCalls({});
        calls = Calls{};
        TerrainInit();
        ZorvInit();
        hbmHexMask = BitmapLoad(IDB_HEXMASK);
        ProgramFreshState();
    }

    // The one message box shown since the set-up says text, owned by the client.
    static void ExpectOneMessage(const std::string& szText)
    {
        ExpectOneWarning(szText, hwndClient);
    }
};

TEST_F(Pictures, OneMemoryDeviceContextForAllLoads)
{
    std::vector<HBITMAP> ahbm;
    for (ULONG id : aidCreationOrder) {
        ahbm.push_back(BitmapLoad(id));
    }
    EXPECT_EQ(calls.asz, (std::vector<std::string>{"open", "create"}));
    ASSERT_NE(calls.hdcCreatedOn, NULLHANDLE);
    ASSERT_EQ(calls.ahpsLoad.size(), 11u);
    ASSERT_NE(calls.ahpsLoad[0], NULLHANDLE);
    for (std::size_t i = 0; i < ahbm.size(); i++) {
        SCOPED_TRACE(aidCreationOrder[i]);
        EXPECT_NE(ahbm[i], NULLHANDLE);
        EXPECT_EQ(calls.ahpsLoad[i], calls.ahpsLoad[0]);
        for (std::size_t j = 0; j < i; j++) {
            EXPECT_NE(ahbm[i], ahbm[j]);
        }
    }
    EXPECT_TRUE(MessageBoxesShown().empty());

    BitmapShutdown();
    EXPECT_EQ(calls.asz, (std::vector<std::string>{"open", "create", "destroy", "close"}));
    EXPECT_EQ(calls.hpsDestroyed, calls.ahpsLoad[0]);
    EXPECT_EQ(calls.hdcClosed, calls.hdcCreatedOn);
}

TEST_F(Pictures, DeviceContextFailureIsToldAndTriedAgain)
{
    calls.fFailOpen = true;
    EXPECT_EQ(BitmapLoad(200), NULLHANDLE);
    ExpectOneMessage("Cannot open memory DC for bitmap 200");
    EXPECT_EQ(calls.asz, (std::vector<std::string>{"open"}));

    EXPECT_NE(BitmapLoad(201), NULLHANDLE);
    EXPECT_EQ(calls.asz, (std::vector<std::string>{"open", "open", "create"}));
    EXPECT_EQ(MessageBoxesShown().size(), 1u);
}

TEST_F(Pictures, PresentationSpaceFailureIsToldAndNotTriedAgain)
{
    calls.fFailCreate = true;
    EXPECT_EQ(BitmapLoad(202), NULLHANDLE);
    ExpectOneMessage("Cannot create memory presentation space for bitmap 202");

    EXPECT_EQ(BitmapLoad(203), NULLHANDLE);
    EXPECT_EQ(calls.asz, (std::vector<std::string>{"open", "create"}));
    const std::vector<pm::MessageBoxRequest> amb = MessageBoxesShown();
    ASSERT_EQ(amb.size(), 2u);
    EXPECT_EQ(amb[1].text, "Cannot load bitmap 203");

    // The device context that did open is closed at shutdown.
    BitmapShutdown();
    EXPECT_EQ(calls.hdcClosed, calls.hdcCreatedOn);
}

TEST_F(Pictures, UnknownPictureIsTold)
{
    EXPECT_EQ(BitmapLoad(999), NULLHANDLE);
    ExpectOneMessage("Cannot load bitmap 999");
}

// A building whose picture cannot be loaded is told once and drawn as a plain fill in colour
// index 0; the other buildings keep their pictures.
TEST_F(Pictures, BuildingWithoutItsPictureIsAPlainFill)
{
    hbmHexMask = BitmapLoad(IDB_HEXMASK);
    calls.idFailLoad = IDB_LIGHT_BUILDING;
    TerrainInit();
    ExpectOneMessage("Cannot load bitmap 200");
    EXPECT_EQ(ater[7].hbm, NULLHANDLE);
    EXPECT_NE(ater[8].hbm, NULLHANDLE);

    ClientFill(CLR_BLACK);
    amap[10][10].iTerrain = 7;
    amap[12][10].iTerrain = 8;
    HexFillDraw(HEXINDEX{10, 10});
    HexFillDraw(HEXINDEX{12, 10});
    const Pixels snap = ClientSnapshot();
    EXPECT_TRUE(HexagonShowsFill(snap, HEXINDEX{10, 10}, 7));
    EXPECT_TRUE(HexagonShowsPicture(snap, HEXINDEX{12, 10}, IDB_MEDIUM_BUILDING));
}

} // namespace
