/*
 * Thickens a one-bit glyph by ORing shifted copies of it over itself. The stroke width comes from
 * the font height and resolution; each source row is packed into 32-bit words, smeared to the
 * right, and then ORed into that many consecutive result rows to thicken it downward. The result
 * is written back as a glyph block of the same kind as the input, so it can be sent like an
 * ordinary glyph.
 */
#include "graphics/text/softfont/embolden.h"

#include <algorithm>
#include <cstring>

LONG BoldSmearPixels(LONG height, LONG yResolution) {
  if (yResolution <= 0) return 0;
  // At 600 dpi the unit is 4 * 100 = 400, so a height of 1000 rounds up to 3 pixels. Above 60000
  // dpi the division gives 0, which must not reach the divisor below.
  const int64_t unit = 4 * int64_t{60000 / yResolution};
  if (unit == 0) return 32;
  const int64_t n = (std::max<int64_t>(height, 0) + unit - 1) / unit;
  return static_cast<LONG>(std::clamp<int64_t>(n, 1, 32));
}

// The output is ORed into, not overwritten, so the caller has to fill it first. A shift of up to
// 32 still fits the 64-bit working value.
void SmearBitmapRow(const uint32_t* in, uint32_t* out, size_t words, LONG n) {
  for (size_t i = 0; i < words; ++i) {
    const uint64_t word = in[i];
    // The word in the high half of 64 bits: the bits shifted past its end
    // land in the low half, which belongs to the next word.
    uint64_t smeared = word << 32;
    for (LONG s = 1; s <= n; ++s) smeared |= (word << 32) >> s;
    out[i] |= static_cast<uint32_t>(smeared >> 32);
    // With n = 2, a word of 0x00000001 carries 0xC0000000 into the next word. The last word has no
    // neighbour, so its carry is dropped; the caller allows for the extra n pixels in the row
    // width.
    if (i + 1 < words) out[i + 1] |= static_cast<uint32_t>(smeared);
  }
}

bool EmboldenGlyphBitmap(const GLYPHBITS* bits, LONG height, LONG yResolution,
                         std::vector<BYTE>* out) {
  out->clear();
  if (bits == nullptr || yResolution <= 0) return false;
  const int64_t w = bits->sizlBitmap.cx, h = bits->sizlBitmap.cy;
  if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) return false;
  const LONG n = BoldSmearPixels(height, yResolution);
  // A width of 30 with a smear of 3 needs 33 pixels and so 2 words.
  const size_t words = static_cast<size_t>((w + n + 31) / 32);
  const size_t rows = static_cast<size_t>(h + n - 1);
  const size_t inRowBytes = static_cast<size_t>((w + 7) / 8);
  std::vector<uint32_t> source(words), smeared(words);
  std::vector<uint32_t> result(words * rows, 0);
  for (size_t r = 0; r < static_cast<size_t>(h); ++r) {
    std::fill(source.begin(), source.end(), 0);
    const BYTE* row = bits->aj + r * inRowBytes;
    for (size_t b = 0; b < inRowBytes; ++b)
      source[b / 4] |= static_cast<uint32_t>(row[b]) << (24 - 8 * (b % 4));
    std::copy(source.begin(), source.end(), smeared.begin());
    SmearBitmapRow(source.data(), smeared.data(), words, n);
    // The last source row reaches row h - 1 + n - 1, which is the final row allocated.
    for (size_t d = 0; d < static_cast<size_t>(n); ++d)
      for (size_t i = 0; i < words; ++i) result[(r + d) * words + i] |= smeared[i];
  }
  out->assign(offsetof(GLYPHBITS, aj) + std::max<size_t>(words * 4 * rows, 4), 0);
  auto* glyph = reinterpret_cast<GLYPHBITS*>(out->data());
  glyph->ptlOrigin = bits->ptlOrigin;
  // The width is given as whole words, so the byte length of a row worked out from it matches the
  // padded rows stored here.
  glyph->sizlBitmap = {static_cast<LONG>(words * 32), static_cast<LONG>(rows)};
  BYTE* to = out->data() + offsetof(GLYPHBITS, aj);
  // Words go out highest byte first, undoing the packing above whatever the machine's byte order.
  for (size_t i = 0; i < result.size(); ++i)
    for (size_t b = 0; b < 4; ++b) to[i * 4 + b] = static_cast<BYTE>(result[i] >> (24 - 8 * b));
  return true;
}
