// The device state (PDEV): one zero-filled block per enabled device. The
// whole block is also the payload of the device-state job record, and the
// job processor reads fields of it at fixed offsets, so every field named
// here keeps its offset and width. The byte runs between them are working
// storage of the drawing, text and output code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/render/layout/layout_state.h"
#include "graphics/render/layout/paper_geometry.h"
#include "interface/driver_devmode.h"
#include "winplat/engine.h"

struct HalftoneSet;
struct PdevModuleRecord;
struct DrawingTable;

inline constexpr DWORD kPdevSignature = 0x50434C58;  // "XLCP"
inline constexpr size_t kPdevSize = 5136;
inline constexpr size_t kXLBufferSize = 1024;
inline constexpr size_t kOutputBufferSize = 2048;

// StateFlags bits.
inline constexpr DWORD kDocOpen = 0x1;
inline constexpr DWORD kOutputFailed = 0x2;
inline constexpr DWORD kPageOpen = 0x4;
inline constexpr DWORD kMadeByReset = 0x8;
inline constexpr DWORD kSendingSnapshot = 0x10;

// The last dashed line style sent: the line's attributes and its own copy
// of the style entries.
struct LineStyleRecord {
  DWORD Flags;
  DWORD Join;
  DWORD EndCap;
  DWORD Width;
  DWORD MiterLimit;
  DWORD StyleCount;
  DWORD* Styles;  // owned, StyleCount entries
  DWORD StyleState;
  BYTE Reserved36[4];
};
static_assert(sizeof(LineStyleRecord) == 40);

struct PDEV {
  DWORD Signature;
  BYTE Reserved4[4];
  DriverDevmode* Devmode;  // owned
  HMODULE ModuleHandle;
  HANDLE PrinterHandle;
  BYTE Reserved32[8];
  WCHAR* DescriptionPath;  // owned
  WCHAR* DocumentName;     // owned, or none
  PaperGeometry Paper;
  DWORD PatternCount;
  BYTE Reserved100[4];
  HDEV EngineDevice;
  HSURF Surface;
  HPALETTE Palette;
  BYTE Reserved128[24];
  void* RasterBlock;  // owned by the raster code
  BYTE Reserved160[16];
  HANDLE SoftFontStore;
  void* SoftFontList;
  LONG CurrentSoftFont;  // -1 = none
  LONG CurrentSoftFontPage;
  HGLOBAL GlyphRunBlock;  // owned
  BYTE Reserved208[4];
  DWORD TextState[2];
  BYTE Reserved220[32];
  DWORD ProtocolClass;
  float CharBold;
  float CharShear[2];
  float CharScale[2];
  BYTE Reserved276[12];
  DWORD StateFlags;
  DWORD DocumentPageCount;
  DWORD LayoutPageCount;
  BYTE JobByte300;  // always 0
  BYTE Reserved301[3];
  void* DeviceFontTable;  // owned
  void* TextBlock;        // owned by the text code
  DWORD ResidentFontCount;
  DWORD ExtraFontCount;  // always 0
  DWORD SoftFontsChanged;
  BYTE Reserved332[4];
  WORD OutputFill;
  BYTE Reserved338[10];
  BYTE JobBytes348[2];  // always 0
  SHORT TextCache350;   // -1 after reset
  BYTE TextSelection[20];
  BYTE ImageState[8];  // 372..379
  BYTE FillModeSent;   // 0xFF = none sent yet
  BYTE ClipModeSent;
  BYTE Reserved382[2];
  DWORD ClipId;
  BYTE BrushState;  // 0xFF after reset
  BYTE Reserved389[3];
  HGLOBAL DashArray;     // owned
  void* ImageBlocks[2];  // 400, 408
  DWORD ImageCounter416;
  BYTE Reserved420[8];
  DWORD ImageCounter428;
  WORD ImageCounter432;
  WORD ImageCounter434;
  BYTE FontNameBuffer[76];
  BYTE* GrayTables[3];  // red, green, blue
  BYTE XLFill;
  BYTE Reserved537[3];
  LONG CharAngleSent;
  LineStyleRecord LineStyleCopy;  // 544
  BYTE Reserved584[8];
  LONG PaletteColors[2];    // -1 = none
  BYTE ColorSpaceCache[5];  // 100 = none sent yet
  BYTE BrushSourceKind;
  BYTE PenSourceKind;
  BYTE Reserved607;
  DWORD BrushColor;
  DWORD PenColor;
  BYTE JobByte616;
  BYTE PageFlags;
  BYTE Reserved618[6];
  BYTE* XLBuffer;  // owned, kXLBufferSize bytes
  BYTE Reserved632;
  BYTE Byte633;
  BYTE Reserved634[2];
  DWORD StateValid;
  BYTE Reserved640[4];
  LONG JobValues644[3];  // -1 after reset
  LONG BrushColorSet;    // -1 after reset
  LONG PenWidth;
  SHORT JobValue664;
  BYTE Reserved666[2];
  LONG DashMode;
  BYTE LastROP3;
  BYTE SourceTransparencySent;
  BYTE PaintTransparencySent;
  BYTE Reserved675Byte;  // 0xFF at every reset
  BYTE DotStepX;
  BYTE DotStepY;
  BYTE Reserved678[18];
  BYTE RasterRows[40];  // 696..735
  BYTE LineCap;
  BYTE LineJoin;
  BYTE MiterLimit;
  BYTE Reserved739[5];
  BYTE SoftFontName[74];  // 744..817
  BYTE ObjectType;        // 0xFF after reset
  BYTE Reserved819[5];
  BYTE CharMapIndex[48];  // owned by the text code
  WORD LastPatternId;
  WORD NextPatternId;
  BYTE Reserved876[4];
  LayoutState Layout;
  BYTE PageCache[1096];  // 1744, zeroed at every page start
  BYTE Reserved2840[8];
  BYTE ConverterCache[96];  // 2848..2943
  HalftoneSet* Halftones;
  void* BlitDescriptor;  // owned
  void* ConverterTable;
  DWORD SignatureEnd;
  BYTE Reserved2972[28];
  HANDLE SpoolJob;
  PdevModuleRecord* ModuleList;
  DWORD ModuleCount;
  BYTE Reserved3020[4];
  PdevModuleRecord* ExtraModuleList;
  DWORD ExtraModuleCount;
  BYTE Reserved3036[4];
  DrawingTable* Drawing;
  DWORD ObjectColorFlags[10];
  BYTE OutputBuffer[kOutputBufferSize];
};
static_assert(sizeof(PDEV) == kPdevSize);
static_assert(offsetof(PDEV, Devmode) == 8);
static_assert(offsetof(PDEV, ModuleHandle) == 16);
static_assert(offsetof(PDEV, PrinterHandle) == 24);
static_assert(offsetof(PDEV, DescriptionPath) == 40);
static_assert(offsetof(PDEV, DocumentName) == 48);
static_assert(offsetof(PDEV, Paper) == 56);
static_assert(offsetof(PDEV, PatternCount) == 96);
static_assert(offsetof(PDEV, EngineDevice) == 104);
static_assert(offsetof(PDEV, Surface) == 112);
static_assert(offsetof(PDEV, Palette) == 120);
static_assert(offsetof(PDEV, RasterBlock) == 152);
static_assert(offsetof(PDEV, SoftFontStore) == 176);
static_assert(offsetof(PDEV, SoftFontList) == 184);
static_assert(offsetof(PDEV, CurrentSoftFont) == 192);
static_assert(offsetof(PDEV, CurrentSoftFontPage) == 196);
static_assert(offsetof(PDEV, GlyphRunBlock) == 200);
static_assert(offsetof(PDEV, TextState) == 212);
static_assert(offsetof(PDEV, ProtocolClass) == 252);
static_assert(offsetof(PDEV, CharBold) == 256);
static_assert(offsetof(PDEV, CharShear) == 260);
static_assert(offsetof(PDEV, CharScale) == 268);
static_assert(offsetof(PDEV, StateFlags) == 288);
static_assert(offsetof(PDEV, DocumentPageCount) == 292);
static_assert(offsetof(PDEV, LayoutPageCount) == 296);
static_assert(offsetof(PDEV, JobByte300) == 300);
static_assert(offsetof(PDEV, DeviceFontTable) == 304);
static_assert(offsetof(PDEV, TextBlock) == 312);
static_assert(offsetof(PDEV, ResidentFontCount) == 320);
static_assert(offsetof(PDEV, ExtraFontCount) == 324);
static_assert(offsetof(PDEV, SoftFontsChanged) == 328);
static_assert(offsetof(PDEV, OutputFill) == 336);
static_assert(offsetof(PDEV, JobBytes348) == 348);
static_assert(offsetof(PDEV, TextCache350) == 350);
static_assert(offsetof(PDEV, TextSelection) == 352);
static_assert(offsetof(PDEV, ImageState) == 372);
static_assert(offsetof(PDEV, FillModeSent) == 380);
static_assert(offsetof(PDEV, ClipModeSent) == 381);
static_assert(offsetof(PDEV, ClipId) == 384);
static_assert(offsetof(PDEV, BrushState) == 388);
static_assert(offsetof(PDEV, DashArray) == 392);
static_assert(offsetof(PDEV, ImageBlocks) == 400);
static_assert(offsetof(PDEV, ImageCounter416) == 416);
static_assert(offsetof(PDEV, ImageCounter428) == 428);
static_assert(offsetof(PDEV, ImageCounter432) == 432);
static_assert(offsetof(PDEV, ImageCounter434) == 434);
static_assert(offsetof(PDEV, FontNameBuffer) == 436);
static_assert(offsetof(PDEV, GrayTables) == 512);
static_assert(offsetof(PDEV, XLFill) == 536);
static_assert(offsetof(PDEV, CharAngleSent) == 540);
static_assert(offsetof(PDEV, LineStyleCopy) == 544);
static_assert(offsetof(PDEV, PaletteColors) == 592);
static_assert(offsetof(PDEV, ColorSpaceCache) == 600);
static_assert(offsetof(PDEV, BrushSourceKind) == 605);
static_assert(offsetof(PDEV, PenSourceKind) == 606);
static_assert(offsetof(PDEV, BrushColor) == 608);
static_assert(offsetof(PDEV, PenColor) == 612);
static_assert(offsetof(PDEV, JobByte616) == 616);
static_assert(offsetof(PDEV, PageFlags) == 617);
static_assert(offsetof(PDEV, XLBuffer) == 624);
static_assert(offsetof(PDEV, Byte633) == 633);
static_assert(offsetof(PDEV, StateValid) == 636);
static_assert(offsetof(PDEV, JobValues644) == 644);
static_assert(offsetof(PDEV, BrushColorSet) == 656);
static_assert(offsetof(PDEV, PenWidth) == 660);
static_assert(offsetof(PDEV, JobValue664) == 664);
static_assert(offsetof(PDEV, DashMode) == 668);
static_assert(offsetof(PDEV, LastROP3) == 672);
static_assert(offsetof(PDEV, SourceTransparencySent) == 673);
static_assert(offsetof(PDEV, PaintTransparencySent) == 674);
static_assert(offsetof(PDEV, Reserved675Byte) == 675);
static_assert(offsetof(PDEV, DotStepX) == 676);
static_assert(offsetof(PDEV, DotStepY) == 677);
static_assert(offsetof(PDEV, RasterRows) == 696);
static_assert(offsetof(PDEV, LineCap) == 736);
static_assert(offsetof(PDEV, LineJoin) == 737);
static_assert(offsetof(PDEV, MiterLimit) == 738);
static_assert(offsetof(PDEV, SoftFontName) == 744);
static_assert(offsetof(PDEV, ObjectType) == 818);
static_assert(offsetof(PDEV, CharMapIndex) == 824);
static_assert(offsetof(PDEV, LastPatternId) == 872);
static_assert(offsetof(PDEV, NextPatternId) == 874);
static_assert(offsetof(PDEV, Layout) == 880);
static_assert(offsetof(PDEV, PageCache) == 1744);
static_assert(offsetof(PDEV, ConverterCache) == 2848);
static_assert(offsetof(PDEV, Halftones) == 2944);
static_assert(offsetof(PDEV, BlitDescriptor) == 2952);
static_assert(offsetof(PDEV, ConverterTable) == 2960);
static_assert(offsetof(PDEV, SignatureEnd) == 2968);
static_assert(offsetof(PDEV, SpoolJob) == 3000);
static_assert(offsetof(PDEV, ModuleList) == 3008);
static_assert(offsetof(PDEV, ModuleCount) == 3016);
static_assert(offsetof(PDEV, ExtraModuleList) == 3024);
static_assert(offsetof(PDEV, ExtraModuleCount) == 3032);
static_assert(offsetof(PDEV, Drawing) == 3040);
static_assert(offsetof(PDEV, ObjectColorFlags) == 3048);
static_assert(offsetof(PDEV, OutputBuffer) == 3088);

// PageFlags bits.
inline constexpr BYTE kPageStarted = 0x01;
inline constexpr BYTE kDocumentHadPage = 0x02;
inline constexpr BYTE kPageHasMarks = 0x04;
inline constexpr BYTE kSheetFramesDrawn = 0x08;
inline constexpr BYTE kFramePageStartPending = 0x10;

// True when the pointer is set and both signatures hold.
bool IsValidPDEV(const PDEV* pdev);
// The device of a surface's object, or null when it is not a valid one.
PDEV* PdevOfSurface(const SURFOBJ* surface);
