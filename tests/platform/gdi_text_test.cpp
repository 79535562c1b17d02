// Fonts on a device context: Liberation Sans (shown as "Arial") selected
// into a context, its glyph bitmaps and metrics against the same face
// rendered with FreeType directly, the rows padded to four bytes, and the
// refusals of bad handles, bad formats and short buffers.
#include "winplat/gdi_text.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/spooler_fixture.h"
#include "support/test_fonts.h"
#include "winplat/spooler.h"
#include "winplat/kernel.h"

namespace {

// Both sides read this one file: the fixture copies it into the font folder and Reference opens it
// directly. A difference in the results therefore comes from the rendering, not from the font.
constexpr const char* kRegular = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
// Each entry is a fixed-point number with the fraction first, so {0, 1} is 1.0 and the matrix
// changes nothing.
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// A file that cannot be opened gives an empty vector, which the size check in SetUp turns into a
// clear message.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The face as FreeType renders it: unhinted outlines in 1-bit pixels.
struct Reference {
  // Null marks a step that failed. A test must check `face` before it calls Render.
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  Reference() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
    if (library != nullptr && FT_New_Face(library, kRegular, 0, &face) != 0) face = nullptr;
  }
  ~Reference() {
    // The face belongs to the library, so it has to be released first.
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
  // Renders `c` at `em` pixels per em, or answers null. The slot belongs to the face and the next
  // call overwrites it, so a caller must finish with one glyph before asking for another.
  FT_GlyphSlot Render(char16_t c, FT_UInt em) {
    FT_Set_Pixel_Sizes(face, 0, em);
    FT_Set_Transform(face, nullptr, nullptr);
    // Hinting would move the outline to the pixel grid and an embedded bitmap would replace it.
    // Both are off so that the plain scaled outline is compared.
    if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return nullptr;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) return nullptr;
    return face->glyph;
  }
};

// Puts the real font into a fresh folder and opens a display context, which needs no printer.
// Tests choose fonts through Select, and TearDown releases what is left.
class GdiTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fonts_.Ok());
    const std::vector<uint8_t> file = ReadAll(kRegular);
    ASSERT_GT(file.size(), 1000u) << "fonts-liberation is not installed";
    fonts_.Add("liberation/LiberationSans-Regular.ttf", file);
    dc_ = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(dc_, nullptr);
  }
  void TearDown() override {
    // The context goes before the fonts, because DeleteObject refuses a font that is still
    // selected.
    if (dc_ != nullptr) DeleteDC(dc_);
    for (HFONT f : fonts) DeleteObject(f);
  }
  // Creates a font, keeps it for TearDown and makes it current. A negative height gives the em
  // size and a positive one the whole cell. The escapement is in tenths of a degree and also
  // serves as the orientation.
  HFONT Select(LONG height, LONG escapement = 0, const char16_t* face = u"Arial") {
    HFONT f = CreateFontW(height, 0, escapement, escapement, FW_NORMAL, 0, 0, 0, ANSI_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH, face);
    EXPECT_NE(f, nullptr);
    fonts.push_back(f);
    SelectObject(dc_, f);
    return f;
  }

  fonttest::FontFolder fonts_;
  HDC dc_ = nullptr;
  // Each font made by Select, in order, so the last one is the one now selected. A test that
  // deletes a font itself must also take it out of here.
  std::vector<HFONT> fonts;
};

TEST_F(GdiTextTest, BitmapsAndMetricsAreTheFacesWithRowsOfWholeWords) {
  Reference ref;
  ASSERT_NE(ref.face, nullptr);
  Select(-100);
  for (char16_t c : {u'A', u'g', u'W', u'i'}) {
    SCOPED_TRACE(static_cast<char>(c));
    FT_GlyphSlot slot = ref.Render(c, 100);
    ASSERT_NE(slot, nullptr);
    const FT_Bitmap& b = slot->bitmap;
    GLYPHMETRICS gm{};
    // Without a buffer the call answers the size needed and still fills in the metrics.
    const DWORD size = GetGlyphOutlineW(dc_, c, GGO_BITMAP, &gm, 0, nullptr, &kIdentity);
    // Rows are rounded up to whole groups of 32 pixels. A width of 67 gives (67 + 31) / 32 * 4 =
    // 12 bytes, of which (67 + 7) / 8 = 9 hold pixels and 3 are padding.
    const DWORD row = (b.width + 31) / 32 * 4;
    ASSERT_EQ(size, row * b.rows);
    EXPECT_EQ(gm.gmBlackBoxX, b.width);
    EXPECT_EQ(gm.gmBlackBoxY, b.rows);
    EXPECT_EQ(gm.gmptGlyphOrigin.x, slot->bitmap_left);
    EXPECT_EQ(gm.gmptGlyphOrigin.y, slot->bitmap_top);
    // FreeType gives this advance in 1/65536 of a pixel. The unrounded design width is used: for
    // 'A', 1366 * 100 / 2048 = 66.7, so 67.
    EXPECT_EQ(gm.gmCellIncX, std::lround(slot->linearHoriAdvance / 65536.0));
    EXPECT_EQ(gm.gmCellIncY, 0);

    // Eight bytes more than needed, all set to a pattern, so that both unwritten padding and a
    // write past the end would show.
    std::vector<BYTE> bits(size + 8, 0xAA);
    GLYPHMETRICS again{};
    ASSERT_EQ(GetGlyphOutlineW(dc_, c, GGO_BITMAP, &again, size, bits.data(), &kIdentity), size);
    const DWORD used = (b.width + 7) / 8;
    for (unsigned y = 0; y < b.rows; ++y) {
      // The two bitmaps step from row to row by different amounts, `row` here and `pitch` in
      // FreeType, so they are compared one row at a time.
      EXPECT_EQ(std::memcmp(bits.data() + y * row, b.buffer + y * b.pitch, used), 0) << "row " << y;
      for (DWORD pad = used; pad < row; ++pad) EXPECT_EQ(bits[y * row + pad], 0) << "row " << y;
    }
    EXPECT_EQ(bits[size], 0xAA);  // nothing past the answer

    GLYPHMETRICS only{};
    // GGO_METRICS has no bits to give, so 0 means success here and GDI_ERROR is the failure.
    EXPECT_EQ(GetGlyphOutlineW(dc_, c, GGO_METRICS, &only, 0, nullptr, &kIdentity), 0u);
    EXPECT_EQ(std::memcmp(&only, &gm, sizeof gm), 0);
  }
}

TEST_F(GdiTextTest, ASpaceHasNoBitsButMovesThePen) {
  Select(-100);
  GLYPHMETRICS gm{};
  // Here too 0 is a success: there is nothing to draw, yet the metrics are filled in with a black
  // box of 1 by 1.
  EXPECT_EQ(GetGlyphOutlineW(dc_, u' ', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), 0u);
  EXPECT_EQ(gm.gmBlackBoxX, 1u);
  // 569 * 100 / 2048 = 27.8, which rounds to 28.
  EXPECT_EQ(gm.gmBlackBoxY, 1u);
  // Liberation Sans' space is 569 of 2048 units.
  EXPECT_EQ(gm.gmCellIncX, 28);
}

TEST_F(GdiTextTest, TheEscapementTurnsTheIncrements) {
  // 900 tenths of a degree are a quarter turn, so the advance of 'A' moves wholly from x to y.
  Select(-100, 900);
  GLYPHMETRICS gm{};
  ASSERT_NE(GetGlyphOutlineW(dc_, u'A', GGO_METRICS, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
  EXPECT_EQ(gm.gmCellIncX, 0);
  EXPECT_EQ(gm.gmCellIncY, 67);  // 1366 of 2048 units, upwards
  // Turned a quarter: the tall 'A' lies on its side.
  EXPECT_GT(gm.gmBlackBoxX, gm.gmBlackBoxY);
}

TEST_F(GdiTextTest, HeightsAndTextMetrics) {
  Reference ref;
  ASSERT_NE(ref.face, nullptr);
  struct Case {
    LONG height;
    LONG em;
  };
  // A positive height is the cell: Liberation Sans' ascent and descent are
  // 1854 + 434 of 2048 units.
  const Case cases[] = {{-100, 100}, {2288, 2048}, {115, 103}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    Select(c.height);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
    EXPECT_EQ(tm.tmAscent, std::lround(1854.0 * c.em / 2048));
    EXPECT_EQ(tm.tmDescent, std::lround(434.0 * c.em / 2048));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmWeight, FW_NORMAL);
    GLYPHMETRICS gm{};
    ASSERT_NE(GetGlyphOutlineW(dc_, u'W', GGO_METRICS, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    // Rendering 'W' at the expected em shows that the glyphs use the same size as the text
    // metrics.
    FT_GlyphSlot slot = ref.Render(u'W', static_cast<FT_UInt>(c.em));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(gm.gmBlackBoxX, slot->bitmap.width);
  }
}

TEST_F(GdiTextTest, GlyphIndexesOfTheFace) {
  Reference ref;
  ASSERT_NE(ref.face, nullptr);
  Select(-50);
  WORD indexes[3] = {};
  // U+4E00 is not in the face. With the flag it is marked 0xFFFF, and without it, as below, it
  // gets index 0, the face's glyph for missing characters.
  ASSERT_EQ(GetGlyphIndicesW(dc_, u"A\u4e00z", 3, indexes, GGI_MARK_NONEXISTING_GLYPHS), 3u);
  EXPECT_EQ(indexes[0], FT_Get_Char_Index(ref.face, 'A'));
  EXPECT_EQ(indexes[1], 0xFFFF);
  EXPECT_EQ(indexes[2], FT_Get_Char_Index(ref.face, 'z'));
  ASSERT_EQ(GetGlyphIndicesW(dc_, u"\u4e00", 1, indexes, 0), 1u);
  EXPECT_EQ(indexes[0], 0);
}

TEST_F(GdiTextTest, ContextsKnowTheirResolution) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  ASSERT_TRUE(AddTestPrinter(u"Res", u"C:\\drivers\\MODEL.PDD"));
  EXPECT_EQ(GetDeviceCaps(dc_, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(dc_, LOGPIXELSY), 96);
  // Nothing stored and nothing given: the printer's context does not say.
  HDC bare = CreateDCW(u"WINSPOOL", u"Res", nullptr, nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(GetDeviceCaps(bare, LOGPIXELSY), 0);
  EXPECT_TRUE(DeleteDC(bare));
  // The printer's stored defaults, then the settings the context is made with.
  DEVMODEW stored{};
  stored.dmSize = sizeof stored;
  stored.dmPrintQuality = 300;
  stored.dmYResolution = 150;
  // Changing a printer's settings needs more than the default access, so full access is asked for
  // on opening.
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Res", &printer, &admin));
  PRINTER_INFO_2W info{};
  info.pDevMode = &stored;
  ASSERT_TRUE(SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(&info), 0));
  ClosePrinter(printer);
  // A new context is needed, since `bare` was made before the defaults were stored.
  HDC defaults = CreateDCW(u"WINSPOOL", u"Res", nullptr, nullptr);
  EXPECT_EQ(GetDeviceCaps(defaults, LOGPIXELSX), 300);
  EXPECT_EQ(GetDeviceCaps(defaults, LOGPIXELSY), 150);
  EXPECT_TRUE(DeleteDC(defaults));
  // Starts from the stored settings but changes both resolutions, so 600 and 1200 can come only
  // from the structure given to CreateDCW.
  DEVMODEW given = stored;
  given.dmPrintQuality = 600;
  given.dmYResolution = 1200;
  HDC job = CreateDCW(u"winspool", u"Res", u"LPT1:", &given);
  EXPECT_EQ(GetDeviceCaps(job, LOGPIXELSX), 600);
  EXPECT_EQ(GetDeviceCaps(job, LOGPIXELSY), 1200);
  EXPECT_EQ(GetDeviceCaps(job, 8), 0);
  EXPECT_TRUE(DeleteDC(job));
  // A deleted context answers 0, the same as an unknown index or a resolution that was never set.
  EXPECT_EQ(GetDeviceCaps(job, LOGPIXELSY), 0);
}

TEST_F(GdiTextTest, Refusals) {
  GLYPHMETRICS gm{};
  // No font selected yet.
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
  // Not a font, and not a context.
  int bogus = 0;
  EXPECT_EQ(SelectObject(dc_, &bogus), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(DeleteObject(&bogus));
  EXPECT_EQ(GetGlyphOutlineW(&bogus, u'A', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // The failures above need a context with no font, so the first Select must not move any higher.
  HFONT font = Select(-100);
  // A selected font stays until it is deselected.
  EXPECT_FALSE(DeleteObject(font));
  // Formats and matrices the stand-in does not render.
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', 2, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, 0, nullptr, nullptr), GDI_ERROR);
  const MAT2 doubled{{0, 2}, {0, 0}, {0, 0}, {0, 2}};
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, 0, nullptr, &doubled), GDI_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A buffer below the size is left as it was.
  const DWORD size = GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, 0, nullptr, &kIdentity);
  // GDI_ERROR is the largest DWORD and would pass the size check below, so it has to be ruled out
  // first.
  ASSERT_NE(size, GDI_ERROR);
  ASSERT_GT(size, 4u);
  // One byte short is the closest case to a buffer that fits.
  std::vector<BYTE> small(size - 1, 0x55);
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, size - 1, small.data(), &kIdentity),
            GDI_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  for (BYTE b : small) EXPECT_EQ(b, 0x55);

  // A face the machine lacks, and a size beyond any realisation.
  Select(-100, 0, u"No Such Face");
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
  TEXTMETRICW tm{};
  EXPECT_FALSE(GetTextMetricsW(dc_, &tm));
  Select(-2000000000);
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
  Select(2000000000);
  EXPECT_FALSE(GetTextMetricsW(dc_, &tm));

  // A deleted context forgets its font: the font can go.
  ASSERT_TRUE(DeleteDC(dc_));
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Keeps TearDown from deleting the context a second time.
  dc_ = nullptr;
  EXPECT_TRUE(DeleteObject(fonts.back()));
  // The font is gone, so TearDown must not find it in the list. The earlier ones are still left to
  // it.
  fonts.pop_back();
}

}  // namespace
