// The compiled description: one fixed 2371-byte record (`BddHeader`) whose
// section chain and 53 array descriptors point at the arrays of the printer
// description, each array in a block of its own. The record is persisted in
// printer data and in the cache file, so every offset here is binding.
//
// Also the name tables the compiler maps option names through (bin codes,
// font mapping codes, download codes, standard dither ids), and bounds-checked
// accessors for array elements.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "winplat/types.h"

static_assert(std::endian::native == std::endian::little,
              "the compiled description is stored little-endian and read in place");

inline constexpr uint16_t BddFormatVersion = 37;
// Readers take the landscape paper records of array 2 only above this version.
inline constexpr uint16_t BddLandscapeRecordsVersion = 8;
inline constexpr int BddArrayCount = 53;
inline constexpr size_t BddHeaderSize = 2371;
inline constexpr size_t BddArrayDescriptorSize = 37;
// The part of a descriptor that the printer-data cache stores.
inline constexpr size_t BddStoredDescriptorSize = 20;

inline constexpr uint16_t BddSectionMagic = 0x3C3C;
inline constexpr int16_t BddEndSectionId = 256;
// A section walk ends at a header or data end at or beyond this offset.
inline constexpr size_t BddSectionLimit = 2363;

// Offsets of the section headers in the record.
inline constexpr size_t BddSection0Offset = 154;
inline constexpr size_t BddSection1Offset = 202;
inline constexpr size_t BddSection2Offset = 346;
inline constexpr size_t BddSection3Offset = 2323;
inline constexpr size_t BddEndSectionOffset = 2355;
inline constexpr size_t BddFirstArrayOffset = 362;

#pragma pack(push, 1)

struct BddSectionHeader {
  int16_t Id;          // 0-3, BddEndSectionId for the end of the chain
  int16_t DataOffset;  // from the start of the record
  int16_t DataLength;
  uint16_t Magic;     // BddSectionMagic
  uint32_t Checksum;  // always 0
  uint32_t Reserved;
};
static_assert(sizeof(BddSectionHeader) == 16);
static_assert(offsetof(BddSectionHeader, DataOffset) == 2);
static_assert(offsetof(BddSectionHeader, DataLength) == 4);
static_assert(offsetof(BddSectionHeader, Magic) == 6);
static_assert(offsetof(BddSectionHeader, Checksum) == 8);
static_assert(offsetof(BddSectionHeader, Reserved) == 12);

// A margin or area quadruple in 1/720 inch.
struct BddMargins {
  int32_t Left;
  int32_t Right;
  int32_t Top;
  int32_t Bottom;
};
static_assert(sizeof(BddMargins) == 16);

struct CustomSizeBlock {
  int32_t MinWidth;
  int32_t MinHeight;
  int32_t MaxWidth;
  int32_t MaxHeight;
  int32_t DefaultWidth;
  int32_t DefaultHeight;
  int32_t PaperIndex;  // the paper the custom size keyword created, -1 when none
  int32_t AliasIndex;  // the paper named by CustomPageAlias: (page block only), -1 when none
  BddMargins Margins;
  BddMargins FullBleedMargins;
};
static_assert(sizeof(CustomSizeBlock) == 64);
static_assert(offsetof(CustomSizeBlock, MinWidth) == 0);
static_assert(offsetof(CustomSizeBlock, MinHeight) == 4);
static_assert(offsetof(CustomSizeBlock, MaxWidth) == 8);
static_assert(offsetof(CustomSizeBlock, MaxHeight) == 12);
static_assert(offsetof(CustomSizeBlock, DefaultWidth) == 16);
static_assert(offsetof(CustomSizeBlock, DefaultHeight) == 20);
static_assert(offsetof(CustomSizeBlock, PaperIndex) == 24);
static_assert(offsetof(CustomSizeBlock, AliasIndex) == 28);
static_assert(offsetof(CustomSizeBlock, Margins) == 32);
static_assert(offsetof(CustomSizeBlock, FullBleedMargins) == 48);

// Pending fix-ups of an array (applied after every load).
inline constexpr int32_t BddFixupNone = 0;
inline constexpr int32_t BddFixupPaperIds = 1;
inline constexpr int32_t BddFixupWidenTexts = 2;

struct BddArray {
  int32_t Count;
  int32_t ElementSize;
  int32_t TotalBytes;
  int32_t DefaultIndex;
  int32_t PendingFixup;  // BddFixup*
  uint8_t Reserved;
  HGLOBAL Handle;  // run time: the array's movable block, null when TotalBytes is 0
  void* Data;      // run time: the block's address while locked
};
static_assert(sizeof(BddArray) == BddArrayDescriptorSize);
static_assert(offsetof(BddArray, Count) == 0);
static_assert(offsetof(BddArray, ElementSize) == 4);
static_assert(offsetof(BddArray, TotalBytes) == 8);
static_assert(offsetof(BddArray, DefaultIndex) == 12);
static_assert(offsetof(BddArray, PendingFixup) == 16);
static_assert(offsetof(BddArray, Reserved) == BddStoredDescriptorSize);
static_assert(offsetof(BddArray, Handle) == 21);
static_assert(offsetof(BddArray, Data) == 29);

struct BddHeader {
  uint16_t Version;  // BddFormatVersion
  uint8_t Reserved2[4];
  int32_t PrinterLanguage;  // 1 PCL 5, 4 PCL XL, 8 GDI, 16 PostScript, 0 none
  int32_t LanguageWord;     // language bits | 0x8000 colour | 0x2000 class 2.1 | 0x1000 class 3.0
  uint8_t LanguageId;       // primary language of the texts, 9 English
  int32_t Reserved15;
  int32_t Reserved19;
  int32_t Reserved23;
  CustomSizeBlock CustomPage;
  uint8_t DefaultFontPitch;
  uint32_t Flags;  // BddFlag::*
  int32_t Throughput;
  int32_t NumPrinterFonts;
  int32_t WMarkFontType;
  // Layout options.
  int32_t SubpgBinding;
  int32_t Use270Rot;
  int32_t AutoRotate;
  int32_t LockOrient;
  int32_t UseBestFit;
  int32_t ScaleDownToFit;
  int32_t LayoutOrient;  // 0 document, 1 portrait, 2 landscape
  // One-up binder options.
  int32_t CoverLocation;   // 0 first, 1 last
  int32_t BindingEdge;     // 0 leading, 1 trailing
  int32_t CoverAlignment;  // 0 leading, 1 trailing
  int32_t PrivateDuplex;
  uint16_t FirstArrayOffset;  // BddFirstArrayOffset
  BddSectionHeader Section0;
  uint8_t Section0Data[32];
  BddSectionHeader Section1;
  CustomSizeBlock CustomCover;
  CustomSizeBlock CustomPrint;
  BddSectionHeader Section2;
  BddArray Arrays[BddArrayCount];
  BddSectionHeader Section3;
  HANDLE ParseState;  // run time only while compiling; 0 in every stored image
  uint8_t Reserved2347[8];
  BddSectionHeader EndSection;
};

#pragma pack(pop)

static_assert(sizeof(BddHeader) == BddHeaderSize);
static_assert(offsetof(BddHeader, Version) == 0);
static_assert(offsetof(BddHeader, Reserved2) == 2);
static_assert(offsetof(BddHeader, PrinterLanguage) == 6);
static_assert(offsetof(BddHeader, LanguageWord) == 10);
static_assert(offsetof(BddHeader, LanguageId) == 14);
static_assert(offsetof(BddHeader, Reserved15) == 15);
static_assert(offsetof(BddHeader, Reserved19) == 19);
static_assert(offsetof(BddHeader, Reserved23) == 23);
static_assert(offsetof(BddHeader, CustomPage) == 27);
static_assert(offsetof(BddHeader, DefaultFontPitch) == 91);
static_assert(offsetof(BddHeader, Flags) == 92);
static_assert(offsetof(BddHeader, Throughput) == 96);
static_assert(offsetof(BddHeader, NumPrinterFonts) == 100);
static_assert(offsetof(BddHeader, WMarkFontType) == 104);
static_assert(offsetof(BddHeader, SubpgBinding) == 108);
static_assert(offsetof(BddHeader, LayoutOrient) == 132);
static_assert(offsetof(BddHeader, CoverLocation) == 136);
static_assert(offsetof(BddHeader, CoverAlignment) == 144);
static_assert(offsetof(BddHeader, PrivateDuplex) == 148);
static_assert(offsetof(BddHeader, FirstArrayOffset) == 152);
static_assert(offsetof(BddHeader, Section0) == BddSection0Offset);
static_assert(offsetof(BddHeader, Section0Data) == 170);
static_assert(offsetof(BddHeader, Section1) == BddSection1Offset);
static_assert(offsetof(BddHeader, CustomCover) == 218);
static_assert(offsetof(BddHeader, CustomPrint) == 282);
static_assert(offsetof(BddHeader, Section2) == BddSection2Offset);
static_assert(offsetof(BddHeader, Arrays) == BddFirstArrayOffset);
static_assert(offsetof(BddHeader, Arrays) + 37 * 52 == 2286);
static_assert(offsetof(BddHeader, Section3) == BddSection3Offset);
static_assert(offsetof(BddHeader, ParseState) == 2339);
static_assert(offsetof(BddHeader, Reserved2347) == 2347);
static_assert(offsetof(BddHeader, EndSection) == BddEndSectionOffset);

// The 53 arrays by index.
namespace BddArrayIndex {
enum : int {
  PaperDisplayNames = 0,
  PaperNames = 1,
  PaperRecords = 2,  // PaperRecord: portrait block, then landscape block
  PaperValues = 3,
  PaperIds = 4,  // u16
  SlotDisplayNames = 5,
  SlotNames = 6,
  SlotValues = 7,
  SlotBinCodes = 8,  // u16
  ResolutionDisplayNames = 9,
  ResolutionNames = 10,
  ResolutionValues = 11,
  Resolutions = 12,  // BddResolution
  ProductName = 13,
  FileVersion = 14,
  PluginModule = 15,
  BinDisplayNames = 16,
  BinNames = 17,
  BinValues = 18,
  BinFlags = 19,  // u16: BddBinFlag*
  MediaDisplayNames = 20,
  MediaNames = 21,
  MediaValues = 22,
  PortraitText = 23,
  LandscapeText = 24,
  RendererName = 25,
  FontMappingDisplayNames = 26,
  FontMappingNames = 27,
  FontMappingValues = 28,
  FontMappingCodes = 29,  // u16
  DownloadDisplayNames = 30,
  DownloadNames = 31,
  DownloadCodes = 32,  // u16
  DitherDisplayNames = 33,
  DitherNames = 34,
  DitherIds = 35,          // u16
  ThresholdMatrices = 36,  // ThresholdMatrixRecord
  ThresholdCells = 37,     // bytes; count 1, element size = total
  InsertSheetKey = 38,
  InsertSheetCodes = 39,
  PagePixels = 40,  // PagePixelEntry: portrait block, then landscape block
  EnvironmentNames = 41,
  EnvironmentValues = 42,
  ColorMapNames = 43,
  ColorMapDisplayNames = 44,
  ColorMapValues = 45,
  GrayscaleMarkers = 46,  // u16
  ColorSpaceNames = 47,
  ColorSpaceDisplayNames = 48,
  ColorSpaceValues = 49,
  PrinterDitherDisplayNames = 50,
  PrinterDitherNames = 51,
  PrinterDitherValues = 52,
};
}  // namespace BddArrayIndex

// What an array's elements are, the fix-up mark the compiler leaves on it
// (when it stored anything) and whether its default index is set.
enum class BddElementKind : uint8_t { WideText, NarrowText, Word, Record, Bytes };
struct BddArrayInfo {
  BddElementKind Kind;
  int32_t Fixup;
  bool HasDefault;
};
inline constexpr BddArrayInfo BddArrayTable[BddArrayCount] = {
    {BddElementKind::WideText, 2, true},     // 0
    {BddElementKind::WideText, 2, true},     // 1
    {BddElementKind::Record, 0, true},       // 2
    {BddElementKind::WideText, 2, true},     // 3
    {BddElementKind::Word, 1, false},        // 4
    {BddElementKind::WideText, 2, true},     // 5
    {BddElementKind::WideText, 2, true},     // 6
    {BddElementKind::WideText, 2, true},     // 7
    {BddElementKind::Word, 0, false},        // 8
    {BddElementKind::WideText, 2, true},     // 9
    {BddElementKind::WideText, 2, true},     // 10
    {BddElementKind::WideText, 2, true},     // 11
    {BddElementKind::Record, 0, true},       // 12
    {BddElementKind::NarrowText, 0, false},  // 13
    {BddElementKind::NarrowText, 0, false},  // 14
    {BddElementKind::WideText, 2, false},    // 15
    {BddElementKind::WideText, 2, true},     // 16
    {BddElementKind::WideText, 2, true},     // 17
    {BddElementKind::WideText, 2, true},     // 18
    {BddElementKind::Word, 0, true},         // 19
    {BddElementKind::WideText, 2, true},     // 20
    {BddElementKind::WideText, 2, true},     // 21
    {BddElementKind::WideText, 2, true},     // 22
    {BddElementKind::NarrowText, 0, false},  // 23
    {BddElementKind::NarrowText, 0, false},  // 24
    {BddElementKind::WideText, 2, false},    // 25
    {BddElementKind::WideText, 2, true},     // 26
    {BddElementKind::WideText, 2, true},     // 27
    {BddElementKind::WideText, 2, true},     // 28
    {BddElementKind::Word, 0, true},         // 29
    {BddElementKind::WideText, 2, true},     // 30
    {BddElementKind::WideText, 2, true},     // 31
    {BddElementKind::Word, 0, false},        // 32
    {BddElementKind::WideText, 2, true},     // 33
    {BddElementKind::WideText, 2, true},     // 34
    {BddElementKind::Word, 0, true},         // 35
    {BddElementKind::Record, 0, true},       // 36
    {BddElementKind::Bytes, 0, false},       // 37
    {BddElementKind::NarrowText, 0, false},  // 38
    {BddElementKind::NarrowText, 0, false},  // 39
    {BddElementKind::Record, 0, false},      // 40
    {BddElementKind::WideText, 2, false},    // 41
    {BddElementKind::WideText, 2, false},    // 42
    {BddElementKind::WideText, 2, true},     // 43
    {BddElementKind::WideText, 2, true},     // 44
    {BddElementKind::WideText, 2, true},     // 45
    {BddElementKind::Word, 0, true},         // 46
    {BddElementKind::WideText, 2, true},     // 47
    {BddElementKind::WideText, 2, true},     // 48
    {BddElementKind::WideText, 2, true},     // 49
    {BddElementKind::WideText, 2, true},     // 50
    {BddElementKind::WideText, 2, true},     // 51
    {BddElementKind::WideText, 2, true},     // 52
};

// Header flags (offset 92).
namespace BddFlag {
enum : uint32_t {
  ApplyButtonInApps = 0x1,
  ApplyButtonInPrinters = 0x2,
  HideRomFonts = 0x4,
  PrinterDithering = 0x8,          // Dithering: Printer or Both
  DriverDithering = 0x10,          // Dithering: Driver or Both
  PrinterDitheringDefault = 0x20,  // ... with DefaultDithering: Printer
  DuplexDevice = 0x40,
  Collate = 0x80,
  NonEnglishTexts = 0x100,
  TextClipping = 0x200,
  LandscapeMinus90 = 0x400,
  LockPaperBooklet = 0x800,
  LockPaperZoom = 0x1000,
  LockPaperFittosize = 0x2000,
  LockPaperBindmrgns = 0x4000,
  LockPaperNup = 0x8000,
  ScalingByDriver = 0x10000,
  TranslationByDriver = 0x20000,
  StapleDevice = 0x40000,
  FillTrapsByDriver = 0x80000,
  RasterRotationByDriver = 0x100000,
  StrokeTrapsByDriver = 0x200000,
  TrapsGiven = 0x400000,  // any valid FillTraps:, RasterRotation: or StrokeTraps: line
  RestrictClientSettings = 0x800000,
  FullBleed = 0x1000000,
  Preview = 0x2000000,
  ColorDevice = 0x4000000,
};
}  // namespace BddFlag

#pragma pack(push, 1)

// x, y, width, height in 1/720 inch.
struct BddArea {
  int32_t X;
  int32_t Y;
  int32_t Width;
  int32_t Height;
};
static_assert(sizeof(BddArea) == 16);

// One orientation of a paper (array 2).
struct PaperRecord {
  int32_t Width;
  int32_t Height;
  int32_t Feed;  // 1 long edge first, 0 short edge first or none, -1 other
  BddArea Printable;
  BddArea FullBleed;  // the whole sheet when the description gave none
};
static_assert(sizeof(PaperRecord) == 44);
static_assert(offsetof(PaperRecord, Height) == 4);
static_assert(offsetof(PaperRecord, Feed) == 8);
static_assert(offsetof(PaperRecord, Printable) == 12);
static_assert(offsetof(PaperRecord, FullBleed) == 28);
// Array 2's element size field covers both orientations of a paper.
inline constexpr int32_t BddPaperElementSize = 2 * sizeof(PaperRecord);

// A driver dither's matrix in array 37 (array 36; all zero without one).
struct ThresholdMatrixRecord {
  int32_t Width;   // cells
  int32_t Height;  // cells
  int32_t Reserved;
  int32_t CellOffset;  // first cell in array 37
};
static_assert(sizeof(ThresholdMatrixRecord) == 16);
static_assert(offsetof(ThresholdMatrixRecord, Height) == 4);
static_assert(offsetof(ThresholdMatrixRecord, CellOffset) == 12);

// Array 12.
struct BddResolution {
  int32_t XDpi;
  int32_t YDpi;
};
static_assert(sizeof(BddResolution) == 8);

// Array 40: page size in device pixels of one (paper, resolution, orientation).
struct PagePixelEntry {
  int32_t Width;
  int32_t Height;
};
static_assert(sizeof(PagePixelEntry) == 8);

#pragma pack(pop)

// Output bin flags (array 19).
inline constexpr uint16_t BddBinFlagReverseStacking = 0x1;
inline constexpr uint16_t BddBinFlagStaplesFromBottom = 0x2;

// First code given to names outside the bin table, and to non-standard dithers.
inline constexpr uint16_t BddFirstOtherBinCode = 256;
inline constexpr uint16_t BddFirstCustomDitherId = 257;

// ---- section chain ----

// Writes the five section headers; leaves the sections' data alone.
void LayoutBddBlocks(BddHeader& record);

// Zeroes the data of each section along the chain; stops silently at the
// first header that does not check out. Answers the number of sections whose
// data was cleared (the end section counts).
int ClearBddSections(BddHeader& record);

// ---- name tables (without regard to ASCII case, full length) ----

// The Windows bin number of an input slot name; 0 when the name is not in the
// table (the compiler then numbers it from BddFirstOtherBinCode).
uint16_t BddBinCodeForName(std::string_view name);
uint16_t BddBinCodeForName(std::u16string_view name);
// Font mapping code 0-5; 0 for any other name.
uint16_t BddFontMappingCode(std::string_view name);
// 1 for "Outline", 0 for "Bitmap" and any other name.
uint16_t BddDownloadMethodCode(std::string_view name);
// 0-7 for a standard dither, -1 for any other.
int BddStandardDitherId(std::string_view name);

// ---- array access (bounds-checked; an empty span or null on refusal) ----

// The descriptor of array k, null when k is out of range.
BddArray* BddGetArray(BddHeader& record, int k);
const BddArray* BddGetArray(const BddHeader& record, int k);

// The array's block as bytes (TotalBytes long); empty without a block.
std::span<uint8_t> BddArrayBytes(const BddArray& array);

// Bytes [offset, offset + length) of the array's block, when they lie within
// TotalBytes.
std::span<uint8_t> BddArrayRun(const BddArray& array, uint64_t offset, uint64_t length);

// Element i (ElementSize bytes at ElementSize * i), when i < Count and the
// element lies within TotalBytes.
std::span<uint8_t> BddElement(const BddArray& array, int index);
std::span<uint8_t> BddElement(const BddHeader& record, int k, int index);

// Paper i's record of one orientation: portrait at 44 * i, landscape at
// 44 * (Count + i).
PaperRecord* BddPaperRecord(const BddHeader& record, int paper, bool landscape);

// The page pixel entry of (paper, resolution, orientation): with P papers
// (array 2) and R resolutions (array 12), index i * R + j, landscape after the
// P * R portrait entries. Null when array 40 does not hold P * R entries.
PagePixelEntry* BddPagePixels(const BddHeader& record, int paper, int resolution, bool landscape);

// A u16 element (arrays 4, 8, 19, 29, 32, 35, 46); `fallback` when refused.
uint16_t BddWordAt(const BddHeader& record, int k, int index, uint16_t fallback);
