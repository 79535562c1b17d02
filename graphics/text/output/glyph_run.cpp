// Glyph runs: the entries of a text call's glyphs, their printer codes and
// advances, the character attributes, and the Text operators with their
// spacing arrays, chunk by chunk of one soft font page.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "graphics/render/device/pdev.h"
#include "graphics/render/layout/layout_state.h"
#include "graphics/render/layout/page_placement.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/text/matching/code_page_1252.h"
#include "graphics/text/output/download_adapter.h"
#include "graphics/text/output/text_output.h"
#include "graphics/text/output/text_state.h"
#include "graphics/text/resident/pdev_fonts.h"
#include "graphics/text/resident/resident_names.h"
#include "graphics/text/store/glyph_cache.h"
#include "winplat/engine_text.h"
#include "winplat/kernel.h"

// Turns one batch of engine glyph positions into PCL XL Text operators. OutputGlyphRun drives the
// work: it builds entries in a block kept on the device, fills in their codes and advances, sets
// the character attributes for text that does not go as bitmaps, and writes the run. Soft-font
// glyphs are first mapped to the cache and downloaded, and are written in the batches the download
// reports. WriteTextRun splits a batch again wherever the soft font page changes and carries a pen
// position across the pieces. Angle and font width come from the device's text state, filled
// beforehand.
static_assert(sizeof(GlyphRunEntry) == kGlyphEntrySize);
// Entries are handed to the Text operators as raw bytes, so moving this field must break the build
// rather than the output.
static_assert(offsetof(GlyphRunEntry, PrinterCode) == 6);

namespace {

constexpr size_t kMinRunEntries = 100;
constexpr size_t kCallSpacing = 256;
// 629 is 19 * 32 + 21, the value DeviceFontSymbolSet builds for 19U.
constexpr WORD kSoftFontSymbolSet = 629;

// An odd quadrant is a quarter turn either way; SetCharAttributes then swaps the axes of its shear
// and scale.
bool PlacementTurnedSideways(const PDEV* pdev) {
  return LaysOutPages(pdev->Layout) && (AngleToQuadrant(pdev->Layout.Placement.Rotation) & 1) != 0;
}

// Tests the effective type, so an engine font printed by a resident substitute does not count as
// soft.
bool IsSoftFont(const TextFontInfo& info) {
  return (info.EffectiveType & (kTextFontTrueType | kTextFontRaster)) != 0;
}

const BYTE* EntryBytes(const GlyphRunEntry* entry) {
  return reinterpret_cast<const BYTE*>(entry);
}

POINTL Scaled(PDEV* pdev, POINTL p, bool scale) {
  if (!scale) return p;
  return {LayoutScaleX(pdev, p.x), LayoutScaleY(pdev, p.y)};
}

enum class Axis { X, Y, Both };

// Angles are whole degrees, so a baseline at 1 degree already needs spacing on both axes.
Axis AxisOf(LONG angle) {
  if (angle == 0 || angle == 180) return Axis::X;
  if (angle == 90 || angle == 270) return Axis::Y;
  return Axis::Both;
}

// SetFont of the record's soft font unless the printer has it selected.
void SelectSoftFontForChunk(PDEV* pdev, SoftFontRecord* record, const TextFontInfo& info,
                            const SoftFontDownloadState& state, WORD chunkCode) {
  const char* current = reinterpret_cast<const char*>(pdev->SoftFontName);
  const bool sameName =
      current[0] != 0 && strncasecmp(current, record->CurrentName, sizeof record->CurrentName) == 0;
  // The early return needs all four facts: no resident font selected since, a current soft font,
  // no SetFont owed by the record, and the same name.
  if (GetResidentSelection(pdev).Selected != 1 && pdev->CurrentSoftFont != -1 &&
      record->SetFontPending == 0 && sameName)
    return;
  // The size is in device pixels: a 12 point font has height 1200, and at 600 dpi 1200 * 600 /
  // 7200 gives 100.
  const float size =
      float(info.CharSizeHeight) * float(pdev->Devmode->Public.dmYResolution) / 7200.0f;
  XLSetFont(pdev, state.CurrentName, state.CurrentNameLength, size, kSoftFontSymbolSet);
  record->SetFontPending = 0;
  SetCurrentSoftFontId(pdev, state, chunkCode);
  std::memset(pdev->SoftFontName, 0, sizeof pdev->SoftFontName);
  // The source may fill its array without a terminator, hence strnlen; the cleared last byte keeps
  // the copy terminated.
  std::memcpy(pdev->SoftFontName, record->CurrentName,
              std::min(sizeof pdev->SoftFontName - 1,
                       strnlen(record->CurrentName, sizeof record->CurrentName)));
  // The printer has left the resident font, so the next resident text must send its own SetFont.
  ClearResidentSelection(pdev);
}

void WriteChunk(PDEV* pdev, const GlyphRunEntry* entries, size_t count, Axis axis, const LONG* x,
                const LONG* y) {
  switch (axis) {
    case Axis::X:
      XLTextXSpacing(pdev, EntryBytes(entries), count, x);
      break;
    case Axis::Y:
      XLTextYSpacing(pdev, EntryBytes(entries), count, y);
      break;
    case Axis::Both:
      XLTextXYSpacing(pdev, EntryBytes(entries), count, x, y);
      break;
  }
}

}  // namespace

void FreeGlyphRunBlock(PDEV* pdev) {
  if (pdev == nullptr || pdev->GlyphRunBlock == nullptr) return;
  GlobalFree(pdev->GlyphRunBlock);
  pdev->GlyphRunBlock = nullptr;
}

GlyphRunEntry* BuildGlyphRun(PDEV* pdev, size_t count, GLYPHPOS* positions, const WCHAR* codes) {
  if (pdev == nullptr || positions == nullptr || count == 0) return nullptr;
  // Small runs still get room for 100 entries, which spares reallocations. The product is made in
  // 64 bits because the capacity is kept in a DWORD.
  const uint64_t bytes = uint64_t(std::max(kMinRunEntries, count)) * sizeof(GlyphRunEntry);
  if (bytes > 0xFFFFFFFFu) return nullptr;
  auto* entries = static_cast<GlyphRunEntry*>(pdev->GlyphRunBlock);
  // The first entry's Capacity holds the size of the whole block in bytes, not a fact about that
  // glyph.
  if (entries == nullptr || entries[0].Capacity < bytes) {
    FreeGlyphRunBlock(pdev);
    entries = static_cast<GlyphRunEntry*>(GlobalAlloc(GPTR, SIZE_T(bytes)));
    if (entries == nullptr) return nullptr;
    pdev->GlyphRunBlock = entries;
  }
  // Read before the loop clears the field and put back after it. A new block is zeroed, so its
  // size comes from the bytes just requested.
  const DWORD capacity = std::max<DWORD>(entries[0].Capacity, DWORD(bytes));
  for (size_t i = 0; i < count; ++i) {
    GlyphRunEntry& e = entries[i];
    e.Code = codes != nullptr ? codes[i] : WCHAR(positions[i].hg & 0xFFFF);
    e.Extra = 0;
    e.Advance = 0;
    e.PrinterCode = e.Code;
    e.Group = nullptr;
    e.Capacity = 0;
    e.Position = &positions[i];
  }
  entries[0].Capacity = capacity;
  return entries;
}

// Scales the font's design width to the height h, in 1/7200 inch, and rounds to whole pixels. With
// width 500 of 1000 units, h 1200 and 600 dpi, u is 12 and the default case gives (500 * 2400 /
// 12000 + 1) / 2 = 50 pixels.
DWORD DeviceGlyphAdvance(PDEV* pdev, FONTOBJ* font, HGLYPH code, DWORD h) {
  if (pdev == nullptr || pdev->Devmode == nullptr || font == nullptr) return 0;
  const DeviceFontRecord* record = DeviceFont(PdevFontTable(*pdev), font->iFace);
  if (record == nullptr || record->Ifi == nullptr) return 0;
  const LONG quality = pdev->Devmode->Public.dmPrintQuality;
  // Above 7200 the quotient u would be 0 and the divisions below would fail.
  if (quality <= 0 || quality > 7200) return 0;
  const uint64_t x = uint64_t(quality);
  const uint64_t u = 7200 / x;
  const uint64_t w = DeviceFontWidth(*record, code);
  const int e = record->Ifi->fwdUnitsPerEm;
  if (e <= 0) return 0;
  const uint64_t H = uint64_t(h) * 100;
  const DWORD typeface = font->iFace >= 1 && font->iFace <= kResidentFontCount
                             ? ResidentFontTypefaces[font->iFace - 1]
                             : 0;
  uint64_t d = 0;
  switch (typeface) {
    case 16602:
    case 16686:
    case 16901:
    case 31402:
    case 45101:
    case 45358: {
      // For these typefaces the em height is rounded to whole pixels before the width is scaled,
      // so rounding happens twice; the default case rounds once at the end.
      const uint64_t s = (H / (u * 50) + 1) / 2;
      d = (w * s * 2 / uint64_t(e) + 1) / 2;
      break;
    }
    default:
      d = (w * (H / 50) / (uint64_t(e) * u) + 1) / 2;
      break;
  }
  // When the resolution divides 7200 evenly this factor is 1; otherwise it corrects for the
  // fraction lost in u.
  return DWORD(std::min<uint64_t>(d * u * x / 7200, 0xFFFFFFFFu));
}

DWORD EngineGlyphAdvance(FONTOBJ* font, GLYPHPOS* position) {
  if (font == nullptr || position == nullptr) return 0;
  HGLYPH glyph = position->hg;
  PVOID data = nullptr;
  if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, &data) != 1 || data == nullptr) return 0;
  const FIX d = static_cast<const GLYPHDATA*>(data)->fxD;
  // The advance is a 28.4 fixed-point number: 168 is 10.5 pixels and comes back as 10. A zero or
  // negative advance gives 0.
  return d > 0 ? DWORD(d) >> 4 : 0;
}

BOOL FillGlyphRunCodes(PDEV* pdev, FONTOBJ* font, STROBJ* text, TextCallFlags flags,
                       GlyphRunEntry* entries, size_t count, const TextFontInfo& info) {
  if (pdev == nullptr || font == nullptr || entries == nullptr) return FALSE;
  const ULONG codePage = text != nullptr ? STROBJ_dwGetCodePage(text) : 0;
  const bool deviceFont = (font->flFontType & FO_TYPE_DEVICE) != 0;
  for (size_t i = 0; i < count; ++i) {
    GlyphRunEntry& e = entries[i];
    const HGLYPH handle = e.Position != nullptr ? e.Position->hg : 0;
    if (deviceFont) {
      e.Advance = WORD(
          std::min<DWORD>(DeviceGlyphAdvance(pdev, font, handle, info.CharSizeHeight), 0xFFFF));
      e.PrinterCode = WORD(MapCodeTo1252(codePage, e.Code, int32_t(handle & 0xFFFF)));
    } else {
      e.Advance = WORD(std::min<DWORD>(EngineGlyphAdvance(font, e.Position), 0xFFFF));
      if (flags.Substituted) {
        WORD fallback = e.PrinterCode;
        // Symbol fonts place their characters at 0xF000 and up, so 0xF041 is reduced to 0x41
        // before the mapping.
        if ((fallback & 0xF000) == 0xF000) fallback &= 0xFF;
        e.PrinterCode = WORD(MapCodeTo1252(codePage, e.Code, fallback));
      }
    }
  }
  return TRUE;
}

// Each call moves the stored origin, so calling it twice in a row for neighbouring glyphs yields
// the distance between them.
POINTL RelativeGlyphPosition(PDEV* pdev, const GLYPHPOS& position, bool scale) {
  TextOutputState* ts = DeviceTextState(pdev);
  const POINTL o = Scaled(pdev, position.ptl, scale);
  if (ts == nullptr) return {0, 0};
  const POINTL d{LONG(int64_t(o.x) - ts->LastOriginX), LONG(int64_t(o.y) - ts->LastOriginY)};
  ts->LastOriginX = o.x;
  ts->LastOriginY = o.y;
  return d;
}

void SetCharAttributes(PDEV* pdev, DWORD simulations, DWORD height) {
  TextOutputState* ts = DeviceTextState(pdev);
  if (ts == nullptr) return;
  const bool rotated = PlacementTurnedSideways(pdev);
  XLSetCharBoldValue(pdev, (simulations & FO_SIM_BOLD) != 0 ? 0.015f : 0.0f);
  if ((simulations & FO_SIM_ITALIC) == 0)
    XLSetCharShear(pdev, 0.0f, 0.0f);
  else if (rotated)
    XLSetCharShear(pdev, 0.0f, -0.316f);
  else
    XLSetCharShear(pdev, 0.316f, 0.0f);
  XLSetCharAngle(pdev, ts->CharAngle);
  // Equal scales are sent explicitly, so nothing depends on what the printer held before. For a
  // stretched font, width 600 at height 1200 gives a scale of 0.5.
  if (ts->Anisotropic == 0) {
    XLSetCharScale(pdev, 1.0f, 1.0f);
  } else if (height != 0) {
    const float s = float(ts->FontWidth) / float(height);
    if (rotated)
      XLSetCharScale(pdev, 1.0f, s);
    else
      XLSetCharScale(pdev, s, 1.0f);
  }
}

void ResetCharAttributes(PDEV* pdev) {
  XLSetCharAngle(pdev, 0);
  XLSetCharScale(pdev, 1.0f, 1.0f);
  XLSetCharBoldValue(pdev, 0.0f);
  XLSetCharShear(pdev, 0.0f, 0.0f);
}

// Writes a run as Text operators, with its own cursor for each piece. It returns FALSE before
// writing anything if an argument or a glyph position is missing.
BOOL WriteTextRun(PDEV* pdev, SoftFontRecord* record, TextFontInfo* info, GlyphRunEntry* entries,
                  size_t count, TextCallFlags flags, FONTOBJ*, STROBJ* text) {
  if (pdev == nullptr || info == nullptr || entries == nullptr || count == 0) return FALSE;
  TextOutputState* ts = DeviceTextState(pdev);
  if (ts == nullptr) return FALSE;
  const bool soft = IsSoftFont(*info);
  if (soft && record == nullptr) return FALSE;
  // Bitmap text is written with the layout's page scale taken off by XLTextOut, so its positions
  // are scaled here instead.
  const bool scale = flags.BitmapText && LaysOutPages(pdev->Layout);
  const LONG angle =
      text != nullptr && (text->flAccel & SO_ESC_NOT_ORIENT) != 0 ? 45 : ts->CharAngle;
  const Axis axis = AxisOf(angle);

  // The spacing of a long run takes a block of its own; without one the run
  // goes in pieces the call's own arrays hold.
  LONG callX[kCallSpacing], callY[kCallSpacing];
  LONG* xs = callX;
  LONG* ys = callY;
  size_t window = std::min(count, kCallSpacing);
  std::vector<LONG> block;
  if (count > kCallSpacing) {
    try {
      block.assign(count * 2, 0);
      xs = block.data();
      ys = block.data() + count;
      window = count;
    } catch (const std::bad_alloc&) {
      window = kCallSpacing;
    }
  }

  for (size_t i = 0; i < count; ++i) {
    if (entries[i].Position == nullptr) return FALSE;
  }
  SoftFontDownloadState state{};
  if (soft) state = DownloadStateOf(*record);

  // A window is the whole run, or 256 glyphs when no larger block could be had.
  for (size_t from = 0; from < count; from += window) {
    const size_t n = std::min(window, count - from);
    GlyphRunEntry* run = entries + from;
    // The distance from each glyph's origin to the next one's.
    for (size_t i = 0; i < n; ++i) {
      LONG dx = 0, dy = 0;
      if (text != nullptr && text->ulCharInc != 0) {
        const LONG inc = LONG(std::min<ULONG>(text->ulCharInc, 0x7FFFFFFF));
        dx = scale ? LayoutScaleX(pdev, inc) : inc;
        dy = scale ? LayoutScaleY(pdev, inc) : inc;
      } else {
        // Called for its side effect: it makes this glyph the last origin, so the next call
        // returns the distance onward. Origins 100, 150 and 210 give spacings 50, 60 and 0.
        RelativeGlyphPosition(pdev, *run[i].Position, scale);
        // Tests against the whole run, so the last glyph of a window still gets its distance to
        // the first glyph of the next one.
        if (from + i + 1 < count) {
          const POINTL d = RelativeGlyphPosition(pdev, *run[i + 1].Position, scale);
          dx = d.x;
          dy = d.y;
        }
      }
      xs[i] = axis == Axis::Y ? 0 : dx;
      ys[i] = axis == Axis::X ? 0 : dy;
    }
    POINTL pen = Scaled(pdev, run[0].Position->ptl, scale);
    for (size_t k = 0; k < n;) {
      size_t end = n;
      if (soft) {
        const WORD chunkCode = run[k].PrinterCode;
        SelectGlyphSoftFontName(pdev, &state, chunkCode, BYTE(info->LayoutQuarterTurns & 3));
        // The record gets the state before the font is selected, because the selection compares
        // the record's name with the printer's.
        KeepDownloadState(pdev, record, state);
        // A piece holds at least one glyph, so the loop over k always advances.
        end = k + 1;
        while (end < n && SameSoftFontPage(state, chunkCode, run[end].PrinterCode)) ++end;
        XLSetCursor(pdev, pen.x, pen.y);
        SelectSoftFontForChunk(pdev, record, *info, state, chunkCode);
      } else {
        XLSetCursor(pdev, pen.x, pen.y);
      }
      if (count == 1) {
        XLTextSingle(pdev, EntryBytes(run));
      } else {
        WriteChunk(pdev, run + k, end - k, axis, xs + k, ys + k);
      }
      // The pen moves by the same spacings the operator was given, so the next piece starts where
      // this one ended.
      for (size_t j = k; j < end; ++j) {
        if (axis != Axis::Y) pen.x = LONG(int64_t(pen.x) + xs[j]);
        if (axis != Axis::X) pen.y = LONG(int64_t(pen.y) + ys[j]);
      }
      k = end;
    }
  }
  return TRUE;
}

BOOL OutputGlyphRun(PDEV* pdev, LONG count, GLYPHPOS* positions, FONTOBJ* font, STROBJ* text,
                    TextCallFlags flags, const WCHAR* codes, SoftFontRecord* record,
                    TextFontInfo* info) {
  if (pdev == nullptr || info == nullptr) return FALSE;
  // A negative count is taken by its size; negating in 64 bits keeps the smallest LONG from
  // overflowing.
  const size_t n = count < 0 ? size_t(-int64_t(count)) : size_t(count);
  GlyphRunEntry* entries = BuildGlyphRun(pdev, n, positions, codes);
  if (entries == nullptr) return FALSE;
  if (!FillGlyphRunCodes(pdev, font, text, flags, entries, n, *info)) return FALSE;
  pdev->PageFlags |= kPageHasMarks;
  if (!flags.BitmapText) SetCharAttributes(pdev, info->Simulations, info->CharSizeHeight);
  BOOL ok = TRUE;
  if (IsSoftFont(*info)) {
    MapGlyphsToCache(pdev, record, entries, n);
    // The download may take fewer glyphs than offered; those are written before more are sent.
    // Zero means no progress and ends the run as failed.
    for (size_t done = 0; done < n && ok;) {
      const size_t d = DownloadGlyphs(pdev, record, *info, entries + done, n - done);
      if (d == 0) {
        ok = FALSE;
        break;
      }
      ok = WriteTextRun(pdev, record, info, entries + done, d, flags, font, text);
      done += d;
    }
  } else {
    ok = WriteTextRun(pdev, record, info, entries, n, flags, font, text);
  }
  // Reached after a failed download or write as well, so the attributes do not leak into later
  // text.
  if (!flags.BitmapText) ResetCharAttributes(pdev);
  return ok;
}
