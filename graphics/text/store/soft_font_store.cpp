// The device's soft-font store: its life, the table of downloaded fonts and
// finding the record of an engine font.
#include "graphics/text/store/soft_font_store.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "graphics/render/description/description_loader.h"
#include "graphics/render/device/pdev.h"
#include "graphics/text/store/glyph_cache.h"
#include "graphics/text/store/soft_font_download.h"
#include "winplat/kernel.h"

namespace {

// Keeps one table of the fonts a device has downloaded, together with the glyph cache they share.
// A lookup compares an engine font with the records, last used first, and a miss adds a record,
// creating the store on first need. The table grows in steps up to a limit; when it cannot grow,
// the fonts are removed from the printer and an empty store with the same budget takes its place.
// Adding a font can therefore move or free the records, so record pointers obtained earlier must
// be looked up again afterwards.
constexpr DWORD kNoBudget = 0xFFFFFFFFu;

bool SameFace(const char* a, const char* b, size_t n) {
  return strncasecmp(a, b, n) == 0;
}

// The download code may not be installed; the name is then left as it is.
void FormatName(PDEV* pdev, SoftFontRecord* record) {
  const SoftFontDownloadOps& ops = CurrentSoftFontDownloadOps();
  if (ops.FormatSoftFontName != nullptr) ops.FormatSoftFontName(pdev, record, record->Id);
}

// A found record becomes the last used; its name is made ready for SetFont
// unless it is the font already selected.
SoftFontRecord* TakeFound(PDEV* pdev, SoftFontStore* store, WORD index) {
  SoftFontRecord* record = &store->Records[index];
  store->LastUsed = static_cast<SHORT>(index);
  // The name buffer belongs to the device and is shared by its fonts, so it is rewritten when
  // another font was selected last.
  if (LONG(record->Id) != pdev->CurrentSoftFont) FormatName(pdev, record);
  return record;
}

template <typename Match>
SoftFontRecord* FindRecord(PDEV* pdev, const TextFontInfo& info, Match match) {
  SoftFontStore* store = DeviceSoftFontStore(pdev);
  if (store == nullptr || store->Records == nullptr) return nullptr;
  // Text tends to stay in one font, so the last record is tried before the scan. The range check
  // covers -1, which a new store starts with.
  if (store->LastUsed >= 0 && store->LastUsed < store->Count &&
      match(pdev, store->Records[store->LastUsed], info)) {
    return TakeFound(pdev, store, WORD(store->LastUsed));
  }
  for (WORD i = 0; i < store->Count; ++i) {
    if (match(pdev, store->Records[i], info)) return TakeFound(pdev, store, i);
  }
  return nullptr;
}

BYTE CurrentDownloadMode(PDEV* pdev) {
  return pdev->Devmode != nullptr ? pdev->Devmode->DownloadMode : 0;
}

void FreeStoreBlocks(PDEV* pdev, SoftFontStore* store) {
  if (store->Records != nullptr) {
    // The glyph states hang from the records and their groups lie inside the store block, so
    // states go first, then the table, then the store. The caller's `store` pointer is dead
    // afterwards.
    FreeSoftFontGlyphStates(pdev, store);
    GlobalFree(store->TableBlock);
  }
  GlobalFree(pdev->SoftFontStore);
  pdev->SoftFontStore = nullptr;
  pdev->SoftFontList = nullptr;
}

}  // namespace

// Needs both device fields: the block's handle says that a store exists, the list pointer is what
// gets used.
SoftFontStore* DeviceSoftFontStore(PDEV* pdev) {
  if (pdev == nullptr || pdev->SoftFontStore == nullptr) return nullptr;
  return static_cast<SoftFontStore*>(pdev->SoftFontList);
}

int CreateSoftFontStore(PDEV* pdev) {
  if (pdev == nullptr) return 0;
  DWORD budget = kNoBudget;
  if (pdev->Devmode != nullptr) {
    MakeGraphicsDescriptionCurrent(pdev->Devmode);
    const int memory = GetPrinterMemory(pdev->Devmode);
    // Without a device mode, or with an answer of zero or less, the budget stays unlimited rather
    // than becoming 0, which would have each new glyph push out the cached ones.
    if (memory > 0) budget = DWORD(memory);
  }
  return CreateSoftFontStoreWithBudget(pdev, budget);
}

int CreateSoftFontStoreWithBudget(PDEV* pdev, DWORD budget) {
  if (pdev == nullptr) return 0;
  // An existing store is torn down first, its fonts removed from the printer, so this also serves
  // as a restart.
  DestroySoftFontStore(pdev);
  // A fixed block: the ring and the fonts' lists point into it.
  auto* store = static_cast<SoftFontStore*>(GlobalAlloc(GPTR, sizeof(SoftFontStore)));
  if (store == nullptr) return 0;
  pdev->SoftFontStore = store;
  pdev->SoftFontList = store;
  store->TableBlock = GlobalAlloc(GPTR, sizeof(SoftFontRecord) * kSoftFontTableInitial);
  store->Records = static_cast<SoftFontRecord*>(store->TableBlock);
  if (store->Records == nullptr) {
    FreeStoreBlocks(pdev, store);
    return 0;
  }
  InitGlyphGroupRing(store);
  store->Budget = budget;
  store->Capacity = kSoftFontTableInitial;
  store->Step = kSoftFontTableStep;
  store->Count = 0;
  store->LastUsed = -1;
  pdev->CurrentSoftFont = -1;
  // Capacity is already set, so if memory runs out halfway the cleanup finds the states that were
  // made and skips the null ones.
  if (!AllocSoftFontGlyphStates(store, 0, store->Capacity)) {
    FreeStoreBlocks(pdev, store);
    return 0;
  }
  return 1;
}

void DestroySoftFontStore(PDEV* pdev) {
  SoftFontStore* store = DeviceSoftFontStore(pdev);
  if (store == nullptr) return;
  const SoftFontDownloadOps& ops = CurrentSoftFontDownloadOps();
  if (store->Records != nullptr) {
    for (WORD i = 0; i < store->Count; ++i) {
      SoftFontRecord& record = store->Records[i];
      if (record.GlyphState != nullptr && ops.RemoveSoftFont != nullptr) {
        // Must come before the blocks are freed, since the removal function works from the record
        // and its glyph state.
        ops.RemoveSoftFont(pdev, &record, record.GlyphState);
      }
    }
  }
  FreeStoreBlocks(pdev, store);
  // Ids start again at 100 in the next store. A remembered 100 would make its first font look
  // already selected, and its name would not be prepared.
  pdev->CurrentSoftFont = -1;
}

void DiscardSoftFontStore(PDEV* pdev) {
  if (DeviceSoftFontStore(pdev) != nullptr) DestroySoftFontStore(pdev);
}

// Takes no lock of its own; the pointer holds until the table grows or the store is destroyed.
SoftFontRecord* LockSoftFonts(PDEV* pdev) {
  SoftFontStore* store = DeviceSoftFontStore(pdev);
  return store != nullptr ? store->Records : nullptr;
}

int GrowSoftFontTable(SoftFontStore* store) {
  const DWORD capacity = DWORD(store->Capacity) + store->Step;
  // Capacity goes 5, 10, 15, 20, 25; the next step would be 30 and is refused, leaving the table
  // unchanged.
  if (capacity > SoftFontTableLimit) return 0;
  HGLOBAL block = GlobalAlloc(GPTR, sizeof(SoftFontRecord) * capacity);
  if (block == nullptr) return 0;
  auto* records = static_cast<SoftFontRecord*>(block);
  // The copied records take over the glyph states, which are blocks of their own. That is why the
  // groups' owner links into those states survive the move and the old table can be freed alone.
  std::memcpy(records, store->Records, sizeof(SoftFontRecord) * store->Capacity);
  GlobalFree(store->TableBlock);
  store->TableBlock = block;
  store->Records = records;
  const WORD from = store->Capacity;
  store->Capacity = WORD(capacity);
  // On failure the larger table stays in place and valid, with null states in the slots not
  // reached; the caller still sees 0 and starts over.
  if (!AllocSoftFontGlyphStates(store, from, store->Capacity)) return 0;
  return 1;
}

// Only tells the printer: records, glyph states and Count stay as they are.
void RemoveAllSoftFonts(PDEV* pdev, SoftFontStore* store) {
  const SoftFontDownloadOps& ops = CurrentSoftFontDownloadOps();
  if (store == nullptr || ops.RemoveSoftFont == nullptr) return;
  for (WORD i = 0; i < store->Count; ++i) {
    ops.RemoveSoftFont(pdev, &store->Records[i], store->Records[i].GlyphState);
  }
}

// `info` must not refer to a record in the table, because growing or starting over frees that
// memory before it is read.
SoftFontRecord* AddSoftFont(PDEV* pdev, const TextFontInfo& info, DWORD kind) {
  SoftFontStore* store = DeviceSoftFontStore(pdev);
  if (store == nullptr) {
    if (!CreateSoftFontStore(pdev)) return nullptr;
    store = DeviceSoftFontStore(pdev);
  }
  // A 26th font finds 25 records and no further growth.
  if (store->Count == store->Capacity && !GrowSoftFontTable(store)) {
    // Every font leaves the printer and the store starts over.
    const DWORD budget = store->Budget;
    DestroySoftFontStore(pdev);
    if (!CreateSoftFontStoreWithBudget(pdev, budget)) return nullptr;
    store = DeviceSoftFontStore(pdev);
    RemoveAllSoftFonts(pdev, store);
  }
  const WORD index = store->Count;
  SoftFontRecord* record = &store->Records[index];
  // The state belongs to the slot, so it is saved across the clearing; losing it would leak the
  // block and leave the font without a glyph cache.
  SoftFontGlyphState* state = record->GlyphState;
  std::memset(record, 0, sizeof *record);
  record->GlyphState = state;
  // Ids are 8 apart, one for each bitmap page: slot 0 gets 100, slot 2 gets 116, slot 24 gets 292.
  InitSoftFontRecord(pdev, info, record, kind, WORD(kFirstSoftFontId + kSoftFontIdStep * index));
  store->LastUsed = SHORT(index);
  ++store->Count;
  return record;
}

void InitSoftFontRecord(PDEV* pdev, const TextFontInfo& info, SoftFontRecord* record, DWORD kind,
                        WORD id) {
  record->Info = info;
  std::memset(record->Face, 0, sizeof record->Face);
  // Copies at most 32 bytes, and the last byte is then set to zero, so the face ends properly even
  // when the source fills its array.
  std::memcpy(record->Face, info.Face, std::min(sizeof info.Face, sizeof record->Face - 1));
  record->Face[sizeof record->Face - 1] = 0;
  record->Id = id;
  record->Kind = kind;
  record->CurrentName[0] = 0;
  record->SetFontPending = 1;
  record->ResidentSubstitute = -1;
  record->FellBackToBitmaps = 0;
  FormatName(pdev, record);
}

void FallBackToBitmaps(PDEV* pdev, SoftFontRecord* record) {
  if (record == nullptr) return;
  // Info and id are handed back unchanged, and the glyph state is not touched. The flag is set
  // afterwards because the initialisation clears it.
  InitSoftFontRecord(pdev, record->Info, record, kSoftFontBitmap, record->Id);
  record->FellBackToBitmaps = 1;
}

bool SoftFontPrintsAsBitmaps(const SoftFontRecord& record) {
  return record.Kind == kSoftFontBitmap;
}

bool MatchesBitmapSoftFont(PDEV* pdev, const SoftFontRecord& r, const TextFontInfo& info) {
  // A font that fell back answers for its outline font only.
  if (r.Kind != kSoftFontBitmap || r.FellBackToBitmaps != 0) return false;
  const TextFontInfo& k = r.Info;
  // Bitmaps suit one exact size, so heights and widths must agree as well as the face. The
  // record's download mode is compared with the device's present one, not with `info`; after a
  // mode change older records stop matching.
  return k.HeightPoints == info.HeightPoints && k.ItalicAngle == info.ItalicAngle &&
         k.Weight == info.Weight && k.CharSet == info.CharSet &&
         k.HeightPoints2 == info.HeightPoints2 && k.Reserved == info.Reserved &&
         k.AverageWidth == info.AverageWidth && k.MaxWidth == info.MaxWidth &&
         SameFace(r.Face, info.Face, sizeof info.Face) && k.FontUniq == info.FontUniq &&
         k.TrueTypeUniq == info.TrueTypeUniq && k.CharSizeHeight == info.CharSizeHeight &&
         k.Simulations == info.Simulations && k.LayoutQuarterTurns == info.LayoutQuarterTurns &&
         k.DownloadMode == CurrentDownloadMode(pdev);
}

// Heights and widths are left out on purpose of the comparison: one outline serves several sizes.
// A record that fell back is accepted here, which keeps the failed outline download from being
// tried again.
bool MatchesOutlineSoftFont(PDEV* pdev, const SoftFontRecord& r, const TextFontInfo& info) {
  if (r.Kind != kSoftFontOutline && r.FellBackToBitmaps == 0) return false;
  const TextFontInfo& k = r.Info;
  return k.ItalicAngle == info.ItalicAngle && k.Weight == info.Weight &&
         k.CharSet == info.CharSet && SameFace(r.Face, info.Face, sizeof info.Face) &&
         k.FontUniq == info.FontUniq && k.TrueTypeUniq == info.TrueTypeUniq &&
         k.Simulations == info.Simulations && k.DownloadMode == CurrentDownloadMode(pdev);
}

SoftFontRecord* FindBitmapSoftFont(PDEV* pdev, const TextFontInfo& info) {
  return FindRecord(pdev, info, MatchesBitmapSoftFont);
}

SoftFontRecord* FindOutlineSoftFont(PDEV* pdev, const TextFontInfo& info) {
  SoftFontRecord* record = FindRecord(pdev, info, MatchesOutlineSoftFont);
  if (record == nullptr) return nullptr;
  TextFontInfo& k = record->Info;
  // The same downloaded font is wanted at another size. The record takes over the new measures,
  // and clearing the current font makes the selection happen again though the id is the same.
  if (k.HeightPoints != info.HeightPoints || k.Reserved != info.Reserved ||
      k.HeightPoints2 != info.HeightPoints2 || k.MaxWidth != info.MaxWidth) {
    k.HeightPoints = info.HeightPoints;
    k.Reserved = info.Reserved;
    k.HeightPoints2 = info.HeightPoints2;
    k.MaxWidth = info.MaxWidth;
    record->SetFontPending = 1;
    pdev->CurrentSoftFont = -1;
  }
  return record;
}

SoftFontRecord* FindOrAddOutlineSoftFont(PDEV* pdev, const TextFontInfo& info,
                                         const TextFontInfo* second) {
  if (SoftFontRecord* r = FindOutlineSoftFont(pdev, info)) return r;
  // `second` describes a bitmap version to accept before a new outline is added. The answer may
  // thus be a bitmap record, so callers must check its kind.
  if (second != nullptr) {
    if (SoftFontRecord* r = FindBitmapSoftFont(pdev, *second)) return r;
  }
  return AddSoftFont(pdev, info, kSoftFontOutline);
}

// A record that fell back from an outline is not found here, so the same face wanted as a bitmap
// font gets a record of its own.
SoftFontRecord* FindOrAddBitmapSoftFont(PDEV* pdev, const TextFontInfo& info) {
  if (SoftFontRecord* r = FindBitmapSoftFont(pdev, info)) return r;
  return AddSoftFont(pdev, info, kSoftFontBitmap);
}
