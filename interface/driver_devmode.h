// The driver's settings record: the public device mode followed by the
// driver's private part (a hashed header and five checksummed blocks) and the
// plug-in's data. The record is stored by the spooler, passed by applications
// and copied between the modules as bytes, so every offset is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winplat/types.h"

// Lays the settings record out as one packed image of 744 bytes and pins that layout at compile
// time. The 220 public bytes come first, the private header fills 220 to 299, and the blocks start
// at 300, 512, 568 and 604, with the end header at 728. Plug-in data begins right behind, at 744.
// List positions into the model's description sit in block 0 beside the public fields they mirror,
// so code that changes one side has to change the other. After a change the checksums and the
// header hash have to be brought up to date before the record is passed on.
struct OemPluginRecord;
struct FontSubstTable;

#pragma pack(push, 1)

// One header in front of each private block.
struct DevmodeBlockHeader {
  WORD Type;        // 0-3, DevmodeEndBlockType for the end block
  WORD DataOffset;  // from the start of the record
  // In the end block this repeats PluginDataSize in 16 bits; FillDefaultDevmode keeps it in range
  // by refusing a record whose private part exceeds 0xFFFF bytes.
  WORD DataLength;
  WORD Magic;       // DevmodeBlockMagic
  DWORD Checksum;
  DWORD Reserved;
};
static_assert(sizeof(DevmodeBlockHeader) == 16);

// Colour settings of one object kind.
struct ColorSettingsRecord {
  BYTE ColorOption;
  BYTE ScreenOption;
  // The offset makes the range fit an unsigned byte: -100 is held as 0, 0 as 100 and 100 as 200. A
  // cleared byte therefore reads as -100, not as neutral.
  BYTE AdjustA;  // -100..100 stored plus 100
  BYTE AdjustB;
  // A change of the kind has to keep the upper 12 bits.
  WORD ModeWord;  // low 4 bits: ScreenKind
  BYTE ColorSpaceOption;
  BYTE Reserved;
};
static_assert(sizeof(ColorSettingsRecord) == 8);

// Custom-size slots in 1/720 inch: slot 1 print size, slot 2 cover size.
struct SizeSlotTable {
  // Width and Height share the slot index. 8.5 inches is 6120, and the largest 16-bit value is
  // about 91 inches.
  WORD Width[5];
  WORD Height[5];
};
static_assert(sizeof(SizeSlotTable) == 20);

// Public has to stay the first member: document events hand a pointer to this record to callers
// that expect a DEVMODEW pointer. The handles and pointers in block 3 take 8 bytes each, so the
// offsets hold only in a 64-bit build.
struct DriverDevmode {
  DEVMODEW Public;

  // Private header, hashed into HeaderHash.
  WORD PrivateSize;
  // Offset of the first block from the start of the record, 300 in a default record.
  WORD PrivateHeaderEnd;
  // Bytes behind the 744 fixed ones; 0 when the plug-in adds nothing.
  DWORD PluginDataSize;
  // The default fill computes this from the two resolutions on its monochrome branch only.
  DWORD HalftonePatternCode;
  char ModelName[64];  // 8-bit, not terminated when full
  WORD HeaderMarker;
  BYTE Reserved298[2];

  // Block 0.
  DevmodeBlockHeader Block0Header;
  BYTE FontSubstReady;
  BYTE Reserved317;
  SHORT SubstPrinterFontCount;
  SHORT SubstTrueTypeCount;
  BYTE Reserved322[2];
  // A position in the description's slot list. The bin code of the same slot goes into
  // dmDefaultSource, and the two have to agree.
  WORD InputSlotIndex;
  // A position in the paper list, not a paper id; the id at that position goes into dmPaperSize
  // and its display name into dmFormName.
  WORD PaperIndex;
  // The position whose x and y dpi are copied to dmPrintQuality and dmYResolution.
  WORD ResolutionIndex;
  WORD OutputBinIndex;
  WORD MediaTypeIndex;
  SHORT PaperFeedValue;
  WORD Setting46;
  BYTE Reserved338[2];
  DWORD HeaderHookValue;
  // Bit 0x8000 switches on the colour matching default. Bit 0x4000 is set while the defaults are
  // applied if the description names a renderer, and the bits 0x3000 are cleared there.
  WORD LanguageWord;
  BYTE FontMode;
  BYTE DownloadMode;
  BYTE OrientationBits;
  BYTE CacheFlags;
  BYTE MonoOverride;
  BYTE NupSetting;
  WORD Setting86;
  WORD Setting87;
  WORD Setting88;
  WORD Setting89;
  WORD Setting90;
  BYTE Setting94;
  BYTE Reserved363;
  WORD Setting96;
  WORD CoverWordA;
  WORD CoverWordB;
  WORD LayoutKind;
  BYTE Setting51;
  // The defaults set 0x4 for text clipping and 0x8 for a landscape turned by minus 90 degrees,
  // both from the description's flags.
  BYTE HookFlags;
  // In 1/720 inch, whereas dmPaperWidth is in 0.1 mm: 6120 here is 2159 there.
  WORD CustomWidth;
  WORD CustomHeight;
  WORD OsKind;
  BYTE VersionMajor;
  BYTE VersionMinor;
  WORD VersionBuild;
  WORD WatermarkIndex;
  BYTE Setting73;
  BYTE Reserved387;
  LONG PluginSession;
  LONG SavedPluginSession;
  BYTE DefaultPitch;
  BYTE Reserved397[3];
  DWORD FontCacheSize;
  BYTE Setting77;
  BYTE Reserved405[3];
  // Starts out equal to InputSlotIndex in a default record.
  DWORD SecondSlotIndex;
  // Translated from the description's capability flags through kFeatureBits. Bit positions differ
  // between the two, so a capability mask must not be tested against this field.
  DWORD FeatureFlags;
  LONG DialogState;
  // Lies in block 0, outside the private header it is computed over, so storing it does not change
  // its own input.
  DWORD HeaderHash;
  WORD ChangeCounter;
  BYTE Reserved426[2];
  // InitColorSettingsDefaults clears the 40 bytes from here up to Reserved468, so a field moved
  // into that range is reset with the colour settings.
  DWORD Setting40;
  WORD GrayCurve;
  WORD PerObjectColor;
  // The index is not the kind: kind 3 is at index 0 and kind 0 at index 1.
  ColorSettingsRecord ColorSettings[4];  // kinds 3, 0, 1, 2
  BYTE Reserved468[10];
  BYTE SignatureSheets;
  BYTE Reserved479;
  SHORT Setting203;
  SHORT Setting204;
  DWORD Setting205;
  SHORT Setting206;
  SHORT Setting207;
  BYTE Setting209;
  BYTE Setting210;
  WORD BlankSheetSlot;
  WORD Setting212;
  SHORT SheetMargins[4];
  BYTE Reserved506[6];

  // Block 1.
  DevmodeBlockHeader Block1Header;
  BYTE LayoutOptionBits;
  BYTE Reserved529[3];
  DWORD OptionWordB;
  WORD OptionBitsC;
  BYTE Reserved538[2];
  DWORD Setting253;
  WORD BinderOptionBits;
  WORD OptionBitsE;
  WORD LayoutOptionBits2;
  BYTE Reserved550[18];

  // Block 2.
  DevmodeBlockHeader Block2Header;
  SizeSlotTable SizeSlots;

  // Block 3: run-time fields, meaningful only in the process that set them.
  DevmodeBlockHeader Block3Header;
  BYTE Reserved620[4];
  HANDLE PrinterHandle;
  // A record that came from another process carries that process's value, so a description query
  // has to go through a record built or attached here.
  void* DescriptionHandle;
  void* OwnerContext;
  void* SubstPrinterFonts;
  void* SubstTrueTypeFonts;
  void* SubstMapping;
  // Points at the bytes behind this particular record. A byte copy still holds the address of the
  // old record's data until the pointer is set again.
  BYTE* PluginData;
  BYTE Reserved680[8];
  FontSubstTable* FontSubstTableRef;
  HANDLE DocumentNameHandle;
  OemPluginRecord* PluginRecord;
  WCHAR* LongPrinterName;
  DriverDevmode* CommitTarget;

  // End block; its data is the plug-in's, behind the record.
  DevmodeBlockHeader EndHeader;
};

#pragma pack(pop)

// The two list positions that a public merge matched; -1 = not matched.
struct MergeIndices {
  INT Resolution;
  INT Paper;
};
static_assert(sizeof(MergeIndices) == 8);

inline constexpr WORD DevmodeBlockMagic = 0x5A5A;
inline constexpr WORD DevmodeEndBlockType = 256;
inline constexpr WORD DevmodeHeaderMarker = 0x1010;
inline constexpr size_t DevmodePublicSize = 220;
// The fixed part without plug-in data. With none, dmDriverExtra is 744 - 220 = 524; plug-in bytes
// are added to that.
inline constexpr size_t DriverDevmodeSize = 744;
inline constexpr size_t DevmodeFirstBlockOffset = 300;

// The asserts below turn an accidental shift into a build error. Without them an inserted or
// resized field would silently misread records that are already stored.
static_assert(sizeof(DriverDevmode) == DriverDevmodeSize);
static_assert(offsetof(DriverDevmode, PrivateSize) == 220);
static_assert(offsetof(DriverDevmode, PrivateHeaderEnd) == 222);
static_assert(offsetof(DriverDevmode, PluginDataSize) == 224);
static_assert(offsetof(DriverDevmode, HalftonePatternCode) == 228);
static_assert(offsetof(DriverDevmode, ModelName) == 232);
static_assert(offsetof(DriverDevmode, HeaderMarker) == 296);
static_assert(offsetof(DriverDevmode, Block0Header) == 300);
static_assert(offsetof(DriverDevmode, FontSubstReady) == 316);
static_assert(offsetof(DriverDevmode, SubstPrinterFontCount) == 318);
static_assert(offsetof(DriverDevmode, SubstTrueTypeCount) == 320);
static_assert(offsetof(DriverDevmode, InputSlotIndex) == 324);
static_assert(offsetof(DriverDevmode, PaperIndex) == 326);
static_assert(offsetof(DriverDevmode, ResolutionIndex) == 328);
static_assert(offsetof(DriverDevmode, OutputBinIndex) == 330);
static_assert(offsetof(DriverDevmode, MediaTypeIndex) == 332);
static_assert(offsetof(DriverDevmode, PaperFeedValue) == 334);
static_assert(offsetof(DriverDevmode, Setting46) == 336);
static_assert(offsetof(DriverDevmode, HeaderHookValue) == 340);
static_assert(offsetof(DriverDevmode, LanguageWord) == 344);
static_assert(offsetof(DriverDevmode, FontMode) == 346);
static_assert(offsetof(DriverDevmode, DownloadMode) == 347);
static_assert(offsetof(DriverDevmode, OrientationBits) == 348);
static_assert(offsetof(DriverDevmode, CacheFlags) == 349);
static_assert(offsetof(DriverDevmode, MonoOverride) == 350);
static_assert(offsetof(DriverDevmode, NupSetting) == 351);
static_assert(offsetof(DriverDevmode, Setting86) == 352);
static_assert(offsetof(DriverDevmode, Setting90) == 360);
static_assert(offsetof(DriverDevmode, Setting94) == 362);
static_assert(offsetof(DriverDevmode, Setting96) == 364);
static_assert(offsetof(DriverDevmode, CoverWordA) == 366);
static_assert(offsetof(DriverDevmode, CoverWordB) == 368);
static_assert(offsetof(DriverDevmode, LayoutKind) == 370);
static_assert(offsetof(DriverDevmode, Setting51) == 372);
static_assert(offsetof(DriverDevmode, HookFlags) == 373);
static_assert(offsetof(DriverDevmode, CustomWidth) == 374);
static_assert(offsetof(DriverDevmode, CustomHeight) == 376);
static_assert(offsetof(DriverDevmode, OsKind) == 378);
static_assert(offsetof(DriverDevmode, VersionMajor) == 380);
static_assert(offsetof(DriverDevmode, VersionMinor) == 381);
static_assert(offsetof(DriverDevmode, VersionBuild) == 382);
static_assert(offsetof(DriverDevmode, WatermarkIndex) == 384);
static_assert(offsetof(DriverDevmode, Setting73) == 386);
static_assert(offsetof(DriverDevmode, PluginSession) == 388);
static_assert(offsetof(DriverDevmode, SavedPluginSession) == 392);
static_assert(offsetof(DriverDevmode, DefaultPitch) == 396);
static_assert(offsetof(DriverDevmode, FontCacheSize) == 400);
static_assert(offsetof(DriverDevmode, Setting77) == 404);
static_assert(offsetof(DriverDevmode, SecondSlotIndex) == 408);
static_assert(offsetof(DriverDevmode, FeatureFlags) == 412);
static_assert(offsetof(DriverDevmode, DialogState) == 416);
static_assert(offsetof(DriverDevmode, HeaderHash) == 420);
static_assert(offsetof(DriverDevmode, ChangeCounter) == 424);
static_assert(offsetof(DriverDevmode, Setting40) == 428);
static_assert(offsetof(DriverDevmode, GrayCurve) == 432);
static_assert(offsetof(DriverDevmode, PerObjectColor) == 434);
static_assert(offsetof(DriverDevmode, ColorSettings) == 436);
static_assert(offsetof(DriverDevmode, SignatureSheets) == 478);
static_assert(offsetof(DriverDevmode, Setting203) == 480);
static_assert(offsetof(DriverDevmode, Setting204) == 482);
static_assert(offsetof(DriverDevmode, Setting205) == 484);
static_assert(offsetof(DriverDevmode, Setting206) == 488);
static_assert(offsetof(DriverDevmode, Setting207) == 490);
static_assert(offsetof(DriverDevmode, Setting209) == 492);
static_assert(offsetof(DriverDevmode, Setting210) == 493);
static_assert(offsetof(DriverDevmode, BlankSheetSlot) == 494);
static_assert(offsetof(DriverDevmode, Setting212) == 496);
static_assert(offsetof(DriverDevmode, SheetMargins) == 498);
static_assert(offsetof(DriverDevmode, Block1Header) == 512);
static_assert(offsetof(DriverDevmode, LayoutOptionBits) == 528);
static_assert(offsetof(DriverDevmode, OptionWordB) == 532);
static_assert(offsetof(DriverDevmode, OptionBitsC) == 536);
static_assert(offsetof(DriverDevmode, Setting253) == 540);
static_assert(offsetof(DriverDevmode, BinderOptionBits) == 544);
static_assert(offsetof(DriverDevmode, OptionBitsE) == 546);
static_assert(offsetof(DriverDevmode, LayoutOptionBits2) == 548);
static_assert(offsetof(DriverDevmode, Block2Header) == 568);
static_assert(offsetof(DriverDevmode, SizeSlots) == 584);
static_assert(offsetof(DriverDevmode, Block3Header) == 604);
static_assert(offsetof(DriverDevmode, PrinterHandle) == 624);
static_assert(offsetof(DriverDevmode, DescriptionHandle) == 632);
static_assert(offsetof(DriverDevmode, OwnerContext) == 640);
static_assert(offsetof(DriverDevmode, SubstPrinterFonts) == 648);
static_assert(offsetof(DriverDevmode, SubstTrueTypeFonts) == 656);
static_assert(offsetof(DriverDevmode, SubstMapping) == 664);
static_assert(offsetof(DriverDevmode, PluginData) == 672);
static_assert(offsetof(DriverDevmode, FontSubstTableRef) == 688);
static_assert(offsetof(DriverDevmode, DocumentNameHandle) == 696);
static_assert(offsetof(DriverDevmode, PluginRecord) == 704);
static_assert(offsetof(DriverDevmode, LongPrinterName) == 712);
static_assert(offsetof(DriverDevmode, CommitTarget) == 720);
static_assert(offsetof(DriverDevmode, EndHeader) == 728);
