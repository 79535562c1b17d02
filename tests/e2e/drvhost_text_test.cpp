// drvhost's text on the sample model with the real modules: the text
// sample jobs print complete jobs the PCL XL reader accepts; resident fonts
// are selected with their symbol sets; TrueType text downloaded as outlines
// rebuilds from the stream into a TrueType file whose outlines FreeType
// reads as the source face's, each font header and glyph sent once; bitmap
// downloads, rotated text, the substitution table, a printer memory too
// small for the glyphs, and bad font and text lines.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/support/printed_jobs.h"
#include "e2e/support/sample_printer.h"
#include "e2e/support/sfnt_rebuild.h"
#include "tools/pxldump/pxl_job.h"
#include "tools/pxldump/pxl_tables.h"
#include "winplat/engine_freetype.h"
#include "winplat/engine_text.h"

namespace {

namespace fs = std::filesystem;

using e2e::kSampleJobs;
using e2e::SheetsLine;

// The fixture's own printer. The print helpers default to it, and tests that need a changed model
// install a variant and pass that printer's name instead.
const std::string kPrinter = "Text Office";
// The outline test compares glyph numbers and points with this exact file, so a request for
// "Arial" has to resolve to this face on the machine running the tests. Another face would fail
// the comparison even with a correct download.
constexpr const char* kArial = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// Operator bytes that the tests pass to `job.operators()` to pick items out of a parsed stream.
constexpr uint8_t kBeginPage = 0x43, kSetFont = 0x6F, kText = 0xA8, kBeginFontHeader = 0x4F,
                  kReadChar = 0x53;

// One TTSubstTable record: the TrueType family and the printer font, 32
// UTF-16 units each, as hex.
std::string SubstRecord(const std::u16string& family, const std::u16string& printer) {
  // A record comes to 2 names * 32 units * 2 bytes = 128 bytes, or 256 hex digits. Records have no
  // separator, so a table of several families is their hex joined end to end.
  std::string hex;
  // Two hex digits and the terminating null that snprintf writes.
  char byte[3];
  for (const std::u16string* name : {&family, &printer})
    for (size_t i = 0; i < 32; ++i) {
      // Short names are padded with zero units up to 32, and a name of 32 or more units is cut
      // there and ends without a zero.
      const char16_t c = i < name->size() ? (*name)[i] : 0;
      // The low byte goes first: "A" (0x0041) becomes "4100".
      std::snprintf(byte, sizeof byte, "%02x", c & 0xFF);
      hex += byte;
      std::snprintf(byte, sizeof byte, "%02x", c >> 8);
      hex += byte;
    }
  return hex;
}

// Fixture for the text tests. A test installs what it needs, prints a sample or an inline script
// to bytes, and reads those bytes back either as parsed operators or as the fonts collected from
// the downloads. The model variants and the substitution table must be in place before the print
// that is to see them.
class DrvhostTextTest : public e2e::SamplePrinterTest {
 protected:
  DrvhostTextTest() : SamplePrinterTest(kPrinter) {}
  // A failed ASSERT in a void helper leaves just that helper. The calling test runs on, so a
  // failed install is usually followed by further failures from the print.
  void Add(const std::string& name, const fs::path& description) {
    const e2e::Result add = AddPrinter(name, description, modules_);
    ASSERT_EQ(add.exit, 0) << add.err;
  }
  std::vector<uint8_t> PrintFile(const fs::path& job, const std::string& printer = kPrinter) {
    return PrintToBytes(printer, job);
  }
  // Each script is written under the same name, so a test that prints several must take the bytes
  // of one before it prints the next, as the return value does.
  std::vector<uint8_t> PrintScript(const std::string& text, const std::string& printer = kPrinter) {
    return PrintToBytes(printer, WriteScript("script.job", text));
  }
  // The sample model under another file stem (so its files may differ from
  // the installed sample's), its description's `line` (by its start)
  // replaced by `with` (or removed when empty), installed as `printer`.
  void AddModelVariant(const std::string& printer, const std::string& stem,
                       const std::string& line, const std::string& with) {
    // A folder for each stem keeps the variants of different tests' models apart from the sample's
    // own files.
    const fs::path model = dir_ / stem;
    fs::create_directories(model);
    // These two take the new stem along with the description, while COMMON.PDD below keeps its
    // name.
    for (const char* ext : {".INI", ".DLL"})
      fs::copy_file(e2e::kBuiltSamples + "/SO6000" + ext, model / (stem + ext));
    e2e::CopySampleFiles(model.string(), {"COMMON.PDD"});
    std::ifstream in(e2e::kSampleDescription);
    std::string pdd((std::istreambuf_iterator<char>(in)), {});
    // This finds the first occurrence anywhere in the text, not just at a line start, so `line`
    // has to be a prefix that does not turn up earlier in the description.
    const size_t at = pdd.find(line);
    // Without this check a renamed key in the sample would leave the variant identical to the
    // sample, and the test would examine the wrong model.
    ASSERT_NE(at, std::string::npos) << line;
    const size_t end = pdd.find('\n', at);
    // `end` is the newline, which stays when there is a replacement. A removal takes one character
    // more so that no empty line is left: for a line of 20 characters the count is 20 when
    // replacing and 21 when removing.
    pdd.replace(at, end - at + (with.empty() ? 1 : 0), with);
    // The stream is a temporary, closed at the end of this statement, so the description is
    // complete on disk before the install reads it.
    std::ofstream(model / (stem + ".PDD")) << pdd;
    Add(printer, model / (stem + ".PDD"));
  }
  // Stores the table as binary printer data, replacing what an earlier call stored under that
  // name.
  void SetSubstitutions(const std::string& printer, const std::string& hex) {
    const e2e::Result r =
        Run({"printer", "data", printer, "TTSubstTable", "--set", "binary", hex});
    ASSERT_EQ(r.exit, 0) << r.err;
  }
  // Collects the downloaded fonts of a job by name. A function that returns a value cannot use
  // ASSERT, so a stream that cannot be read is recorded as a failure and the caller goes on with
  // whatever was collected; callers therefore check the map's size or emptiness before using it.
  static std::map<std::string, e2e::DownloadedFont> Fonts(const std::vector<uint8_t>& bytes) {
    std::map<std::string, e2e::DownloadedFont> fonts;
    std::string error;
    EXPECT_TRUE(e2e::CollectDownloadedFonts(bytes, &fonts, &error)) << error;
    return fonts;
  }
  // The font names of the SetFont operators, in order.
  static std::vector<std::string> SetFontNames(const pxl::Job& job) {
    // A SetFont without a font name adds nothing, so positions here can differ from those in
    // `job.operators(kSetFont)`.
    std::vector<std::string> names;
    for (const pxl::Item* item : job.operators(kSetFont))
      if (const pxl::Attribute* name = item->find(pxl::kFontName)) names.push_back(name->value.text());
    return names;
  }
};

// Prints each text sample and compares its BeginPage count with its "# sheets" line. That equality
// suits samples printed once: copies raise the sheet count without adding a BeginPage.
TEST_F(DrvhostTextTest, TextSamplesPrintCompleteJobsOfTheirSheets) {
  // Set before the loop, so it applies to all five samples, including those that also use Arial.
  SetSubstitutions(kPrinter, SubstRecord(u"Arial", u"Univers"));
  for (const char* name : {"text-resident.job", "text-truetype.job", "text-bitmaps.job",
                           "text-rotated.job", "text-substitution.job"}) {
    SCOPED_TRACE(name);
    const int sheets = SheetsLine(kSampleJobs / name);
    ASSERT_GT(sheets, 0);
    const std::vector<uint8_t> bytes = PrintFile(kSampleJobs / name);
    const pxl::CheckResult check = pxl::CheckJob(bytes);
    ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
    const pxl::Job job = pxl::ParseJob(bytes);
    EXPECT_EQ(job.operators(kBeginPage).size(), static_cast<size_t>(sheets));
    EXPECT_FALSE(job.operators(kText).empty());
  }
}

TEST_F(DrvhostTextTest, ResidentFontsByNameAreSelectedWithTheirSymbolSets) {
  // A model that lists its fonts to the engine: no renderer, so not in
  // device-record mode.
  AddModelVariant("Listing", "SO6001", "*VRXRenderer:", "");
  const pxl::Job job = pxl::ParseJob(PrintScript(
      "page\nfont \"CG Times\" 14\ntext 300 400 \"CG Times\"\n"
      "font \"Symbol\" 14\ntext 300 500 \"abg\"\n"
      "font \"Wingdings\" 14\ntext 300 600 \"JKL\"\n"
      "font \"ITC Zapf Dingbats\" 14\ntext 300 700 \"345\"\n"
      "font \"univers bold\" 14\ntext 300 800 \"Univers\"\n",
      "Listing"));
  ASSERT_TRUE(job.ok);
  // No font header in the stream means that nothing was downloaded: the names were all met by the
  // printer's fonts.
  EXPECT_TRUE(job.operators(kBeginFontHeader).empty());
  // Font name and symbol set of each SetFont, in stream order. The script uses a different font
  // for each text line, so five selections are expected.
  std::vector<std::pair<std::string, double>> selected;
  for (const pxl::Item* item : job.operators(kSetFont)) {
    const pxl::Attribute* name = item->find(pxl::kFontName);
    const pxl::Attribute* set = item->find(pxl::kSymbolSet);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(set, nullptr);
    selected.emplace_back(name->value.text(), set->value[0]);
  }
  // The printer's 16-character names, each font's own symbol set.
  const std::vector<std::pair<std::string, double>> expected = {
      {"CG Times        ", 629}, {"Symbol          ", 621}, {"Wingdings       ", 18540},
      {"ITC Zapf Dingbat", 460}, {"Univers Bold    ", 629}};
  // The loop below indexes both lists by the expected size, so a differing count has to stop the
  // test here.
  ASSERT_EQ(selected.size(), expected.size());
  // Names fill exactly 16 characters: "Symbol" is padded with ten spaces, and the 17 characters of
  // "ITC Zapf Dingbats" lose their last one.
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(selected[i].first.size(), 16u);
    EXPECT_EQ(selected[i].second, expected[i].second) << selected[i].first;
  }
  EXPECT_EQ(selected[0].first, expected[0].first);
  EXPECT_EQ(selected[1].first, expected[1].first);
}

TEST_F(DrvhostTextTest, TheResidentSamplePrintsInResidentFontsOnly) {
  const pxl::Job job = pxl::ParseJob(PrintFile(kSampleJobs / "text-resident.job"));
  ASSERT_TRUE(job.ok);
  // As in the listing test, the absence of font headers shows that no font was downloaded.
  EXPECT_TRUE(job.operators(kBeginFontHeader).empty());
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(job.operators(kSetFont).empty());
  for (const pxl::Item* item : job.operators(kSetFont)) {
    ASSERT_NE(item->find(pxl::kSymbolSet), nullptr);
    EXPECT_EQ(item->find(pxl::kSymbolSet)->value[0], 629);
    EXPECT_EQ(item->find(pxl::kFontName)->value.text().size(), 16u);
  }
  // A font line naming a resident font is refused on this model.
  const fs::path script = dir_ / "named.job";
  std::ofstream(script) << "page\nfont \"CG Times\" 12\ntext 1 2 \"x\"\n";
  const e2e::Result r =
      Run({"print", kPrinter, script.string(), "-o", (dir_ / "named.pxl").string()});
  // The script itself is well formed, so the refusal comes from the print and exits 1, not the 2
  // that a malformed line gives.
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("lists no printer fonts to the engine"), std::string::npos) << r.err;
}

TEST_F(DrvhostTextTest, OutlinesRebuildIntoTheSourceFacesGlyphs) {
  // `set 47 1` goes with outline downloads here; the bitmap test sets it to 0. The text must stay
  // the same as the UTF-16 copy further down, from which the wanted glyphs are worked out.
  const std::vector<uint8_t> bytes = PrintScript(
      "set 42 1\nset 47 1\npage\nfont \"Arial\" 12\n"
      "text 300 400 \"The quick brown fox jumps over the lazy dog. 0123456789 ÅÉß&@\"\n");
  const auto fonts = Fonts(bytes);
  // Stops before `begin()` would be read from an empty map.
  ASSERT_EQ(fonts.size(), 1u);
  const e2e::DownloadedFont& font = fonts.begin()->second;
  EXPECT_EQ(font.name.rfind("OTT", 0), 0u) << font.name;
  EXPECT_EQ(font.technology, 1);
  EXPECT_EQ(font.headers, 1);
  std::string error;
  // An empty result means the rebuild failed, with the reason in `error`.
  const std::vector<uint8_t> rebuilt = e2e::RebuildTrueType(font, &error);
  ASSERT_FALSE(rebuilt.empty()) << error;

  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face source, copy;
  ASSERT_EQ(FT_New_Face(library, kArial, 0, &source), 0);
  // FreeType reads this face straight from `rebuilt` without copying it, so the vector must stay
  // alive and unchanged until the face is released.
  ASSERT_EQ(FT_New_Memory_Face(library, rebuilt.data(), static_cast<FT_Long>(rebuilt.size()), 0,
                               &copy), 0);
  EXPECT_EQ(copy->units_per_EM, source->units_per_EM);
  // The rebuilt file keeps the source's glyph count, although just the text's glyphs were sent, so
  // one glyph index means the same glyph in both faces.
  EXPECT_EQ(copy->num_glyphs, source->num_glyphs);
  // Every character of the text came down with its outline.
  const std::u16string text = u"The quick brown fox jumps over the lazy dog. 0123456789 ÅÉß&@";
  // A set, because the text repeats letters. The space is included, so its glyph has to be
  // downloaded too.
  std::set<FT_UInt> wanted;
  for (char16_t c : text) wanted.insert(FT_Get_Char_Index(source, c));
  for (FT_UInt g : wanted) {
    SCOPED_TRACE(g);
    EXPECT_EQ(font.glyphs.count(static_cast<uint16_t>(g)), 1u);
    // Unscaled loading gives whole font units and needs no size set on the face, so the outlines
    // can be compared exactly, without rounding.
    ASSERT_EQ(FT_Load_Glyph(source, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
    ASSERT_EQ(FT_Load_Glyph(copy, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
    const FT_Outline& a = source->glyph->outline;
    const FT_Outline& b = copy->glyph->outline;
    // The counts must agree before the loops below, which index both outlines by the source's
    // count.
    ASSERT_EQ(a.n_points, b.n_points);
    ASSERT_EQ(a.n_contours, b.n_contours);
    for (int i = 0; i < a.n_points; ++i) {
      EXPECT_EQ(a.points[i].x, b.points[i].x) << i;
      EXPECT_EQ(a.points[i].y, b.points[i].y) << i;
    }
    // Each entry is the index of a contour's last point, so equal entries mean the points are
    // grouped into the same contours.
    for (int i = 0; i < a.n_contours; ++i) EXPECT_EQ(a.contours[i], b.contours[i]) << i;
    EXPECT_EQ(source->glyph->metrics.horiAdvance, copy->glyph->metrics.horiAdvance);
  }
  // The faces go before the library, because FT_Done_FreeType also destroys faces that are still
  // open and releasing them afterwards would touch freed memory.
  FT_Done_Face(copy);
  FT_Done_Face(source);
  FT_Done_FreeType(library);
}

TEST_F(DrvhostTextTest, EachFontHeaderAndGlyphIsSentOncePerJob) {
  const std::vector<uint8_t> bytes = PrintFile(kSampleJobs / "text-truetype.job");
  const auto fonts = Fonts(bytes);
  ASSERT_GE(fonts.size(), 3u);
  std::set<std::string> names;
  for (const auto& [name, font] : fonts) {
    SCOPED_TRACE(name);
    EXPECT_EQ(font.headers, 1);
    // No code was sent twice: the budget holds every glyph of the job.
    EXPECT_EQ(font.codesResent, 0);
    EXPECT_GT(font.charactersSent, 0);
  }
  // The second page's Arial text finds its glyphs in the printer: page two
  // downloads nothing new in the font of page one.
  const pxl::Job job = pxl::ParseJob(bytes);
  const auto pages = job.operators(kBeginPage);
  ASSERT_EQ(pages.size(), 2u);
  // Offsets are positions in the stream, so anything past the second BeginPage was sent on page
  // two.
  uint64_t secondPage = pages[1]->offset;
  size_t headersAfter = 0;
  for (const pxl::Item* item : job.operators(kBeginFontHeader))
    headersAfter += item->offset > secondPage;
  // Only the new bold face's header is sent on page two.
  EXPECT_EQ(headersAfter, 1u);
}

TEST_F(DrvhostTextTest, BitmapDownloadsSendBitmapPagesAndGlyphs) {
  const auto fonts = Fonts(PrintFile(kSampleJobs / "text-bitmaps.job"));
  ASSERT_FALSE(fonts.empty());
  for (const auto& [name, font] : fonts) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.rfind("BTT", 0), 0u);
    EXPECT_EQ(font.technology, 254);
    // Bitmap fonts carry a header of fixed size here, unlike the outline fonts, whose header has
    // to hold enough to rebuild a TrueType file.
    EXPECT_EQ(font.header.size(), 24u);
    ASSERT_FALSE(font.characters.empty());
    for (const auto& [code, data] : font.characters) {
      // The fixed part in front of the bitmap is ten bytes, and the reads below go up to byte 9.
      ASSERT_GE(data.size(), 10u);
      EXPECT_EQ(data[0], 0);
      EXPECT_EQ(data[1], 0);
      // Width and height are stored high byte first. Rows are padded to whole bytes: a glyph 25
      // wide and 30 high takes (25 + 7) / 8 = 4 bytes a row, so 10 + 4 * 30 = 130 bytes.
      const size_t width = data[6] << 8 | data[7], height = data[8] << 8 | data[9];
      EXPECT_EQ(data.size(), 10 + (width + 7) / 8 * height) << code;
    }
  }
}

TEST_F(DrvhostTextTest, BitmapGlyphsAreTheEnginesBitmaps) {
  // Twelve points at 600 dpi are 12 * 600 / 72 = 100 pixels, the size given to the engine font
  // below. Size, weight and italic must match there, or the bitmaps would differ.
  const auto fonts = Fonts(PrintScript("set 42 1\nset 47 0\npage\nfont \"Arial\" 12 italic\n"
                                       "text 300 400 \"Rag\"\n"));
  ASSERT_EQ(fonts.size(), 1u);
  const e2e::DownloadedFont& font = fonts.begin()->second;
  // Three different letters, so three characters.
  ASSERT_EQ(font.characters.size(), 3u);
  // The same font as the engine realises it here: 12 points at 600 dpi.
  FONTOBJ* engine = WinPlatCreateTrueTypeFontObj(u"Arial", 100, FALSE, TRUE, 0);
  ASSERT_NE(engine, nullptr);
  HGLYPH glyphs[3];
  POINTL at[3];
  ASSERT_EQ(WinPlatLayoutTrueTypeText(engine, u"Rag", 3, 0, 0, glyphs, at, nullptr), 3u);
  // The test does not rely on how character codes were assigned: it builds the bytes each glyph
  // should have and looks every download up by content.
  std::set<std::vector<uint8_t>> expected;
  for (HGLYPH g : glyphs) {
    PVOID data = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(engine, FO_GLYPHBITS, 1, &g, &data), 1u);
    const GLYPHBITS* bits = static_cast<const GLYPHDATA*>(data)->gdf.pgb;
    const auto w = static_cast<uint16_t>(bits->sizlBitmap.cx),
               h = static_cast<uint16_t>(bits->sizlBitmap.cy);
    // The engine's y grows downwards and the download's top is measured upwards, hence the sign
    // change: an origin y of -70 gives a top of 70. A negative left wraps to two's complement, so
    // -2 is sent as FF FE.
    const auto left = static_cast<uint16_t>(bits->ptlOrigin.x),
               top = static_cast<uint16_t>(-bits->ptlOrigin.y);
    std::vector<uint8_t> c = {0, 0, static_cast<uint8_t>(left >> 8), static_cast<uint8_t>(left),
                              static_cast<uint8_t>(top >> 8), static_cast<uint8_t>(top),
                              static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w),
                              static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h)};
    // Copies the bitmap out of the engine's memory, so the set stays valid after the font is
    // deleted below.
    c.insert(c.end(), bits->aj, bits->aj + (w + 7) / 8 * size_t{h});
    expected.insert(c);
  }
  WinPlatDeleteTrueTypeFontObj(engine);
  for (const auto& [code, data] : font.characters) EXPECT_EQ(expected.count(data), 1u) << code;
}

// Horizontal text needs x spacing alone, a quarter turn either way y spacing alone, and a slanted
// baseline both.
TEST_F(DrvhostTextTest, RotatedTextSendsTheSpacingOfItsAngle) {
  const struct {
    const char* angle;
    bool x, y;
  } cases[] = {{"0", true, false}, {"90", false, true}, {"270", false, true}, {"30", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    const pxl::Job job = pxl::ParseJob(PrintScript(
        std::string("set 42 1\nset 47 1\npage\nfont \"Arial\" 16 angle ") + c.angle +
        "\ntext 2000 2000 \"Turned\"\n"));
    const auto texts = job.operators(kText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->find(pxl::kXSpacingData) != nullptr, c.x);
    EXPECT_EQ(texts[0]->find(pxl::kYSpacingData) != nullptr, c.y);
    // The outlines turn with the baseline, counter-clockwise.
    const auto angles = job.operators(0x64);  // SetCharAngle
    const double angle = std::stod(c.angle);
    // Upright text is not required to set a character angle, so angle 0 is left unchecked.
    if (angle != 0) {
      ASSERT_FALSE(angles.empty());
      EXPECT_EQ(angles[0]->find(pxl::kCharAngle)->value[0], angle);
    }
  }
}

TEST_F(DrvhostTextTest, TheSubstitutionTablePrintsItsFamiliesInResidentFonts) {
  SetSubstitutions(kPrinter, SubstRecord(u"Arial", u"Univers"));
  const std::vector<uint8_t> bytes = PrintFile(kSampleJobs / "text-substitution.job");
  const pxl::Job job = pxl::ParseJob(bytes);
  const std::vector<std::string> names = SetFontNames(job);
  ASSERT_FALSE(names.empty());
  // Just the start is compared, since printer font names are padded to 16 characters.
  EXPECT_EQ(names[0].rfind("Univers", 0), 0u) << names[0];
  // Times New Roman is not in the table: it is downloaded.
  const auto fonts = Fonts(bytes);
  EXPECT_EQ(fonts.size(), 1u);
}

TEST_F(DrvhostTextTest, ASmallPrinterMemoryEvictsGlyphsAndSendsBlanks) {
  // The sample model with room for a few glyphs only.
  AddModelVariant("Small Memory", "SO6002", "*Environment PrinterMemory:",
                  "*Environment PrinterMemory: 3000");
  // The line is printed twice so that the second needs glyphs which had to give way while the
  // first was being sent.
  const std::vector<uint8_t> bytes = PrintScript(
      "set 42 1\nset 47 1\npage\nfont \"Arial\" 12\n"
      "text 300 400 \"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz\"\n"
      "text 300 600 \"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz\"\n",
      "Small Memory");
  const pxl::CheckResult check = pxl::CheckJob(bytes);
  ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
  const pxl::Job job = pxl::ParseJob(bytes);
  size_t blanks = 0, glyphs = 0;
  for (const pxl::Item* item : job.operators(kReadChar)) {
    // A blank is told by its ten bytes with 0 and 8 in bytes 2 and 3. Whatever else is sent counts
    // as a glyph.
    const bool blank = item->data.size() == 10 && item->data[2] == 0 && item->data[3] == 8;
    blanks += blank;
    glyphs += !blank;
  }
  // Glyphs left the cache (their codes blanked) and came back again.
  EXPECT_GT(blanks, 0u);
  // The text has 52 different letters.
  EXPECT_GT(glyphs, 52u);
}

TEST_F(DrvhostTextTest, BadFontAndTextLinesAreScriptErrors) {
  const struct {
    const char* lines;
    int line;
    const char* message;
  } cases[] = {
      {"page\ntext 1 2 \"x\"\n", 2, "text needs a font line"},
      {"page\nfont Arial\n", 2, "font takes"},
      {"page\nfont Arial 0\n", 2, "font takes"},
      {"page\nfont Arial 1001\n", 2, "font takes"},
      {"page\nfont Arial 12.345\n", 2, "font takes"},
      {"page\nfont Arial 12 heavy\n", 2, "font takes"},
      {"page\nfont Arial 12 bold bold\n", 2, "font takes"},
      {"page\nfont Arial 12 angle 360\n", 2, "font takes"},
      {"page\nfont Arial 12 angle\n", 2, "font takes"},
      {"page\nfont \"\" 12\n", 2, "font takes"},
      {"page\nfont Arial 12\ntext 1 2 x\n", 3, "text takes"},
      {"page\nfont Arial 12\ntext 1 \"x\"\n", 3, "text takes"},
      {"page\nfont Arial 12\ntext 1 2 \"\"\n", 3, "the text has 1-4096 characters"},
      {"page\nfont Arial 12\ntext 1 2 \"a\tb\"\n", 3, "a control character"},
      {"font Arial 12\ntext 1 2 \"x\"\n", 2, "text outside a page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const fs::path job = dir_ / "bad.job";
    std::ofstream(job, std::ios::trunc) << c.lines;
    const e2e::Result r = Run({"print", kPrinter, job.string(), "-o", (dir_ / "bad.pxl").string()});
    // Errors in the script exit 2, apart from the 1 of a print that fails.
    EXPECT_EQ(r.exit, 2);
    // The message has to begin with the script's path and line, as in "bad.job:3: " after the
    // folder.
    EXPECT_EQ(r.err.rfind(job.string() + ":" + std::to_string(c.line) + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The output name is shared by the cases, so a file left by one would fail the later ones too.
    EXPECT_FALSE(fs::exists(dir_ / "bad.pxl"));
  }
  // A family neither this machine nor the printer has fails the print.
  const fs::path job = dir_ / "nofont.job";
  std::ofstream(job) << "page\nfont \"No Such Face\" 12\ntext 1 2 \"x\"\n";
  const e2e::Result r = Run({"print", kPrinter, job.string(), "-o", (dir_ / "nofont.pxl").string()});
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("line 2 names 'No Such Face'"), std::string::npos) << r.err;
}

}  // namespace
