// Glyph cache: codes, the LRU ring of groups, the printer-memory budget and
// the download of a run's missing glyphs.
#include "graphics/text/store/glyph_cache.h"

#include <cstring>

#include "graphics/text/store/soft_font_download.h"
#include "winplat/kernel.h"

namespace {

// Hands out printer character codes for glyphs and sends the missing ones while watching a budget
// of printer bytes. Groups of sixteen codes sit in one ring ordered by use, and a group in use is
// also linked into the list of the font that owns it. A run is first mapped to codes its font
// already has; the download step then marks those groups as recently used, assigns codes to the
// rest and sends glyphs from the front until something stops it. It answers how many leading
// entries are ready, so a long run may take several calls.
int SlotOf(const GlyphRunEntry& entry) {
  return entry.PrinterCode & (kGlyphGroupSlots - 1);
}

// Packs group and slot into one number: group 3, slot 5 gives 3 * 16 + 5 = 53, and 53 / 16 and 53
// & 15 take it apart again. The mask works only while the group size is a power of two. The
// highest code is 127 * 16 + 15 = 2047.
WORD PrinterCodeOf(const GlyphGroupNode* group, int slot) {
  return static_cast<WORD>(group->Index * kGlyphGroupSlots + slot);
}

GlyphGroupNode* Newest(const SoftFontStore* store) {
  return store->Head->Older;
}

void Unlink(SoftFontStore* store, GlyphGroupNode* g) {
  // Head moves on first, so it never points at a group outside the ring. The removed group keeps
  // its old links until it is linked in again.
  if (store->Head == g) store->Head = g->Newer;
  g->Older->Newer = g->Newer;
  g->Newer->Older = g->Older;
}

// Puts `g` between the newest group and the head.
void LinkBeforeHead(SoftFontStore* store, GlyphGroupNode* g) {
  // Head itself stays put, which makes `g` the newest. A caller that then sets Head to `g` makes
  // it the oldest instead, with no link changed.
  GlyphGroupNode* head = store->Head;
  g->Newer = head;
  g->Older = head->Older;
  head->Older->Newer = g;
  head->Older = g;
}

void LinkToFont(SoftFontGlyphState* state, GlyphGroupNode* g) {
  g->NextInFont = state->Groups;
  // The former first group must now name this link as its owner. Left pointing at state->Groups,
  // its later removal would overwrite the list's start and lose `g`.
  if (g->NextInFont != nullptr) g->NextInFont->OwnerLink = &g->NextInFont;
  state->Groups = g;
  g->OwnerLink = &state->Groups;
}

// OwnerLink addresses whichever pointer leads to the group, the list's start or a neighbour's
// NextInFont, so removal needs no walk. A null OwnerLink marks a free group, and releasing one
// twice does nothing.
void UnlinkFromFont(GlyphGroupNode* g) {
  if (g->OwnerLink == nullptr) return;
  *g->OwnerLink = g->NextInFont;
  if (g->NextInFont != nullptr) g->NextInFont->OwnerLink = g->OwnerLink;
  g->OwnerLink = nullptr;
  g->NextInFont = nullptr;
}

// The run's touch rule for one group: the start position is the oldest
// group the run has touched, and follows it when it becomes the newest.
GlyphGroupNode* TouchForRun(SoftFontStore* store, GlyphGroupNode* start, GlyphGroupNode* g) {
  if (start == nullptr) {
    start = g;
  } else if (g == start && g != Newest(store)) {
    // Taken before the touch: once `g` is the newest, its Newer is the ring's head, which the run
    // may never have used. When `g` is already the newest, it is the whole touched span and stays
    // the start.
    start = g->Newer;
  }
  TouchGlyphGroup(store, g);
  return start;
}

// Clears references to a group about to lose its codes. `except` is an entry index to spare;
// passing `count` spares none.
void DropGroupFromEntries(GlyphRunEntry* entries, size_t count, const GlyphGroupNode* g,
                          size_t except) {
  for (size_t j = 0; j < count; ++j) {
    if (j != except && entries[j].Group == g) {
      entries[j].Group = nullptr;
      entries[j].PrinterCode = 0;
    }
  }
}

bool SendsGlyphs(const TextFontInfo& info) {
  return (info.FontType & (kTextFontTrueType | kTextFontRaster)) != 0;
}

// Codes handed out but not sent go back to their groups, so that a group's
// codes are always exactly the glyphs it has in the printer between calls.
void ForgetUnsentCodes(GlyphRunEntry* entries, size_t from, size_t count) {
  for (size_t j = from; j < count; ++j) {
    GlyphGroupNode* g = entries[j].Group;
    if (g == nullptr || GlyphPresent(entries[j])) continue;
    // With 3 slots sent and 6 assigned, slots 3 to 5 are given back at the first such entry; later
    // entries of the same group only lose their reference. The group stays in its font's list even
    // when this leaves it empty.
    if (g->Assigned > g->Downloaded) g->Assigned = static_cast<WORD>(g->Downloaded);
    entries[j].Group = nullptr;
    entries[j].PrinterCode = 0;
  }
}

}  // namespace

void InitGlyphGroupRing(SoftFontStore* store) {
  for (int i = 0; i < kGlyphGroupCount; ++i) {
    GlyphGroupNode& g = store->Groups[i];
    std::memset(&g, 0, sizeof g);
    g.Index = static_cast<WORD>(i);
    // Adding the count before subtracting keeps the index from going negative: group 0 gets 127 as
    // its older neighbour, and group 127 gets 0 as its newer one.
    g.Older = &store->Groups[(i + kGlyphGroupCount - 1) % kGlyphGroupCount];
    g.Newer = &store->Groups[(i + 1) % kGlyphGroupCount];
  }
  store->Head = &store->Groups[0];
}

// An estimate from the font's widest glyph, one and a half times its width, rounded to 32-bit
// units. Width 20 and height 10 give t = 30, (120 + 124) / 32 = 7, and a cost of 70.
DWORD BitmapGlyphCost(const TextFontInfo& info) {
  const DWORD w = info.MaxWidth;
  const DWORD t = w + w / 2;
  return ((t * 4 + 124) / 32) * info.HeightPoints;
}

// Used only to decide whether a glyph fits the budget; the bytes really held are counted from what
// the download function reports.
DWORD GlyphDownloadCost(const SoftFontRecord& record, const TextFontInfo& info) {
  if (!SendsGlyphs(info)) return 0;
  return record.Kind == kSoftFontOutline ? OutlineGlyphCost : BitmapGlyphCost(info);
}

// Also finds codes that are assigned but not yet sent, so a hit does not mean the glyph can be
// printed; GlyphPresent decides that. Slots from Assigned upward may hold leftovers of an earlier
// use and are not searched.
GlyphGroupNode* FindGlyphSlot(const SoftFontRecord& record, WCHAR code, int* slot) {
  if (record.GlyphState == nullptr) return nullptr;
  for (GlyphGroupNode* g = record.GlyphState->Groups; g != nullptr; g = g->NextInFont) {
    for (int s = 0; s < g->Assigned; ++s) {
      if (g->Codes[s] == code) {
        if (slot != nullptr) *slot = s;
        return g;
      }
    }
  }
  return nullptr;
}

bool FontOwnsGlyphGroup(const SoftFontRecord& record, const GlyphGroupNode* group) {
  if (record.GlyphState == nullptr || group == nullptr) return false;
  for (const GlyphGroupNode* g = record.GlyphState->Groups; g != nullptr; g = g->NextInFont) {
    if (g == group) return true;
  }
  return false;
}

bool GlyphPresent(const GlyphRunEntry& entry) {
  const GlyphGroupNode* g = entry.Group;
  return g != nullptr && entry.PrinterCode / kGlyphGroupSlots == g->Index &&
         DWORD(SlotOf(entry)) < g->Downloaded;
}

void MapGlyphsToCache(PDEV*, SoftFontRecord* record, GlyphRunEntry* entries, size_t count) {
  if (record == nullptr || entries == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    int slot = 0;
    GlyphGroupNode* g = FindGlyphSlot(*record, entries[i].Code, &slot);
    entries[i].Group = g;
    // Code 0 is also the real code of group 0, slot 0, so only Group tells a missing glyph from
    // that one.
    entries[i].PrinterCode = g != nullptr ? PrinterCodeOf(g, slot) : 0;
  }
}

GlyphGroupNode* AllocGlyphSlot(PDEV* pdev, SoftFontStore* store, SoftFontRecord* record,
                               GlyphRunEntry* entry, GlyphGroupNode* protect, bool* recycled) {
  if (recycled != nullptr) *recycled = false;
  if (store == nullptr || record == nullptr || record->GlyphState == nullptr) return nullptr;
  int slot = 0;
  GlyphGroupNode* g = FindGlyphSlot(*record, entry->Code, &slot);
  if (g == nullptr) {
    GlyphGroupNode* newest = record->GlyphState->Groups;
    // Only the front group of the font's list is tried for room; gaps in groups further back are
    // not filled from here.
    if (newest != nullptr && newest->Assigned < kGlyphGroupSlots) {
      g = newest;
    } else {
      g = store->Head;
      if (g->OwnerLink != nullptr) {
        // When the oldest group is the protected one and belongs to this font, taking it would
        // destroy codes the current run relies on, so the run has to stop here.
        if (g == protect && FontOwnsGlyphGroup(*record, g)) return nullptr;
        EvictGlyphNode(pdev, store, g);
        if (recycled != nullptr) *recycled = true;
      }
      LinkToFont(record->GlyphState, g);
    }
    slot = g->Assigned;
    g->Codes[slot] = entry->Code;
    ++g->Assigned;
  }
  entry->Group = g;
  entry->PrinterCode = PrinterCodeOf(g, slot);
  return g;
}

void TouchGlyphGroup(SoftFontStore* store, GlyphGroupNode* g) {
  if (g == Newest(store)) return;
  if (g == store->Head) {
    store->Head = g->Newer;  // in a ring, the old head is now the newest
    return;
  }
  Unlink(store, g);
  LinkBeforeHead(store, g);
}

GlyphGroupNode* TouchGlyphGroups(SoftFontStore* store, GlyphGroupNode* start,
                                 GlyphRunEntry* entries, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (entries[i].Group != nullptr) start = TouchForRun(store, start, entries[i].Group);
  }
  return start;
}

// The owner is found by searching the fonts' lists, so this must run while the group is still
// linked to its font and Downloaded still has its count.
void BlankGlyphGroup(PDEV* pdev, SoftFontStore* store, GlyphGroupNode* group) {
  if (group->Downloaded == 0) return;
  const SoftFontDownloadOps& ops = CurrentSoftFontDownloadOps();
  if (ops.DownloadPlaceholderChars == nullptr) return;
  for (WORD i = 0; i < store->Count; ++i) {
    if (FontOwnsGlyphGroup(store->Records[i], group)) {
      ops.DownloadPlaceholderChars(pdev, &store->Records[i], group);
    }
  }
}

void ReleaseGlyphGroup(PDEV* pdev, SoftFontStore* store, GlyphGroupNode* group, bool blank) {
  if (group->OwnerLink == nullptr) return;
  if (blank) BlankGlyphGroup(pdev, store, group);
  UnlinkFromFont(group);
  // Both totals are unsigned, so the subtraction is capped at what is held; otherwise a mismatch
  // would wrap to a huge total and the budget would look exhausted.
  store->GlyphsHeld -=
      group->Downloaded <= store->GlyphsHeld ? group->Downloaded : store->GlyphsHeld;
  store->BytesHeld -= group->Bytes <= store->BytesHeld ? group->Bytes : store->BytesHeld;
  group->Assigned = 0;
  group->Downloaded = 0;
  group->Bytes = 0;
}

void EvictGlyphNode(PDEV* pdev, SoftFontStore* store, GlyphGroupNode* group) {
  ReleaseGlyphGroup(pdev, store, group, true);
  // The emptied group becomes the oldest, so the next request for a new group takes it before any
  // group still in use.
  if (store->Head != group) {
    Unlink(store, group);
    LinkBeforeHead(store, group);
    store->Head = group;
  }
}

GlyphGroupNode* MakeRoomForGlyph(PDEV* pdev, SoftFontStore* store, SoftFontRecord* record,
                                 GlyphGroupNode* start, DWORD cost, GlyphRunEntry* entries,
                                 size_t count) {
  GlyphGroupNode* g = store->Head;
  // The walk follows the ring from the oldest group and stops as soon as the cost fits, after one
  // full round, or when the run's newest group has gone. The sum is taken in 64 bits so that it
  // cannot wrap and seem to fit.
  for (int walked = 0; walked < kGlyphGroupCount && start != nullptr &&
                       uint64_t(store->BytesHeld) + cost > store->Budget;
       ++walked) {
    GlyphGroupNode* next = g->Newer;
    if (g == start) {
      // From here on the walk eats into the run's own groups, so its entries must let go of each
      // one before its codes vanish. Start then moves on, or becomes null after the newest.
      DropGroupFromEntries(entries, count, g, count);
      start = g == Newest(store) ? nullptr : g->Newer;
    }
    ReleaseGlyphGroup(pdev, store, g, true);
    g = next;
  }
  // The run's first glyph needs a code again if its group was released or its unsent code was
  // given back. Nothing is protected here, so even the run's last group may be taken.
  if (count > 0 && entries[0].Group == nullptr) {
    GlyphGroupNode* got = AllocGlyphSlot(pdev, store, record, &entries[0], nullptr, nullptr);
    if (got != nullptr) start = TouchForRun(store, start, got);
  }
  return start;
}

bool DownloadGlyph(PDEV* pdev, SoftFontStore* store, SoftFontRecord* record,
                   const TextFontInfo& info, GlyphRunEntry* entry) {
  if (!SendsGlyphs(info) || GlyphPresent(*entry)) return true;
  GlyphGroupNode* g = entry->Group;
  // Slots are sent in order; a code behind unsent ones would make them
  // look present.
  if (g == nullptr || DWORD(SlotOf(*entry)) != g->Downloaded) return false;
  const SoftFontDownloadOps& ops = CurrentSoftFontDownloadOps();
  if (ops.DownloadGlyph == nullptr) return false;
  const LONG bytes = ops.DownloadGlyph(pdev, &info, entry, record);
  // A failure leaves the counts alone, so the slot remains the next one to send. An answer of 0
  // bytes still counts as sent.
  if (bytes < 0) return false;
  g->Bytes += DWORD(bytes);
  store->BytesHeld += DWORD(bytes);
  ++g->Downloaded;
  ++store->GlyphsHeld;
  return true;
}

size_t DownloadGlyphs(PDEV* pdev, SoftFontRecord* record, const TextFontInfo& info,
                      GlyphRunEntry* entries, size_t count) {
  SoftFontStore* store = DeviceSoftFontStore(pdev);
  if (store == nullptr || record == nullptr || entries == nullptr || count == 0) return 0;
  GlyphGroupNode* start = TouchGlyphGroups(store, nullptr, entries, count);

  // When the first glyph is already there, nothing is sent: the printable prefix is answered at
  // once and the missing glyph after it becomes the first entry of a later call.
  if (GlyphPresent(entries[0])) {
    size_t n = 1;
    while (n < count && GlyphPresent(entries[n])) ++n;
    return n;
  }

  size_t run = count;
  for (size_t i = 0; i < count; ++i) {
    if (entries[i].Group != nullptr) continue;
    bool recycled = false;
    // The first entry may take any group so that the run can make progress; later ones must not
    // take the oldest group this run has touched.
    GlyphGroupNode* g =
        AllocGlyphSlot(pdev, store, record, &entries[i], i == 0 ? nullptr : start, &recycled);
    if (g == nullptr) {
      run = i;
      break;
    }
    if (recycled || (g == start && g->Assigned == 1)) {
      // The group changed hands: codes other entries had in it are gone.
      for (size_t j = 0; j < count; ++j) {
        // Entries further on that are cleared here get a new code when this loop reaches them.
        if (j != i && entries[j].Group == g && entries[j].PrinterCode != entries[i].PrinterCode) {
          entries[j].Group = nullptr;
          entries[j].PrinterCode = 0;
        }
      }
    }
    start = TouchForRun(store, start, g);
  }

  const SoftFontDownloadOps& ops = CurrentSoftFontDownloadOps();
  bool open = false;
  LONG openId = -1;
  auto close = [&] {
    if (open && ops.BeginOrEndChar != nullptr) ops.BeginOrEndChar(pdev, record, &info, nullptr);
    open = false;
  };
  size_t n = 0;
  for (; n < run; ++n) {
    GlyphRunEntry& e = entries[n];
    if (e.Group == nullptr) break;
    if (GlyphPresent(e)) continue;
    const DWORD cost = GlyphDownloadCost(*record, info);
    if (uint64_t(store->BytesHeld) + cost > store->Budget) {
      // Making room now could evict glyphs already counted in `n`, so the run ends here and the
      // remainder waits for another call.
      if (n > 0) break;
      close();
      // Codes handed out to this run but not sent go back first: a code
      // given behind them could never be sent, slots going out in order.
      ForgetUnsentCodes(entries, 0, run);
      start = MakeRoomForGlyph(pdev, store, record, start, cost, entries, run);
      // The budget is not checked again: a first glyph costing more than the whole budget is still
      // sent once room has been made. Followers whose codes were given back have no group, so the
      // loop ends at the first of them.
      if (e.Group == nullptr) break;
    }
    // Peeking learns which font the glyph belongs to without sending headers while a character
    // block is open. If the font differs, the block is closed before the real selection below.
    if (open && ops.SelectSoftFontForGlyph != nullptr &&
        ops.SelectSoftFontForGlyph(pdev, store, record, &info, &e, TRUE) != openId) {
      close();
    }
    if (!open) {
      openId = ops.SelectSoftFontForGlyph != nullptr
                   ? ops.SelectSoftFontForGlyph(pdev, store, record, &info, &e, FALSE)
                   : -1;
      if (ops.BeginOrEndChar != nullptr) ops.BeginOrEndChar(pdev, record, &info, e.Group);
      open = true;
    }
    if (!DownloadGlyph(pdev, store, record, info, &e)) break;
  }
  close();
  // Entries past the answer keep their codes only if their glyphs are in the printer.
  ForgetUnsentCodes(entries, n, count);
  return n;
}

void InitSoftFontGlyphState(SoftFontGlyphState* state) {
  std::memset(state, 0, sizeof *state);
}

// Overwrites the pointer in each slot without freeing it, so the range must hold no states yet.
int AllocSoftFontGlyphStates(SoftFontStore* store, WORD from, WORD to) {
  for (WORD i = from; i < to; ++i) {
    auto* state = static_cast<SoftFontGlyphState*>(GlobalAlloc(GPTR, sizeof(SoftFontGlyphState)));
    if (state == nullptr) return 0;
    InitSoftFontGlyphState(state);
    store->Records[i].GlyphState = state;
  }
  return 1;
}

void FreeSoftFontGlyphState(PDEV* pdev, SoftFontStore* store, SoftFontGlyphState* state) {
  while (state->Groups != nullptr) {
    GlyphGroupNode* g = state->Groups;
    // No blanks are sent. Releasing takes the group off the list, which is what ends this loop.
    // The state's own memory is left to the caller.
    ReleaseGlyphGroup(pdev, store, g, false);
    if (store->Head != g) {
      Unlink(store, g);
      LinkBeforeHead(store, g);
      store->Head = g;
    }
  }
}

void FreeSoftFontGlyphStates(PDEV* pdev, SoftFontStore* store) {
  // Runs to Capacity, not Count, because slots without a font own a state too.
  for (WORD i = 0; i < store->Capacity; ++i) {
    SoftFontGlyphState*& state = store->Records[i].GlyphState;
    if (state == nullptr) continue;
    FreeSoftFontGlyphState(pdev, store, state);
    GlobalFree(state);
    state = nullptr;
  }
}

// Forgets only which headers were sent. Groups, codes and byte totals stay, so glyphs still count
// as present.
void ResetSoftFontGlyphStates(SoftFontStore* store) {
  for (WORD i = 0; i < store->Capacity; ++i) {
    if (store->Records[i].GlyphState != nullptr) {
      std::memset(store->Records[i].GlyphState->PageHeaderSent, 0,
                  sizeof store->Records[i].GlyphState->PageHeaderSent);
      store->Records[i].GlyphState->TrueTypeHeaderSent = 0;
    }
  }
}
