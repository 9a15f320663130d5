// Base types of the platform layer: fixed-width integers, opaque handles, points and
// rectangles, message parameters. Every program module and every platform source includes this.
// Everything here is inline and implemented nowhere else; the calls are in pmwin.h, pmgpi.h,
// pmdos.h, pmres.h and pmfiledlg.h.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using BYTE = std::uint8_t;
using CHAR = char;
using APIRET = ULONG;
using PVOID = void*;
using PSZ = char*;
using PCSZ = const char*;
using PLONG = LONG*;
using PULONG = ULONG*;
using PBOOL = BOOL*;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

// Handles are opaque 32-bit values; 0 means none.
using LHANDLE = ULONG;
using HAB = LHANDLE;
using HMQ = LHANDLE;
using HWND = LHANDLE;
using HPS = LHANDLE;
using HDC = LHANDLE;
using HBITMAP = LHANDLE;
using HPOINTER = LHANDLE;
using HFILE = LHANDLE;
using HMODULE = LHANDLE;
using HEV = LHANDLE;
using TID = LHANDLE;
using PHWND = HWND*;
using PHFILE = HFILE*;
using PTID = TID*;
using PHEV = HEV*;

inline constexpr LHANDLE NULLHANDLE = 0;
inline constexpr HWND HWND_DESKTOP = 1;

// Points and rectangles: pixels, origin at the lower left, y growing upwards.
struct POINTL {
    LONG x;
    LONG y;
};
using PPOINTL = POINTL*;

struct RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
};
using PRECTL = RECTL*;

struct SIZEL {
    LONG cx;
    LONG cy;
};
using PSIZEL = SIZEL*;

constexpr bool operator==(const POINTL& a, const POINTL& b)
{
    return a.x == b.x && a.y == b.y;
}
constexpr bool operator==(const RECTL& a, const RECTL& b)
{
    return a.xLeft == b.xLeft && a.yBottom == b.yBottom && a.xRight == b.xRight && a.yTop == b.yTop;
}

// Message parameters and results are pointer-sized words; 16-bit halves are packed low first.
using MPARAM = std::uintptr_t;
using MRESULT = std::uintptr_t;

inline constexpr MPARAM MPVOID = 0;

constexpr MPARAM MPFROMLONG(ULONG l)
{
    return static_cast<MPARAM>(l);
}
constexpr MPARAM MPFROMSHORT(USHORT s)
{
    return static_cast<MPARAM>(s);
}
constexpr MPARAM MPFROM2SHORT(USHORT low, USHORT high)
{
    return static_cast<MPARAM>(static_cast<ULONG>(low) | (static_cast<ULONG>(high) << 16));
}
constexpr USHORT SHORT1FROMMP(MPARAM mp)
{
    return static_cast<USHORT>(mp & 0xFFFFu);
}
constexpr USHORT SHORT2FROMMP(MPARAM mp)
{
    return static_cast<USHORT>((mp >> 16) & 0xFFFFu);
}
constexpr ULONG LONGFROMMP(MPARAM mp)
{
    return static_cast<ULONG>(mp);
}
inline MPARAM MPFROMP(const void* pv)
{
    return reinterpret_cast<MPARAM>(pv);
}
// A parameter that carries a pointer was made from one, so the cast gives it back unchanged.
inline const void* PVOIDFROMMP(MPARAM mp)
{
    return reinterpret_cast<const void*>(mp); // NOLINT(performance-no-int-to-ptr)
}
constexpr MRESULT MRFROMLONG(ULONG l)
{
    return static_cast<MRESULT>(l);
}
constexpr ULONG LONGFROMMR(MRESULT mr)
{
    return static_cast<ULONG>(mr);
}

using PFNWP = MRESULT (*)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// One queued message, as WinGetMsg fills it.
struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
};
using PQMSG = QMSG*;
