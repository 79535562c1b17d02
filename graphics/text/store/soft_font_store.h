// The soft fonts a device has downloaded into the printer: a table of
// records, one per engine font, and a cache of 128 groups of 16 printer
// character codes shared by all of them, kept in least-recently-used order
// and within the printer's memory.
#pragma once

#include <cstdint>

#include "graphics/text/store/text_font_info.h"
#include "winplat/types.h"

struct PDEV;

inline constexpr int kGlyphGroupCount = 128;
inline constexpr int kGlyphGroupSlots = 16;
inline constexpr int kBitmapPageCount = 8;
inline constexpr WORD kSoftFontTableInitial = 5;
inline constexpr WORD kSoftFontTableStep = 5;
inline constexpr WORD SoftFontTableLimit = 25;
inline constexpr WORD kFirstSoftFontId = 100;
inline constexpr WORD kSoftFontIdStep = 8;  // a bitmap font uses one id per page

inline constexpr DWORD kSoftFontBitmap = 0;
inline constexpr DWORD kSoftFontOutline = 1;

struct SoftFontGlyphState;

struct GlyphGroupNode {
  WORD Codes[kGlyphGroupSlots];
  WORD Index;                  // 0..127, fixed
  WORD Assigned;               // codes in use, 0..16
  DWORD Downloaded;            // slots below this are in the printer
  DWORD Bytes;                 // printer bytes those glyphs take
  GlyphGroupNode** OwnerLink;  // the font list's link to this group; none when free
  GlyphGroupNode* NextInFont;
  GlyphGroupNode* Older;  // LRU ring
  GlyphGroupNode* Newer;
};

struct SoftFontGlyphState {
  DWORD TrueTypeHeaderSent;
  DWORD PageHeaderSent[kBitmapPageCount];
  GlyphGroupNode* Groups;  // newest first
};

struct SoftFontRecord {
  TextFontInfo Info;
  WORD Id;
  WORD GlyphCount;
  DWORD FontOffset;
  char Face[33];
  SoftFontGlyphState* GlyphState;  // belongs to the table slot
  char CurrentName[24];
  DWORD SetFontPending;
  DWORD Kind;  // kSoftFontBitmap or kSoftFontOutline
  const void* TrueTypeFile;
  DWORD TrueTypeFileSize;
  LONG ResidentSubstitute;  // -1 until matched
  // Set when an outline font could not be downloaded and prints from
  // bitmaps instead: the record still answers for the outline font, so the
  // next call finds it rather than trying the outline download again.
  DWORD FellBackToBitmaps;
};

struct SoftFontStore {
  HGLOBAL TableBlock;
  SoftFontRecord* Records;  // locked for the store's life
  GlyphGroupNode Groups[kGlyphGroupCount];
  GlyphGroupNode* Head;  // least recently used
  WORD Count;
  WORD Capacity;
  WORD Step;
  SHORT LastUsed;  // -1 none
  DWORD GlyphsHeld;
  DWORD BytesHeld;
  DWORD Budget;  // printer bytes; all bits set never limits
};

// The device's store (locked for its life), or none.
SoftFontStore* DeviceSoftFontStore(PDEV* pdev);

// Creates the device's store afresh, its budget the description's printer
// memory. Nonzero when a store exists afterwards.
int CreateSoftFontStore(PDEV* pdev);
// The same with a budget of the caller's (all bits set: no limit).
int CreateSoftFontStoreWithBudget(PDEV* pdev, DWORD budget);
// Removes every font from the printer and frees the store.
void DestroySoftFontStore(PDEV* pdev);
void DiscardSoftFontStore(PDEV* pdev);
SoftFontRecord* LockSoftFonts(PDEV* pdev);

SoftFontRecord* AddSoftFont(PDEV* pdev, const TextFontInfo& info, DWORD kind);
void InitSoftFontRecord(PDEV* pdev, const TextFontInfo& info, SoftFontRecord* record, DWORD kind,
                        WORD id);
// Turns an outline record whose download failed into a bitmap one for good,
// keeping its id.
void FallBackToBitmaps(PDEV* pdev, SoftFontRecord* record);
// Whether text in the record's font prints from bitmap glyphs.
bool SoftFontPrintsAsBitmaps(const SoftFontRecord& record);

bool MatchesBitmapSoftFont(PDEV* pdev, const SoftFontRecord& record, const TextFontInfo& info);
bool MatchesOutlineSoftFont(PDEV* pdev, const SoftFontRecord& record, const TextFontInfo& info);
SoftFontRecord* FindBitmapSoftFont(PDEV* pdev, const TextFontInfo& info);
SoftFontRecord* FindOutlineSoftFont(PDEV* pdev, const TextFontInfo& info);
SoftFontRecord* FindOrAddOutlineSoftFont(PDEV* pdev, const TextFontInfo& info,
                                         const TextFontInfo* second);
SoftFontRecord* FindOrAddBitmapSoftFont(PDEV* pdev, const TextFontInfo& info);

void RemoveAllSoftFonts(PDEV* pdev, SoftFontStore* store);
int GrowSoftFontTable(SoftFontStore* store);
