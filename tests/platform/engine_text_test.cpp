// The engine's text objects: string objects and their enumeration, font
// metrics attached to a font object, and glyph data from a glyph source.
#include "winplat/engine_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "winplat/fontxform.h"
#include "winplat/kernel.h"

namespace {

TEST(EngineText, StringObjectHandsGlyphsAllAtOnceOrInBatches) {
  const HGLYPH glyphs[] = {10, 11, 12, 13, 14};
  const WCHAR chars[] = {u'a', u'b', u'c', u'd', u'e'};
  const POINTL at[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
  // One description serves both string objects; enumBatch stays 0 for the first, which means all
  // glyphs are handed over at once.
  WinPlatStrObjDesc desc{};
  desc.cGlyphs = 5;
  desc.glyphs = glyphs;
  desc.chars = chars;
  desc.positions = at;
  desc.flAccel = SO_GLYPHINDEX_TEXTOUT;
  desc.codePage = 1252;
  desc.rclBkGround = {1, 2, 30, 40};

  STROBJ* whole = WinPlatCreateStrObj(&desc);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->cGlyphs, 5u);
  EXPECT_EQ(whole->flAccel, SO_GLYPHINDEX_TEXTOUT);
  EXPECT_EQ(whole->rclBkGround.bottom, 40);
  // Without batching, the positions are directly available in pgp, each pairing a glyph with its
  // point; entry 3 is glyph 13 at (7, 8). No glyph data is attached, so pgdf is null.
  ASSERT_NE(whole->pgp, nullptr);
  EXPECT_EQ(whole->pgp[3].hg, 13u);
  EXPECT_EQ(whole->pgp[3].ptl.y, 8);
  EXPECT_EQ(whole->pgp[3].pgdf, nullptr);
  ASSERT_NE(whole->pwszOrg, nullptr);
  EXPECT_EQ(whole->pwszOrg[4], u'e');
  // The input has five characters and no terminator, so the zero at index 5 was added by the
  // object's own copy.
  EXPECT_EQ(whole->pwszOrg[5], 0);
  EXPECT_EQ(STROBJ_dwGetCodePage(whole), 1252u);

  // With a batch size, pgp is null and the glyphs must be fetched through STROBJ_bEnum. Leaving
  // out the characters is allowed and gives a null pwszOrg.
  desc.enumBatch = 2;
  desc.chars = nullptr;
  STROBJ* batched = WinPlatCreateStrObj(&desc);
  ASSERT_NE(batched, nullptr);
  EXPECT_EQ(batched->pgp, nullptr);
  EXPECT_EQ(batched->pwszOrg, nullptr);
  // Two rounds: the enumeration starts again.
  for (int round = 0; round < 2; ++round) {
    STROBJ_vEnumStart(batched);
    std::vector<ULONG> counts;
    std::vector<HGLYPH> seen;
    BOOL more = TRUE;
    while (more) {
      ULONG n = 0;
      GLYPHPOS* pos = nullptr;
      // TRUE means more batches follow, so the last batch comes with FALSE. The counts and glyphs
      // are therefore collected before the loop tests the result: five glyphs in twos give 2, 2
      // and 1.
      more = STROBJ_bEnum(batched, &n, &pos);
      // DDI_ERROR is not zero, so without this check a failing enumeration would look like "more"
      // and keep the loop running.
      ASSERT_NE(more, BOOL(DDI_ERROR));
      counts.push_back(n);
      for (ULONG i = 0; i < n; ++i) seen.push_back(pos[i].hg);
    }
    EXPECT_EQ(counts, (std::vector<ULONG>{2, 2, 1}));
    EXPECT_EQ(seen, (std::vector<HGLYPH>{10, 11, 12, 13, 14}));
  }
  // The preset 9 shows that a call past the end really writes a count of 0. Running out is FALSE,
  // not DDI_ERROR.
  ULONG n = 9;
  GLYPHPOS* pos = nullptr;
  EXPECT_EQ(STROBJ_bEnum(batched, &n, &pos), FALSE);
  EXPECT_EQ(n, 0u);

  WinPlatDeleteStrObj(whole);
  WinPlatDeleteStrObj(batched);
  // A STROBJ that was not created by the engine gets DDI_ERROR from enumeration and 0 as its code
  // page.
  STROBJ stranger{};
  EXPECT_EQ(STROBJ_bEnum(&stranger, &n, &pos), BOOL(DDI_ERROR));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(STROBJ_dwGetCodePage(&stranger), 0u);

  WinPlatStrObjDesc missing{};
  // One glyph is claimed but no glyph array is given, so creation fails.
  missing.cGlyphs = 1;
  EXPECT_EQ(WinPlatCreateStrObj(&missing), nullptr);
}

// An IFIMETRICS block with a face name after the structure.
std::vector<ULONGLONG> MetricsWithFace(const char16_t* face, size_t length) {
  // The size covers the structure, the name and a two-byte terminator. Storage is in eight-byte
  // units, rounded up, so that the structure is aligned; the zero fill supplies the terminator,
  // because the copy below takes just the letters. The returned vector owns the block and must
  // outlive pointers into it.
  const size_t bytes = sizeof(IFIMETRICS) + (length + 1) * 2;
  std::vector<ULONGLONG> block((bytes + 7) / 8, 0);
  auto* ifi = reinterpret_cast<IFIMETRICS*>(block.data());
  ifi->cjThis = ULONG(bytes);
  // The name is located by its byte offset from the start of the block, here directly after the
  // structure.
  ifi->dpwszFaceName = PTRDIFF(sizeof(IFIMETRICS));
  ifi->fwdUnitsPerEm = 2048;
  std::memcpy(reinterpret_cast<BYTE*>(block.data()) + sizeof(IFIMETRICS), face, length * 2);
  return block;
}

TEST(EngineText, MetricsAreCopiedCheckedAndDroppedWithTheObject) {
  FONTOBJ* font = WinPlatCreateFontObj(0, FO_TYPE_TRUETYPE, nullptr);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(FONTOBJ_pifi(font), nullptr);
  auto block = MetricsWithFace(u"Arial", 5);
  auto* source = reinterpret_cast<IFIMETRICS*>(block.data());
  ASSERT_TRUE(WinPlatSetFontObjIfiMetrics(font, source, source->cjThis));
  source->fwdUnitsPerEm = 1;  // the engine keeps its own copy
  IFIMETRICS* ifi = FONTOBJ_pifi(font);
  ASSERT_NE(ifi, nullptr);
  EXPECT_EQ(ifi->fwdUnitsPerEm, 2048);
  const auto* name =
      reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName);
  EXPECT_EQ(std::u16string(name), u"Arial");

  // A name running past the block, or a block shorter than it says.
  auto bad = MetricsWithFace(u"Arial", 5);
  auto* badIfi = reinterpret_cast<IFIMETRICS*>(bad.data());
  // The offset equals the block's size, so the name would begin exactly one past the last byte.
  badIfi->dpwszFaceName = PTRDIFF(badIfi->cjThis);
  EXPECT_FALSE(WinPlatSetFontObjIfiMetrics(font, badIfi, badIfi->cjThis));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  bad = MetricsWithFace(u"Arial", 5);
  badIfi = reinterpret_cast<IFIMETRICS*>(bad.data());
  // The block says it is one byte longer than the size passed with it.
  EXPECT_FALSE(WinPlatSetFontObjIfiMetrics(font, badIfi, badIfi->cjThis - 1));
  EXPECT_EQ(FONTOBJ_pifi(font)->fwdUnitsPerEm, 2048);  // the good copy stays

  // Null with size 0 removes the metrics and counts as success.
  ASSERT_TRUE(WinPlatSetFontObjIfiMetrics(font, nullptr, 0));
  EXPECT_EQ(FONTOBJ_pifi(font), nullptr);
  // Metrics are attached again so that deleting the object has something to drop.
  ASSERT_TRUE(WinPlatSetFontObjIfiMetrics(font, source, source->cjThis));
  WinPlatDeleteFontObj(font);
  EXPECT_EQ(FONTOBJ_pifi(font), nullptr);
}

// The context behind the glyph callbacks. It counts requests and releases, and holds a bitmap
// whose rows are two bytes apart although four pixels need one; the second byte of each row is
// padding.
struct FakeRasteriser {
  int calls = 0;
  int released = 0;
  BYTE rows[6] = {0xF0, 0x00, 0xA0, 0x00, 0x50, 0x00};  // 4 x 3, stride 2
};

BOOL FakeGlyph(void* context, HGLYPH glyph, BOOL wantBits, WinPlatGlyphImage* out) {
  auto* r = static_cast<FakeRasteriser*>(context);
  // Requests are counted before the glyph is checked, so refused glyphs count too.
  ++r->calls;
  if (glyph != 7) return FALSE;
  out->origin = {1, -3};
  out->size = {4, 3};
  // The rows point into the context itself, so it must stay alive while it serves as a source.
  // Without wantBits just the measurements are filled in.
  out->rows = wantBits ? r->rows : nullptr;
  out->stride = 2;
  // The advance is 5.5 pixels in 28.4: 5 * 16 + 8 = 88.
  out->fxD = 5 * 16 + 8;
  out->ptfxD = {5 * 16 + 8, 0};
  return TRUE;
}

void FakeRelease(void* context) {
  ++static_cast<FakeRasteriser*>(context)->released;
}

TEST(EngineText, GlyphBitsComeFromTheSourceAndItIsReleasedOnce) {
  FONTOBJ* font = WinPlatCreateFontObj(0, FO_TYPE_TRUETYPE, nullptr);
  ASSERT_NE(font, nullptr);
  HGLYPH glyph = 7;
  PVOID data = nullptr;
  EXPECT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, &data), 0u);  // no source yet

  FakeRasteriser r;
  const WinPlatGlyphSource source{&r, FakeGlyph, FakeRelease};
  ASSERT_TRUE(WinPlatSetFontObjGlyphSource(font, &source));
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, &data), 1u);
  auto* gd = static_cast<GLYPHDATA*>(data);
  ASSERT_NE(gd, nullptr);
  EXPECT_EQ(gd->hg, 7u);
  EXPECT_EQ(gd->fxD, 88);
  // ptqD keeps the same 88 in the upper 32 bits of a 64-bit value.
  EXPECT_EQ(gd->ptqD.x >> 32, 88);
  const GLYPHBITS* gb = gd->gdf.pgb;
  ASSERT_NE(gb, nullptr);
  EXPECT_EQ(gb->ptlOrigin.x, 1);
  EXPECT_EQ(gb->ptlOrigin.y, -3);
  EXPECT_EQ(gb->sizlBitmap.cx, 4);
  EXPECT_EQ(gb->sizlBitmap.cy, 3);
  // Rows are packed to whole bytes.
  EXPECT_EQ(gb->aj[0], 0xF0);
  EXPECT_EQ(gb->aj[1], 0xA0);
  EXPECT_EQ(gb->aj[2], 0x50);

  // Asked again: the engine answers from what it kept.
  const int calls = r.calls;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, &data), 1u);
  EXPECT_EQ(static_cast<GLYPHDATA*>(data)->gdf.pgb->aj[1], 0xA0);
  EXPECT_EQ(r.calls, calls);

  HGLYPH unknown = 8;
  EXPECT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &unknown, &data), 0u);
  // A failed request also clears the data pointer, which still held the previous answer.
  EXPECT_EQ(data, nullptr);
  // Outlines are refused from this source, and so is a request for two glyphs at once.
  EXPECT_EQ(FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &glyph, &data), 0u);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 2, &glyph, &data), 0u);

  // Replacing the source releases the old one; deleting the object the new.
  FakeRasteriser second;
  const WinPlatGlyphSource other{&second, FakeGlyph, FakeRelease};
  ASSERT_TRUE(WinPlatSetFontObjGlyphSource(font, &other));
  EXPECT_EQ(r.released, 1);
  EXPECT_EQ(second.released, 0);
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, &data), 1u);
  // Glyph 7 was already answered under the old source, so a single call to the new one proves that
  // the kept answers went with the replacement.
  EXPECT_EQ(second.calls, 1);  // nothing of the old source's answers is kept
  WinPlatDeleteFontObj(font);
  EXPECT_EQ(second.released, 1);
  // The first source was released when it was replaced; deleting the object must not release it a
  // second time.
  EXPECT_EQ(r.released, 1);

  // A source without a glyph callback is refused.
  const WinPlatGlyphSource noCallback{&r, nullptr, nullptr};
  FONTOBJ* another = WinPlatCreateFontObj(0, FO_TYPE_TRUETYPE, nullptr);
  EXPECT_FALSE(WinPlatSetFontObjGlyphSource(another, &noCallback));
  WinPlatDeleteFontObj(another);
}

}  // namespace
