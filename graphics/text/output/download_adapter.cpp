// The store's download functions over the soft-font download code.
#include "graphics/text/output/download_adapter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/render/layout/page_placement.h"
#include "graphics/render/raster/mono_scale.h"
#include "graphics/text/output/text_state.h"
#include "graphics/text/softfont/embolden.h"
#include "graphics/text/softfont/softfont_download.h"
#include "graphics/text/store/glyph_cache.h"
#include "library/system/memblock.h"
#include "winplat/engine_text.h"
#include "winplat/engine_ttfont.h"

namespace {

// Connects the soft-font store to the code that writes fonts to the printer, through the function
// table kOps. The store record holds what lasts between calls: Select copies it into a
// SoftFontDownloadState, lets the download code work on that copy and writes the changes back with
// KeepDownloadState. Download sends one glyph as an outline or a bitmap, with a blank as the last
// resort, while FormatName and BeginEnd store and use the record's current name. Remove resets the
// record and the store's totals together, so both agree that the printer no longer holds the
// glyphs. The table takes effect only once InstallSoftFontDownloadOps has run.
size_t NameLength(const char* name, size_t capacity) {
  return strnlen(name, capacity);
}

// Works from the header flags, so they are gathered before the removal call and cleared after it;
// with them cleared, the next Select starts from a state in which no header was sent.
void Remove(PDEV* pdev, SoftFontRecord* record, SoftFontGlyphState* state) {
  if (record == nullptr || state == nullptr) return;
  bool outline = state->TrueTypeHeaderSent != 0;
  BYTE pages = 0;
  // Packs the flags into one bit per page: headers sent for pages 0 and 2 give 0x05.
  for (int p = 0; p < kBitmapPageCount; ++p)
    if (state->PageHeaderSent[p] != 0) pages = BYTE(pages | (1u << p));
  RemoveSoftFont(pdev, record->Id, &outline, &pages);
  state->TrueTypeHeaderSent = 0;
  std::memset(state->PageHeaderSent, 0, sizeof state->PageHeaderSent);
  // What the fonts held in the printer is gone with them.
  SoftFontStore* store = DeviceSoftFontStore(pdev);
  // The groups stay linked to the font and are only marked empty. Their counts must leave the
  // store's totals before they are zeroed.
  for (GlyphGroupNode* g = state->Groups; g != nullptr; g = g->NextInFont) {
    if (store != nullptr) {
      // Subtracting no more than the total holds keeps it from wrapping below zero: a total of 3
      // and a group of 5 leave 0.
      store->GlyphsHeld -= std::min(store->GlyphsHeld, g->Downloaded);
      store->BytesHeld -= std::min(store->BytesHeld, g->Bytes);
    }
    g->Downloaded = 0;
    g->Bytes = 0;
    g->Assigned = 0;
  }
  record->CurrentName[0] = 0;
  ForgetResidentSelection(pdev);
}

// The blanks go to the font that holds the group's codes: for a bitmap font
// the page of those codes, whichever page or font is current.
void Placeholders(PDEV* pdev, SoftFontRecord* record, GlyphGroupNode* group) {
  if (record == nullptr || group == nullptr || group->Downloaded == 0) return;
  // The first character code of the group. A bitmap font is sent as one printer font per page of
  // codes, so this code picks the page and with it the id, while an outline font uses the record's
  // id alone.
  const DWORD first = DWORD(group->Index) * kGlyphGroupSlots;
  const DWORD id =
      record->Kind == kSoftFontBitmap ? record->Id + SoftFontPage(WORD(first)) : record->Id;
  const size_t length = FormatSoftFontName(pdev, BYTE(record->Kind), id);
  const DWORD count = std::min<DWORD>(group->Downloaded, kGlyphGroupSlots);
  // Sets one bit for each glyph sent, counted from the lowest slot: 3 glyphs give 0x0007. The
  // shift is done in 32 bits, so a count of 16 still gives 0xFFFF.
  const WORD slots = WORD((1u << count) - 1);
  DownloadPlaceholderChars(pdev, BYTE(record->Kind), pdev->FontNameBuffer + 1, length, group->Index,
                           slots);
}

LONG Select(PDEV* pdev, SoftFontStore*, SoftFontRecord* record, const TextFontInfo* info,
            GlyphRunEntry* entry, BOOL peek) {
  if (record == nullptr || info == nullptr || entry == nullptr) return -1;
  SoftFontDownloadState state = DownloadStateOf(*record);
  // Kept from before the call, so that the resident selection is cleared only when this very call
  // sent the outline header.
  const bool headerBefore = state.OutlineHeaderSent;
  const LONG id = SelectSoftFontForGlyph(pdev, &state, info->Font, info->Ifi, entry->PrinterCode,
                                         BYTE(info->LayoutQuarterTurns & 3), peek != FALSE);
  // Compares against the record as it was before the call, so it must come before
  // KeepDownloadState, which writes the new state into that record.
  const bool fellBack = !record->FellBackToBitmaps && state.FellBack;
  KeepDownloadState(pdev, record, state);
  if (!headerBefore && state.OutlineHeaderSent) ClearResidentSelection(pdev);
  // A font file the printer could not be given its outlines from marks the
  // document's fonts for a fresh start at the next document.
  if (fellBack && FONTOBJ_pvTrueTypeFontFile(info->Font, nullptr) != nullptr)
    --pdev->SoftFontsChanged;
  return id;
}

// A missing group or record ends the current character run, expressed as a null name of length 0;
// otherwise the run begins under the record's current name.
void BeginEnd(PDEV* pdev, SoftFontRecord* record, const TextFontInfo*, GlyphGroupNode* group) {
  if (group == nullptr || record == nullptr) {
    BeginOrEndChar(pdev, nullptr, 0);
    return;
  }
  BeginOrEndChar(pdev, reinterpret_cast<const BYTE*>(record->CurrentName),
                 NameLength(record->CurrentName, sizeof record->CurrentName));
}

// Prefers the bitmap the engine already attached to the glyph position and asks the font for it
// only when there is none. The result belongs to the engine and must not be freed here; null means
// no bitmap could be had.
const GLYPHBITS* GlyphBitsOf(const TextFontInfo& info, GlyphRunEntry& entry) {
  if (entry.Position == nullptr) return nullptr;
  if (entry.Position->pgdf != nullptr && entry.Position->pgdf->pgb != nullptr)
    return entry.Position->pgdf->pgb;
  if (info.Font == nullptr) return nullptr;
  HGLYPH glyph = entry.Position->hg;
  PVOID data = nullptr;
  if (FONTOBJ_cGetGlyphs(info.Font, FO_GLYPHBITS, 1, &glyph, &data) != 1 || data == nullptr)
    return nullptr;
  return static_cast<GLYPHDATA*>(data)->gdf.pgb;
}

// Passed to ScaleMonoBitmap as its scaling rule. The cast is needed because that callback receives
// a const device while the layout functions take a mutable one.
LONG LayoutExtent(const PDEV* pdev, LONG extent, bool vertical) {
  PDEV* device = const_cast<PDEV*>(pdev);
  return vertical ? LayoutScaleY(device, extent) : LayoutScaleX(device, extent);
}

// The bitmap and its origin at the layout's scale (the page scale is undone
// around bitmap text), as a GLYPHBITS block in `out`; false when it cannot
// be made.
bool ScaleGlyphToLayout(PDEV* pdev, const GLYPHBITS* bits, std::vector<BYTE>* out) {
  const LONG w = bits->sizlBitmap.cx, h = bits->sizlBitmap.cy;
  if (w <= 0 || h <= 0) return false;
  uint32_t width = uint32_t(w), height = uint32_t(h);
  // Rows of the monochrome bitmap are padded to whole bytes: a width of 9 pixels takes 2 bytes.
  const uint64_t rowBytes = (uint64_t(width) + 7) / 8;
  BYTE* scaled =
      ScaleMonoBitmap(pdev, {bits->aj, size_t(rowBytes * height)}, &width, &height, LayoutExtent);
  if (scaled == nullptr) return false;
  // ScaleMonoBitmap has replaced `width` and `height` with the scaled size, so the byte count has
  // to be worked out again from them.
  const size_t newBytes = size_t((uint64_t(width) + 7) / 8 * height);
  // The block is zeroed and keeps at least 4 bytes of bitmap data, however small the scaled glyph
  // is.
  out->assign(offsetof(GLYPHBITS, aj) + std::max<size_t>(newBytes, 4), 0);
  auto* glyph = reinterpret_cast<GLYPHBITS*>(out->data());
  glyph->ptlOrigin = {LayoutScaleX(pdev, bits->ptlOrigin.x), LayoutScaleY(pdev, bits->ptlOrigin.y)};
  glyph->sizlBitmap = {LONG(width), LONG(height)};
  std::memcpy(out->data() + offsetof(GLYPHBITS, aj), scaled, newBytes);
  // The scaled bitmap is a separate block owned by this function; its contents are copied out
  // before it is released.
  FreeLockedBlock(scaled);
  return true;
}

// The bitmap glyph as it goes to the printer: emboldened where the engine
// leaves bold to the driver, then scaled with the layout.
DWORD SendBitmapGlyph(PDEV* pdev, const TextFontInfo& info, const GLYPHBITS* bits, WORD code) {
  const DriverDevmode* settings = pdev->Devmode;
  const bool nup = pdev->Layout.PagesPerSide >= 0;
  // Without a page layout the bitmap goes out unscaled, and emboldening is left to
  // DownloadBitmapGlyph through its bold flag and height. Under a layout both are done here, and
  // the last call passes neither.
  if (!nup)
    return DownloadBitmapGlyph(pdev, bits, code, (info.Simulations & FO_SIM_BOLD) != 0,
                               LONG(info.ExactHeight));
  std::vector<BYTE> bold, scaled;
  if ((info.Simulations & FO_SIM_BOLD) != 0 && settings != nullptr &&
      (settings->OsKind == 7 || settings->OsKind == 8)) {
    if (!EmboldenGlyphBitmap(bits, LONG(info.ExactHeight), settings->Public.dmYResolution, &bold))
      return 0;
    // `bits` now points into `bold`, so that vector must stay alive and unchanged until the
    // scaling below is done.
    bits = reinterpret_cast<const GLYPHBITS*>(bold.data());
  }
  if (!ScaleGlyphToLayout(pdev, bits, &scaled)) return 0;
  return DownloadBitmapGlyph(pdev, reinterpret_cast<const GLYPHBITS*>(scaled.data()), code);
}

// A glyph the printer cannot be given goes as a blank under its code, so the
// code never prints whatever an earlier font left there.
LONG Download(PDEV* pdev, const TextFontInfo* info, GlyphRunEntry* entry, SoftFontRecord* record) {
  if (info == nullptr || entry == nullptr || record == nullptr) return -1;
  const WORD code = entry->PrinterCode;
  // Every kind other than bitmap takes the outline path. Zero bytes there, whether from a missing
  // font file, a missing position or a failed download, leads to the blank.
  if (record->Kind != kSoftFontBitmap) {
    ULONG size = 0;
    const auto* image = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(info->Font, &size));
    DWORD bytes = 0;
    if (image != nullptr && entry->Position != nullptr) {
      const WORD glyph = ResolveTrueTypeGlyphIndex(pdev, entry->Position->hg, entry->Code,
                                                   (info->TextFlags & SO_GLYPHINDEX_TEXTOUT) != 0);
      bytes = DownloadTrueTypeGlyph(pdev, {image, size}, record->FontOffset, glyph, code);
    }
    if (bytes != 0) return LONG(bytes);
    WriteBlankTrueTypeChar(pdev, code);
    return 8;
  }
  const GLYPHBITS* bits = GlyphBitsOf(*info, *entry);
  const DWORD bytes = bits != nullptr ? SendBitmapGlyph(pdev, *info, bits, code) : 0;
  if (bytes != 0) return LONG(bytes);
  WriteBlankBitmapChar(pdev, code);
  return 0;
}

// The name is built in the device's shared buffer, which other calls overwrite, so the record
// takes its own copy. It starts at the buffer's second character and is cut to leave room for the
// terminating zero.
void FormatName(PDEV* pdev, SoftFontRecord* record, int id) {
  if (record == nullptr) return;
  const size_t length = FormatSoftFontName(pdev, BYTE(record->Kind), DWORD(id));
  const size_t kept = std::min(length, sizeof record->CurrentName - 1);
  std::memcpy(record->CurrentName, pdev->FontNameBuffer + 1, kept);
  record->CurrentName[kept] = 0;
}

// The functions are matched to the table's members by position, so their order here must follow
// the declaration of SoftFontDownloadOps.
constexpr SoftFontDownloadOps kOps{Remove, Placeholders, Select, BeginEnd, Download, FormatName};

}  // namespace

SoftFontDownloadState DownloadStateOf(const SoftFontRecord& record) {
  SoftFontDownloadState s;
  s.Kind = BYTE(record.Kind);
  s.Id = record.Id;
  // A record without glyph state leaves the header fields of the new state at their defaults.
  if (record.GlyphState != nullptr) {
    s.OutlineHeaderSent = record.GlyphState->TrueTypeHeaderSent != 0;
    for (int p = 0; p < kBitmapPageCount; ++p)
      if (record.GlyphState->PageHeaderSent[p] != 0) s.PagesSent = BYTE(s.PagesSent | (1u << p));
  }
  s.FellBack = record.FellBackToBitmaps != 0;
  s.FontOffset = record.FontOffset;
  s.NumGlyphs = record.GlyphCount;
  // Bounded by both name buffers, the record's and the state's, since either could be the shorter;
  // the name is cut rather than overrun.
  const size_t length = std::min(NameLength(record.CurrentName, sizeof record.CurrentName),
                                 kSoftFontNameCapacity - 1);
  std::memcpy(s.CurrentName, record.CurrentName, length);
  s.CurrentName[length] = 0;
  s.CurrentNameLength = length;
  return s;
}

void KeepDownloadState(PDEV* pdev, SoftFontRecord* record, const SoftFontDownloadState& s) {
  if (record == nullptr) return;
  // Runs only on the change from outlines to bitmaps, not again for a record already marked. It
  // comes first, so the kind and header flags stored below are the ones that remain.
  if (s.FellBack && record->FellBackToBitmaps == 0) FallBackToBitmaps(pdev, record);
  record->Kind = s.Kind;
  if (record->GlyphState != nullptr) {
    record->GlyphState->TrueTypeHeaderSent = s.OutlineHeaderSent ? 1 : 0;
    for (int p = 0; p < kBitmapPageCount; ++p)
      record->GlyphState->PageHeaderSent[p] = (s.PagesSent >> p) & 1u;
  }
  // The state's offset may be wider than the record's 32 bits. It is capped rather than truncated,
  // so 0x100000000 becomes 0xFFFFFFFF and not 0.
  record->FontOffset = DWORD(std::min<uint64_t>(s.FontOffset, 0xFFFFFFFFu));
  record->GlyphCount = s.NumGlyphs;
  const size_t length = std::min(s.CurrentNameLength, sizeof record->CurrentName - 1);
  std::memcpy(record->CurrentName, s.CurrentName, length);
  record->CurrentName[length] = 0;
}

const SoftFontDownloadOps& SoftFontDownloadFunctions() {
  return kOps;
}

void InstallSoftFontDownloadOps() {
  SetSoftFontDownloadOps(&kOps);
}

void RemoveSoftFontDownloadOps() {
  // Clears the table only while this one is installed, so functions that something else has set
  // since then stay in place.
  if (&CurrentSoftFontDownloadOps() == &kOps) SetSoftFontDownloadOps(nullptr);
}
