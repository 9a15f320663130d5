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

#include "headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Calls {
    std::vector<std::string> asz; // "open", "create", "destroy", "close" in the order made
    HDC hdcOpened = NULLHANDLE;
    HPS hpsCreated = NULLHANDLE;
    HDC hdcClosed = NULLHANDLE;
    HPS hpsDestroyed = NULLHANDLE;
    std::vector<HPS> ahpsLoad; // the presentation space of each picture load
    bool fFailOpen = false;
    bool fFailCreate = false;
    ULONG idFailLoad = 0;
};

Calls calls;

} // namespace

// The suite is linked with the platform's DevOpenDC, GpiCreatePS, GpiDestroyPS, DevCloseDC and
// GpiLoadBitmap wrapped by their mangled names (see CMakeLists.txt): the program's calls come
// here, are counted, and may be made to fail, before they reach the platform.
// NOLINTBEGIN(bugprone-reserved-identifier): the names the linker's --wrap gives.
extern "C" {

HDC __real__Z9DevOpenDCjiPKciP12DEVOPENSTRUCj(HAB, LONG, PCSZ, LONG, PDEVOPENDATA, HDC);
HPS __real__Z11GpiCreatePSjjP5SIZELj(HAB, HDC, PSIZEL, ULONG);
BOOL __real__Z12GpiDestroyPSj(HPS);
HDC __real__Z10DevCloseDCj(HDC);
HBITMAP __real__Z13GpiLoadBitmapjjjii(HPS, HMODULE, ULONG, LONG, LONG);

HDC __wrap__Z9DevOpenDCjiPKciP12DEVOPENSTRUCj(HAB habAnchor, LONG lType, PCSZ pszToken, LONG lCount,
                                              PDEVOPENDATA pdop, HDC hdcComp)
{
    calls.asz.push_back("open");
    if (calls.fFailOpen) {
        calls.fFailOpen = false;
        return NULLHANDLE;
    }
    calls.hdcOpened = __real__Z9DevOpenDCjiPKciP12DEVOPENSTRUCj(habAnchor, lType, pszToken, lCount,
                                                                pdop, hdcComp);
    return calls.hdcOpened;
}

HPS __wrap__Z11GpiCreatePSjjP5SIZELj(HAB habAnchor, HDC hdc, PSIZEL psizl, ULONG fl)
{
    calls.asz.push_back("create");
    if (calls.fFailCreate) {
        calls.fFailCreate = false;
        return NULLHANDLE;
    }
    calls.hpsCreated = __real__Z11GpiCreatePSjjP5SIZELj(habAnchor, hdc, psizl, fl);
    return calls.hpsCreated;
}

BOOL __wrap__Z12GpiDestroyPSj(HPS hps)
{
    calls.asz.push_back("destroy");
    calls.hpsDestroyed = hps;
    return __real__Z12GpiDestroyPSj(hps);
}

HDC __wrap__Z10DevCloseDCj(HDC hdc)
{
    calls.asz.push_back("close");
    calls.hdcClosed = hdc;
    return __real__Z10DevCloseDCj(hdc);
}

HBITMAP __wrap__Z13GpiLoadBitmapjjjii(HPS hps, HMODULE hmod, ULONG id, LONG cx, LONG cy)
{
    calls.ahpsLoad.push_back(hps);
    if (id == calls.idFailLoad) {
        return NULLHANDLE;
    }
    return __real__Z13GpiLoadBitmapjjjii(hps, hmod, id, cx, cy);
}
}
// NOLINTEND(bugprone-reserved-identifier)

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
    }
    // Loads every picture again, as the window's creation does.
    void TearDown() override
    {
        calls = Calls{};
        TerrainInit();
        ZorvInit();
        hbmHexMask = BitmapLoad(IDB_HEXMASK);
        ProgramFreshState();
    }

    // The one message box shown since the set-up says text, owned by the client.
    static void ExpectOneMessage(const std::string& szText)
    {
        const std::vector<pm::headless::MessageBoxRecord> amb = MessageBoxesShown();
        ASSERT_EQ(amb.size(), 1u);
        EXPECT_EQ(amb[0].text, szText);
        EXPECT_EQ(amb[0].owner, hwndClient);
        EXPECT_EQ(amb[0].style, MB_ENTER | MB_ICONEXCLAMATION);
    }
};

TEST_F(Pictures, OneMemoryDeviceContextForAllLoads)
{
    std::vector<HBITMAP> ahbm;
    for (ULONG id : aidCreationOrder) {
        ahbm.push_back(BitmapLoad(id));
    }
    EXPECT_EQ(calls.asz, (std::vector<std::string>{"open", "create"}));
    ASSERT_NE(calls.hpsCreated, NULLHANDLE);
    ASSERT_EQ(calls.ahpsLoad.size(), 11u);
    for (std::size_t i = 0; i < ahbm.size(); i++) {
        SCOPED_TRACE(aidCreationOrder[i]);
        EXPECT_NE(ahbm[i], NULLHANDLE);
        EXPECT_EQ(calls.ahpsLoad[i], calls.hpsCreated);
        for (std::size_t j = 0; j < i; j++) {
            EXPECT_NE(ahbm[i], ahbm[j]);
        }
    }
    EXPECT_TRUE(MessageBoxesShown().empty());

    BitmapShutdown();
    EXPECT_EQ(calls.asz, (std::vector<std::string>{"open", "create", "destroy", "close"}));
    EXPECT_EQ(calls.hpsDestroyed, calls.hpsCreated);
    EXPECT_EQ(calls.hdcClosed, calls.hdcOpened);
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
    const std::vector<pm::headless::MessageBoxRecord> amb = MessageBoxesShown();
    ASSERT_EQ(amb.size(), 2u);
    EXPECT_EQ(amb[1].text, "Cannot load bitmap 203");

    // The device context that did open is closed at shutdown.
    BitmapShutdown();
    EXPECT_EQ(calls.hdcClosed, calls.hdcOpened);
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
