// The glyph cache of a soft-font store: printer character codes for the
// glyphs of every downloaded font, groups kept in least-recently-used order,
// and the download of the glyphs a run lacks within the printer's memory.
#pragma once

#include <cstddef>

#include "graphics/text/store/soft_font_store.h"

inline constexpr DWORD OutlineGlyphCost = 1024;

// Links the store's groups into the ring, index i the i-th from the head.
void InitGlyphGroupRing(SoftFontStore* store);

DWORD BitmapGlyphCost(const TextFontInfo& info);
DWORD GlyphDownloadCost(const SoftFontRecord& record, const TextFontInfo& info);

// The group of the record's font holding `code`, with its slot; none.
GlyphGroupNode* FindGlyphSlot(const SoftFontRecord& record, WCHAR code, int* slot);
bool FontOwnsGlyphGroup(const SoftFontRecord& record, const GlyphGroupNode* group);
// Whether the entry's glyph is in the printer.
bool GlyphPresent(const GlyphRunEntry& entry);

// Gives each entry the group and printer code of its glyph when the font has
// it, else no group and code 0.
void MapGlyphsToCache(PDEV* pdev, SoftFontRecord* record, GlyphRunEntry* entries, size_t count);

// A slot for the entry's code: found, the font's newest group with room, or
// the least recently used group (taken from its font, its characters
// blanked) unless that is `protect`. Sets *recycled when a group changed
// hands. None when nothing could be had.
GlyphGroupNode* AllocGlyphSlot(PDEV* pdev, SoftFontStore* store, SoftFontRecord* record,
                               GlyphRunEntry* entry, GlyphGroupNode* protect, bool* recycled);

void TouchGlyphGroup(SoftFontStore* store, GlyphGroupNode* group);
GlyphGroupNode* TouchGlyphGroups(SoftFontStore* store, GlyphGroupNode* start,
                                 GlyphRunEntry* entries, size_t count);

void BlankGlyphGroup(PDEV* pdev, SoftFontStore* store, GlyphGroupNode* group);
void ReleaseGlyphGroup(PDEV* pdev, SoftFontStore* store, GlyphGroupNode* group, bool blank);
void EvictGlyphNode(PDEV* pdev, SoftFontStore* store, GlyphGroupNode* group);
// Frees printer memory for a glyph of `cost`, oldest groups first.
GlyphGroupNode* MakeRoomForGlyph(PDEV* pdev, SoftFontStore* store, SoftFontRecord* record,
                                 GlyphGroupNode* start, DWORD cost, GlyphRunEntry* entries,
                                 size_t count);

// Sends one glyph the printer lacks; true once its bytes (or a blank) were
// sent, or when there is nothing to send.
bool DownloadGlyph(PDEV* pdev, SoftFontStore* store, SoftFontRecord* record,
                   const TextFontInfo& info, GlyphRunEntry* entry);

// Downloads what the leading entries lack; answers how many leading entries
// can be printed now (0 only when the first glyph could not be sent at all).
// Entries beyond the answer whose glyph is not in the printer lose their
// group, so that the next call gives them fresh codes.
size_t DownloadGlyphs(PDEV* pdev, SoftFontRecord* record, const TextFontInfo& info,
                      GlyphRunEntry* entries, size_t count);

// Gives the table slots [from, to) fresh glyph states; 0 when memory runs
// out (the slots given one keep it).
int AllocSoftFontGlyphStates(SoftFontStore* store, WORD from, WORD to);
void FreeSoftFontGlyphState(PDEV* pdev, SoftFontStore* store, SoftFontGlyphState* state);
void FreeSoftFontGlyphStates(PDEV* pdev, SoftFontStore* store);
void ResetSoftFontGlyphStates(SoftFontStore* store);
void InitSoftFontGlyphState(SoftFontGlyphState* state);
