/*
 * Decides which printer font a code is printed from and sends that font's header when it is first
 * needed. The caller's SoftFontDownloadState carries the progress: its kind, the headers already
 * sent and the current name, which is copied out of the device's shared name buffer. An outline
 * state can turn into a bitmap one during selection, and the other functions then follow the new
 * kind.
 */
#include "graphics/text/softfont/softfont_select.h"

#include <algorithm>
#include <cstring>

#include "graphics/text/softfont/cmap_index.h"
#include "graphics/text/softfont/softfont_download.h"
#include "graphics/text/softfont/truetype_file.h"
#include "winplat/engine_ttfont.h"

namespace {

void KeepName(PDEV* pdev, SoftFontDownloadState* state, size_t length) {
  // At most 23 characters are kept, leaving room for the closing zero. The name must be copied
  // before another one is formatted into the device's buffer.
  length = std::min(length, kSoftFontNameCapacity - 1);
  std::memcpy(state->CurrentName, pdev->FontNameBuffer + 1, length);
  state->CurrentName[length] = 0;
  state->CurrentNameLength = length;
}

// The bitmap page's name, and its header the first time (not when peeking).
void SelectBitmapPage(PDEV* pdev, SoftFontDownloadState* state, WORD code, BYTE orientation,
                      bool peek) {
  const DWORD page = SoftFontPage(code);
  // The bit is set only when the download answers 1, so a header that failed is tried again at the
  // next call that is not a peek.
  if (!peek && (state->PagesSent & (1u << page)) == 0 &&
      DownloadBitmapFontHeader(pdev, state->Id + page, orientation) == 1)
    state->PagesSent = static_cast<BYTE>(state->PagesSent | (1u << page));
  // The name is set even when peeking or after a failed header. For id 8 and code 300 the page is
  // 1 and the number is 9.
  KeepName(pdev, state, FormatSoftFontName(pdev, kSoftFontBitmap, state->Id + page));
}

// Points the character-map index at this font again.
void ReindexCmap(PDEV* pdev, const SoftFontDownloadState& state, FONTOBJ* font) {
  ULONG size = 0;
  const auto* image = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(font, &size));
  TrueTypeFontInfo info;
  // The offset saved at header download picks the same collection member again without a search by
  // name. If the file is gone or cannot be indexed, the index is built from null rather than left
  // on the previous font.
  if (image != nullptr && IndexTrueTypeTables({image, size}, state.FontOffset, &info))
    BuildCmapIndex(pdev, &info);
  else
    BuildCmapIndex(pdev, nullptr);
}

}  // namespace

LONG SelectSoftFontForGlyph(PDEV* pdev, SoftFontDownloadState* state, FONTOBJ* font,
                            const IFIMETRICS* metrics, WORD code, BYTE orientation, bool peek) {
  if (state->Kind != kSoftFontBitmap) {
    if (state->OutlineHeaderSent) {
      ReindexCmap(pdev, *state, font);
    } else {
      TrueTypeDownload download;
      if (DownloadTrueTypeFontHeader(pdev, font, metrics, state->Id, &download) == 1) {
        state->OutlineHeaderSent = true;
        state->FontOffset = download.FontOffset;
        state->NumGlyphs = download.NumGlyphs;
      } else {
        // Nothing of the outline font reached the printer: the same id
        // serves the bitmap pages from now on.
        state->Kind = kSoftFontBitmap;
        state->FellBack = true;
        // With no page marked as sent, the bitmap branch below sends the page header in this same
        // call, unless it is a peek.
        state->PagesSent = 0;
      }
    }
  }
  // The kind is tested again, not in an else, because the block above may just have changed it.
  if (state->Kind == kSoftFontBitmap) {
    SelectBitmapPage(pdev, state, code, orientation, peek);
    return static_cast<LONG>(state->Id + SoftFontPage(code));
  }
  KeepName(pdev, state, FormatSoftFontName(pdev, kSoftFontOutline, state->Id));
  return static_cast<LONG>(state->Id);
}

void SelectGlyphSoftFontName(PDEV* pdev, SoftFontDownloadState* state, WORD code,
                             BYTE orientation) {
  if (state->Kind != kSoftFontBitmap) {
    KeepName(pdev, state, FormatSoftFontName(pdev, kSoftFontOutline, state->Id));
    return;
  }
  // Passing false sends a page header that an earlier peek held back.
  SelectBitmapPage(pdev, state, code, orientation, false);
}

bool SameSoftFontPage(const SoftFontDownloadState& state, WORD chunkCode, WORD code) {
  if (state.Kind != kSoftFontBitmap) return true;
  const DWORD page = SoftFontPage(code);
  // A code on the same page still answers false until that page's header is sent. With a chunk
  // begun at 272 and page 1 sent, 300 stays in the chunk and 600, on page 2, does not.
  return page == SoftFontPage(chunkCode) && (state.PagesSent & (1u << page)) != 0;
}

void SetCurrentSoftFontId(PDEV* pdev, const SoftFontDownloadState& state, WORD chunkCode) {
  // This must give the same id that SelectSoftFontForGlyph returns for the code.
  pdev->CurrentSoftFont = static_cast<LONG>(
      state.Kind != kSoftFontBitmap ? state.Id : state.Id + SoftFontPage(chunkCode));
}
