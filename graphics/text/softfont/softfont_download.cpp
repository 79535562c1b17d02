/*
 * Writes soft fonts and their characters into the PCL XL stream. An outline font's header is built
 * from the engine's font file and also sets the cmap index that later turns handles into glyph
 * numbers; a bitmap font's header comes from the job's resolution. Characters follow as a small
 * head plus glyph data, with blank ones standing in where no data can be had. The character
 * functions write no BeginChar or EndChar themselves, except the placeholder run, so other callers
 * must bracket them with BeginOrEndChar. Fonts are named from their id, and removal rebuilds the
 * same names.
 */
#include "graphics/text/softfont/softfont_download.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "graphics/text/softfont/cmap_index.h"
#include "graphics/text/softfont/embolden.h"
#include "winplat/engine_ttfont.h"

namespace {

// Composite glyph flags.
constexpr WORD kArgsAreWords = 0x0001;
constexpr WORD kHaveScale = 0x0008;
constexpr WORD kMoreComponents = 0x0020;
constexpr WORD kHaveXYScale = 0x0040;
constexpr WORD kHaveTwoByTwo = 0x0080;

// Used right after FormatSoftFontName, together with the length it returned; the buffer's first
// byte is not part of what is sent.
const BYTE* NameBytes(const PDEV* pdev) {
  return pdev->FontNameBuffer + 1;
}

// The face name the engine gives in the metrics block, bounded by the
// block's own size and read byte-wise (the offset need not be aligned).
std::u16string FaceName(const IFIMETRICS* metrics) {
  std::u16string face;
  // The sign is tested before the cast, since a negative offset would turn into a large unsigned
  // one.
  if (metrics == nullptr || metrics->dpwszFaceName <= 0 ||
      static_cast<ULONG>(metrics->dpwszFaceName) >= metrics->cjThis)
    return face;
  const auto* text = reinterpret_cast<const BYTE*>(metrics) + metrics->dpwszFaceName;
  // Whole characters only; an odd byte at the block's end is not read.
  const size_t room = (metrics->cjThis - static_cast<ULONG>(metrics->dpwszFaceName)) / 2;
  for (size_t n = 0; n < room; ++n) {
    char16_t c;
    std::memcpy(&c, text + n * 2, sizeof c);
    if (c == 0) return face;
    face.push_back(c);
  }
  // No terminator inside the block: not a name to match a font by.
  return std::u16string();
}

void SendHeaderBlock(PDEV* pdev, const std::vector<BYTE>& block) {
  // ReadFontHeader carries at most 0xFFFF bytes: a longer header goes in
  // several blocks, which the printer joins.
  size_t at = 0;
  // A header of 70000 bytes goes as blocks of 65535 and 4465.
  while (at < block.size()) {
    const size_t piece = std::min<size_t>(block.size() - at, 0xFFFF);
    XLReadFontHeader(pdev, static_cast<WORD>(piece));
    XLWriteDataLength(pdev, static_cast<DWORD>(piece));
    XLWriteDirect(pdev, block.data() + at, static_cast<DWORD>(piece));
    at += piece;
  }
}

// The size announced covers head and data together and must equal the bytes written after it, or
// the reader of the stream loses its place.
void SendChar(PDEV* pdev, WORD code, const BYTE* head, std::span<const BYTE> data) {
  const DWORD size = static_cast<DWORD>(kCharHeadSize + data.size());
  XLReadChar(pdev, code, size);
  XLWriteDataLength(pdev, size);
  XLWriteDirect(pdev, head, kCharHeadSize);
  if (!data.empty()) XLWriteDirect(pdev, data.data(), static_cast<DWORD>(data.size()));
}

}  // namespace

// Any kind other than the bitmap one gets the outline prefix.
size_t FormatSoftFontName(PDEV* pdev, BYTE kind, DWORD n) {
  return FormatXLFontName(pdev, kind == kSoftFontBitmap ? "BTT" : "OTT", n);
}

// Everything that can be refused is checked before the first operator is written, so a return of 0
// leaves no half-finished header in the stream. On success the device's cmap index describes this
// font.
int WriteTrueTypeFontHeader(PDEV* pdev, std::span<const BYTE> image, std::u16string_view face,
                            DWORD id, TrueTypeDownload* download) {
  uint64_t offset = 0;
  TrueTypeFontInfo info;
  if (image.empty() || !CheckTrueTypeCollection(image, face, &offset) ||
      !IndexTrueTypeTables(image, offset, &info))
    return 0;
  if (!BuildCmapIndex(pdev, &info)) return 0;
  std::vector<BYTE> block;
  if (!info.has(kTTHhea) || !info.has(kTTHmtx) || info.lengths[kTTHhea] < kHheaCopySize ||
      !BuildTrueTypeFontHeader(info, &block)) {
    // The index was already set for this font; it is cleared again because the font is not going
    // to the printer.
    BuildCmapIndex(pdev, nullptr);
    return 0;
  }
  const size_t length = FormatSoftFontName(pdev, kSoftFontOutline, id);
  XLBeginFontHeader(pdev, NameBytes(pdev), length, 0);
  SendHeaderBlock(pdev, block);
  XLOperator(pdev, xl::EndFontHeader);
  // No soft font counts as the current one after a header has been sent.
  pdev->CurrentSoftFont = -1;
  if (download != nullptr) {
    download->FontOffset = offset;
    // The glyph count is the 16-bit field at offset 4 of the maxp table.
    download->NumGlyphs = TTU16(info.maxp + 4);
  }
  return 1;
}

int DownloadTrueTypeFontHeader(PDEV* pdev, FONTOBJ* font, const IFIMETRICS* metrics, DWORD id,
                               TrueTypeDownload* download) {
  if (font == nullptr || metrics == nullptr) return 0;
  ULONG size = 0;
  const auto* image = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(font, &size));
  if (image == nullptr || size == 0) return 0;
  return WriteTrueTypeFontHeader(pdev, {image, size}, FaceName(metrics), id, download);
}

WORD ResolveTrueTypeGlyphIndex(PDEV* pdev, HGLYPH handle, WCHAR character, bool glyphIndexText) {
  const CmapIndex index = GetCmapIndex(pdev);
  // Only a symbol subtable (platform 3, encoding 0) needs the lookup. In the other cases the
  // handle's low 16 bits are taken as the glyph number.
  if (glyphIndexText || index.Segments == nullptr || index.PlatformId != 3 || index.EncodingId != 0)
    return static_cast<WORD>(handle);
  // With OsKind 7 the handle carries the character code; otherwise the text's own character is
  // looked up.
  const bool handleIsCode = pdev->Devmode != nullptr && pdev->Devmode->OsKind == 7;
  return CmapCharToGlyph(index, handleIsCode ? static_cast<WORD>(handle) : character);
}

// Sends one glyph without following components. If its data, metrics or head can't be had, a blank
// goes under the same code, so the code is still defined, and only the base size is counted.
DWORD DownloadTrueTypeGlyphData(PDEV* pdev, const TrueTypeFontInfo& info, WORD glyph, WORD code) {
  std::span<const BYTE> data;
  SHORT lsb = 0;
  WORD advance = 0;
  std::array<BYTE, kCharHeadSize> head{};
  if (!TrueTypeGlyphData(info, glyph, &data) || !TrueTypeGlyphMetrics(info, glyph, &lsb, &advance) ||
      !BuildTrueTypeCharHead(data.size(), lsb, advance, glyph, &head)) {
    WriteBlankTrueTypeChar(pdev, code);
    return kTrueTypeCharSizeBase;
  }
  SendChar(pdev, code, head.data(), data);
  return static_cast<DWORD>(data.size() + kTrueTypeCharSizeBase);
}

DWORD DownloadTrueTypeGlyph(PDEV* pdev, std::span<const BYTE> image, uint64_t fontOffset,
                            WORD glyph, WORD code) {
  TrueTypeFontInfo info;
  // Without these tables nothing is sent and the count is 0; past this point the code gets at
  // least a blank character.
  if (!IndexTrueTypeTables(image, fontOffset, &info) || !info.has(kTTHead) || !info.has(kTTHhea) ||
      !info.has(kTTLoca) || !info.has(kTTGlyf))
    return 0;
  DWORD sent = DownloadTrueTypeGlyphData(pdev, info, glyph, code);
  std::span<const BYTE> data;
  // A glyph starts with a 10-byte header whose first word is the contour count; a negative count
  // marks a composite. Simple glyphs are complete after the one character sent above.
  if (!TrueTypeGlyphData(info, glyph, &data) || data.size() < 10 ||
      static_cast<SHORT>(TTU16(data.data())) >= 0)
    return sent;
  // A composite: its components go under their own code; components of
  // components are not followed. A component the composite names again is
  // with the printer already: sending it once per mention would let a small
  // glyph that names one large glyph thousands of times grow the job by
  // gigabytes.
  std::vector<bool> done(0x10000, false);
  uint64_t at = 10;
  // Each record needs at least its flags and glyph number. Truncated data ends the walk here even
  // when the flags promise more components.
  while (TTFits(data.size(), at, 4)) {
    const WORD flags = TTU16(data.data() + at);
    const WORD component = TTU16(data.data() + at + 2);
    if (!done[component]) {
      done[component] = true;
      sent += DownloadTrueTypeGlyphData(pdev, info, component, kComponentCharCode);
    }
    if ((flags & kMoreComponents) == 0) break;
    // The record's length depends on its flags: 4 fixed bytes, 4 or 2 for the arguments, then the
    // optional scale. Flags 0x0029 give 4 + 4 + 2 = 10, so a first record at 10 is followed by one
    // at 20.
    at += 4 + ((flags & kArgsAreWords) != 0 ? 4 : 2);
    if ((flags & kHaveScale) != 0)
      at += 2;
    else if ((flags & kHaveXYScale) != 0)
      at += 4;
    else if ((flags & kHaveTwoByTwo) != 0)
      at += 8;
  }
  return sent;
}

int DownloadBitmapFontHeader(PDEV* pdev, DWORD fontId, BYTE orientation) {
  if (pdev->Devmode == nullptr) return 0;
  // The two resolutions come from the public devmode: print quality for x, the y resolution for y.
  const auto header =
      BuildBitmapFontHeader(orientation, static_cast<WORD>(pdev->Devmode->Public.dmPrintQuality),
                            static_cast<WORD>(pdev->Devmode->Public.dmYResolution));
  const size_t length = FormatSoftFontName(pdev, kSoftFontBitmap, fontId);
  XLBeginFontHeader(pdev, NameBytes(pdev), length, 0);
  XLReadFontHeader(pdev, static_cast<WORD>(header.size()));
  XLWriteEmbeddedData(pdev, header.data(), static_cast<DWORD>(header.size()));
  XLOperator(pdev, xl::EndFontHeader);
  pdev->CurrentSoftFont = -1;
  return 1;
}

// Returns the bitmap bytes alone, without the head, unlike the outline functions, which add a base
// size. A result of 0 means nothing was written.
DWORD DownloadBitmapGlyph(PDEV* pdev, const GLYPHBITS* bits, WORD code) {
  if (bits == nullptr) return 0;
  const int64_t width = bits->sizlBitmap.cx, height = bits->sizlBitmap.cy;
  // The head stores both sizes in 16 bits, so larger glyphs can't be described.
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return 0;
  // Rows are padded to whole bytes: 20 pixels take 3 bytes, and 10 such rows make 30.
  const uint64_t rowBytes = (static_cast<uint64_t>(width) + 7) / 8;
  const uint64_t total = rowBytes * static_cast<uint64_t>(height);
  if (total > 0xFFFFFFFFu - kCharHeadSize) return 0;
  const WORD left = static_cast<WORD>(bits->ptlOrigin.x);
  // The sign is turned round because the glyph's y grows downward: an origin of -20 is sent as 20
  // above the baseline.
  const WORD top = static_cast<WORD>(-bits->ptlOrigin.y);
  const BYTE head[kCharHeadSize] = {0,
                                    0,
                                    static_cast<BYTE>(left >> 8),
                                    static_cast<BYTE>(left),
                                    static_cast<BYTE>(top >> 8),
                                    static_cast<BYTE>(top),
                                    static_cast<BYTE>(width >> 8),
                                    static_cast<BYTE>(width),
                                    static_cast<BYTE>(height >> 8),
                                    static_cast<BYTE>(height)};
  const DWORD size = static_cast<DWORD>(kCharHeadSize + total);
  XLReadChar(pdev, code, size);
  XLWriteDataLength(pdev, size);
  XLWriteDirect(pdev, head, kCharHeadSize);
  // The bitmap goes out in pieces of at most kBitmapRowPiece bytes, the last one holding the
  // remainder; together they make up the announced size.
  for (uint64_t at = 0; at < total; at += kBitmapRowPiece)
    XLWriteDirect(pdev, bits->aj + at,
                  static_cast<DWORD>(std::min<uint64_t>(kBitmapRowPiece, total - at)));
  return static_cast<DWORD>(total);
}

DWORD DownloadBitmapGlyph(PDEV* pdev, const GLYPHBITS* bits, WORD code, bool simulatedBold,
                          LONG exactHeight) {
  const DriverDevmode* settings = pdev->Devmode;
  // Bold is simulated here only for OsKind 7 and 8; with other values the glyph goes out as it
  // came, even if bold was asked for.
  if (!simulatedBold || settings == nullptr || (settings->OsKind != 7 && settings->OsKind != 8))
    return DownloadBitmapGlyph(pdev, bits, code);
  std::vector<BYTE> bold;
  // A glyph that can't be emboldened, such as an empty one, is not sent plain instead; the result
  // is 0.
  if (!EmboldenGlyphBitmap(bits, exactHeight, settings->Public.dmYResolution, &bold)) return 0;
  return DownloadBitmapGlyph(pdev, reinterpret_cast<const GLYPHBITS*>(bold.data()), code);
}

// The empty data span makes this a character of head bytes only.
void WriteBlankTrueTypeChar(PDEV* pdev, WORD code) {
  const auto blank = BlankTrueTypeChar();
  SendChar(pdev, code, blank.data(), {});
}

void WriteBlankBitmapChar(PDEV* pdev, WORD code) {
  const auto blank = BlankBitmapChar();
  SendChar(pdev, code, blank.data(), {});
}

// One function serves both ends of a character run: a name opens it, null closes it.
void BeginOrEndChar(PDEV* pdev, const BYTE* name, size_t length) {
  if (name == nullptr)
    XLOperator(pdev, xl::EndChar);
  else
    XLBeginChar(pdev, name, length);
}

void DownloadPlaceholderChars(PDEV* pdev, BYTE kind, const BYTE* name, size_t length, DWORD group,
                              WORD slots) {
  // A null name has to stop here, since passing it on would write an EndChar with no BeginChar
  // before it. With no slots set, an empty run is avoided too.
  if (slots == 0 || name == nullptr) return;
  BeginOrEndChar(pdev, name, length);
  for (DWORD s = 0; s < 16; ++s) {
    if ((slots & (1u << s)) == 0) continue;
    // Each group covers 16 codes, one per bit of the mask: bit 3 of group 2 is code 35.
    const WORD code = static_cast<WORD>(group * 16 + s);
    if (kind == kSoftFontBitmap)
      WriteBlankBitmapChar(pdev, code);
    else
      WriteBlankTrueTypeChar(pdev, code);
  }
  BeginOrEndChar(pdev, nullptr, 0);
}

// Removes what the flags say was sent and clears them, so a second call with the same flags writes
// no further removals. Either pointer may be null to skip that kind.
void RemoveSoftFont(PDEV* pdev, DWORD id, bool* outlineSent, BYTE* pagesSent) {
  if (outlineSent != nullptr && *outlineSent) {
    const size_t length = FormatSoftFontName(pdev, kSoftFontOutline, id);
    XLRemoveFont(pdev, NameBytes(pdev), length);
    *outlineSent = false;
  }
  if (pagesSent != nullptr) {
    // A bitmap font is sent as up to 8 pages, each a font of its own named id + p. A mask of 0x05
    // removes id and id + 2.
    for (DWORD p = 0; p < 8; ++p) {
      if ((*pagesSent & (1u << p)) == 0) continue;
      const size_t length = FormatSoftFontName(pdev, kSoftFontBitmap, id + p);
      XLRemoveFont(pdev, NameBytes(pdev), length);
    }
    *pagesSent = 0;
  }
  // The remembered name and current font are dropped even if nothing was removed, so a removed
  // font is not taken for the selected one.
  std::memset(pdev->SoftFontName, 0, sizeof pdev->SoftFontName);
  pdev->CurrentSoftFont = -1;
}
