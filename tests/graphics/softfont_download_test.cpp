// Soft-font downloads written through the stream writer and read back with
// the PCL XL reader and its font checks: outline headers (from single
// fonts and collections, in pieces when long), TrueType characters and
// composites, metrics past the hMetrics, bitmap pages and glyphs, blanks,
// removal, and malformed fonts that must send nothing stray.
#include "graphics/text/softfont/softfont_download.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/support/truetype_builder.h"
#include "graphics/support/xl_capture.h"
#include "graphics/text/softfont/cmap_index.h"
#include "winplat/engine_ttfont.h"
#include "winplat/fontxform.h"

namespace {

using tttest::Bytes;

// Bitmap fonts are split into pages, and page p goes out as a font of its own under id kId + p, so
// page 3 of this font is named from 103.
constexpr DWORD kId = 100;

// Tests write through pdev(), then call Check(), which empties the writer and leaves the wrapped
// stream in last_. Parse() and DataOf() read last_ alone, so they show nothing written since the
// latest Check().
class SoftFontDownloadTest : public xltest::WriterTest {
 protected:
  // The resolution of 600 comes back in the bitmap font header as 0x02, 0x58. CurrentSoftFont
  // starts at 7 as a marker: a header that is sent resets it to -1, while one that is refused must
  // leave the 7 in place.
  void SetUp() override {
    WriterTest::SetUp();
    devmode_ = std::make_unique<DriverDevmode>();
    devmode_->Public.dmPrintQuality = 600;
    devmode_->Public.dmYResolution = 600;
    pdev()->Devmode = devmode_.get();
    pdev()->CurrentSoftFont = 7;
  }
  void TearDown() override {
    // The fixture owns the devmode, so pdev() lets go of it before devmode_ is destroyed.
    pdev()->Devmode = nullptr;
    WriterTest::TearDown();
  }
  // Clearing pieces_ makes each call return just what was written since the one before. A test can
  // therefore ask after every step whether that step wrote anything.
  Bytes Take() {
    Bytes all = Written();
    pieces_.clear();
    return all;
  }
  // The operators written so far inside a session, read back and checked.
  pxl::CheckResult Check() {
    // The body is taken out first because the session opening below goes through the same writer.
    // The opening is captured on its own and the body is then appended to it, which puts the parts
    // in stream order.
    const Bytes body = Take();
    XLAttrUInt16XY(pdev(), 600, 600, 137);
    XLAttrUByte(pdev(), 0, 134);
    XLAttrUByte(pdev(), 0, 143);
    XLOperator(pdev(), xl::BeginSession);
    XLAttrUByte(pdev(), 0, 136);
    XLAttrUByte(pdev(), 1, 130);
    XLOperator(pdev(), xl::OpenDataSource);
    Bytes stream = Take();
    stream.insert(stream.end(), body.begin(), body.end());
    XLOperator(pdev(), xl::CloseDataSource);
    XLOperator(pdev(), xl::EndSession);
    const Bytes end = Take();
    stream.insert(stream.end(), end.begin(), end.end());
    // The stream header line is put in front by hand, since the operators above do not write it
    // and the reader is given a complete job.
    static const std::string kHeader = ") HP-PCL XL;2;1;\n";
    stream.insert(stream.begin(), kHeader.begin(), kHeader.end());
    last_ = stream;
    return pxl::CheckJob(stream);
  }
  // The last checked stream's items, kept so pointers into them stay valid.
  const pxl::Job& Parse() {
    // Replacing job_ ends the life of the items from an earlier Parse(), so pointers taken from
    // that one must not be used after this call.
    job_ = pxl::ParseJob(last_);
    return job_;
  }
  // The embedded data of every operator `op`, in order.
  std::vector<Bytes> DataOf(uint8_t op) {
    std::vector<Bytes> out;
    // The job here is local and gone on return, which is why the data is copied out into Bytes
    // instead of handing back items.
    const pxl::Job job = pxl::ParseJob(last_);
    for (const pxl::Item* item : job.operators(op))
      out.emplace_back(item->data.begin(), item->data.end());
    return out;
  }
  // Attribute 168 carries the font name. The operator passed in must have it, because the result
  // of find() is used without a test.
  std::string NameOf(const pxl::Item* item) { return item->find(168)->value.text(); }

  // An outline header and the characters written by `chars` inside one
  // BeginChar/EndChar, checked as a whole.
  void DownloadOutline(const Bytes& font, const std::function<void(uint64_t)>& chars,
                       const std::u16string& face = u"Tiny Sans") {
    // A failed ASSERT leaves this helper but not the test that called it, so the caller's later
    // checks still run, on whatever last_ then holds.
    TrueTypeDownload d;
    ASSERT_EQ(WriteTrueTypeFontHeader(pdev(), font, face, kId, &d), 1);
    // The name starts at the second byte of FontNameBuffer, and the returned length counts from
    // there. That is why uses of the name pass the buffer plus 1.
    const size_t length = FormatSoftFontName(pdev(), kSoftFontOutline, kId);
    BeginOrEndChar(pdev(), pdev()->FontNameBuffer + 1, length);
    // FontOffset tells the glyph calls which font of the file to read: 0 for a single font, the
    // member's own offset in a collection.
    chars(d.FontOffset);
    // A null name with length 0 closes the character sequence that the named call opened.
    BeginOrEndChar(pdev(), nullptr, 0);
    const pxl::CheckResult r = Check();
    ASSERT_TRUE(r.ok) << r.fault.offset << ": " << r.fault.message;
  }

  std::unique_ptr<DriverDevmode> devmode_;
  Bytes last_;
  pxl::Job job_;
};

TEST_F(SoftFontDownloadTest, NamesOfOutlineAndBitmapFonts) {
  // A name is 16 characters: three letters for the kind, the id in decimal, then zeros to fill up.
  // Id 108 takes three digits and ten zeros, id 5 one digit and twelve zeros.
  const size_t n = FormatSoftFontName(pdev(), kSoftFontBitmap, 108);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pdev()->FontNameBuffer + 1), n),
            "BTT1080000000000");
  const size_t m = FormatSoftFontName(pdev(), kSoftFontOutline, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pdev()->FontNameBuffer + 1), m),
            "OTT5000000000000");
}

TEST_F(SoftFontDownloadTest, OutlineHeaderReadsBackAsOneTrueTypeFont) {
  const Bytes font = tttest::BuildFont(tttest::TinyFont());
  TrueTypeDownload d;
  // A file with a single font is accepted under any face name; the name matters when a collection
  // has to be searched.
  ASSERT_EQ(WriteTrueTypeFontHeader(pdev(), font, u"Anything", kId, &d), 1);
  EXPECT_EQ(d.FontOffset, 0u);
  EXPECT_EQ(d.NumGlyphs, 4);
  EXPECT_EQ(pdev()->CurrentSoftFont, -1);
  // Writing the header also leaves the font's cmap index on the device, where later glyph lookups
  // find it.
  EXPECT_EQ(GetCmapIndex(pdev()).SegmentCount, 4);
  const pxl::CheckResult r = Check();
  ASSERT_TRUE(r.ok) << r.fault.message;
  EXPECT_EQ(r.summary.fonts, 1u);
  const pxl::Job& job = Parse();
  ASSERT_EQ(job.operators(0x4F).size(), 1u);
  EXPECT_EQ(NameOf(job.operators(0x4F)[0]), "OTT1000000000000");
  const auto headers = DataOf(0x50);
  ASSERT_EQ(headers.size(), 1u);
  // 8 bytes of font header, a 6-byte segment head, 148 bytes of TrueType data and a 6-byte closing
  // segment. The 148 are a 12-byte directory head, three 16-byte entries and tables of 56 and 32
  // bytes.
  EXPECT_EQ(headers[0].size(), 8u + 6 + 148 + 6);
  // Attribute 167 is the length of the header data. The 168 here is that length, 8 + 6 + 148 + 6,
  // and not the attribute number of the name.
  EXPECT_EQ(job.operators(0x50)[0]->find(167)->value[0], 168);
  EXPECT_EQ(job.operators(0x51).size(), 1u);
}

TEST_F(SoftFontDownloadTest, CollectionHeaderAndGlyphsComeFromTheNamedMember) {
  // The two members differ in the glyph count and in the bytes of glyph 1, so a header or
  // character taken from the wrong member shows up below. DownloadOutline asks for "Tiny Sans" by
  // default, which is the second one.
  tttest::FontRecipe first = tttest::TinyFont(), second = tttest::TinyFont();
  first.fullName = u"Tiny Serif";
  second.fullName = u"Tiny Sans";
  second.glyphs[1] = tttest::SimpleGlyph(16, 0x5E);
  second.glyphs.push_back(tttest::SimpleGlyph(4, 0x11));
  const Bytes ttc = tttest::BuildCollection({first, second});
  uint64_t offset = 0;
  DownloadOutline(ttc, [&](uint64_t at) {
    offset = at;
    EXPECT_EQ(DownloadTrueTypeGlyph(pdev(), ttc, at, 1, 0x21), 24u);
  });
  // A collection's offset list starts at byte 12 with four bytes a member, so the second member's
  // offset is at 16.
  EXPECT_EQ(offset, tttest::Get32(ttc, 16));
  const auto headers = DataOf(0x50);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(tttest::Get16(headers[0], 6), 5u);  // the second member's glyph count
  const auto chars = DataOf(0x53);
  ASSERT_EQ(chars.size(), 1u);
  // The returned count leaves out the first two bytes of a character: 16 bytes of glyph and 8 of
  // size, metrics and index make 24, and the data is 26 long.
  EXPECT_EQ(chars[0].size(), 26u);
  // The glyph's own bytes start after the 10 leading ones, and 0x5E is the filling of the second
  // member's glyph 1.
  EXPECT_EQ(chars[0][10 + 5], 0x5E);
}

TEST_F(SoftFontDownloadTest, CollectionWithoutTheFaceSendsNothing) {
  const Bytes ttc = tttest::BuildCollection({tttest::TinyFont()});
  TrueTypeDownload d;
  // A collection has no fallback to its first member: when no name matches, the call fails before
  // it writes or touches CurrentSoftFont.
  EXPECT_EQ(WriteTrueTypeFontHeader(pdev(), ttc, u"Missing Face", kId, &d), 0);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(pdev()->CurrentSoftFont, 7);
}

TEST_F(SoftFontDownloadTest, CharactersCarryMetricsIndexAndGlyphData) {
  const Bytes font = tttest::BuildFont(tttest::TinyFont());
  DownloadOutline(font, [&](uint64_t at) {
    EXPECT_EQ(DownloadTrueTypeGlyph(pdev(), font, at, 1, 0x41), 20u);
    // Glyph 2 is numberOfHMetrics: the last advance, the first extra lsb.
    EXPECT_EQ(DownloadTrueTypeGlyph(pdev(), font, at, 2, 0x42), 28u);
    EXPECT_EQ(DownloadTrueTypeGlyph(pdev(), font, at, 0, 0x20), 8u);  // empty .notdef
  });
  const pxl::Job& job = Parse();
  const auto reads = job.operators(0x53);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0]->find(162)->value[0], 0x41);
  EXPECT_EQ(reads[0]->find(163)->value[0], 22);
  const auto chars = DataOf(0x53);
  // After the two leading ones come four big-endian words: size 20 (these 8 bytes and 12 of
  // glyph), left side bearing 0xFFE2 = -30, advance 0x04B0 = 1200 and glyph index 1.
  Bytes expectedA = {1, 1, 0, 20, 0xFF, 0xE2, 0x04, 0xB0, 0, 1};
  const Bytes glyphA = tttest::SimpleGlyph(12, 0xA1);
  expectedA.insert(expectedA.end(), glyphA.begin(), glyphA.end());
  EXPECT_EQ(chars[0], expectedA);
  // Size 28 is 8 + 20. The bearing of 77 is glyph 2's own, while the advance of 1200 is repeated
  // from glyph 1, the last with a full metric.
  EXPECT_EQ(Bytes(chars[1].begin(), chars[1].begin() + 10),
            (Bytes{1, 1, 0, 28, 0, 77, 0x04, 0xB0, 0, 2}));
  // An empty glyph still carries its metrics, here bearing 10 and advance 500, so its size is 8
  // with no outline behind it.
  EXPECT_EQ(chars[2], (Bytes{1, 1, 0, 8, 0, 10, 0x01, 0xF4, 0, 0}));
}

TEST_F(SoftFontDownloadTest, CompositeSendsItsComponentsUnderFFFF) {
  const Bytes font = tttest::BuildFont(tttest::TinyFont());
  DownloadOutline(font, [&](uint64_t at) {
    // The count covers the whole set: the composite's data and its 8 bytes, then 8 + 12 for glyph
    // 1 and 8 + 20 for glyph 2.
    const DWORD composite = static_cast<DWORD>(tttest::CompositeGlyph({1, 2}).size());
    EXPECT_EQ(DownloadTrueTypeGlyph(pdev(), font, at, 3, 0x43), composite + 8 + 20 + 28);
  });
  const auto reads = Parse().operators(0x53);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0]->find(162)->value[0], 0x43);
  // Components have no text code of their own, so they go under 0xFFFF and are told apart by the
  // glyph index in their data.
  EXPECT_EQ(reads[1]->find(162)->value[0], 0xFFFF);
  EXPECT_EQ(reads[2]->find(162)->value[0], 0xFFFF);
  const auto chars = DataOf(0x53);
  EXPECT_EQ(tttest::Get16(chars[1], 8), 1u);
  EXPECT_EQ(tttest::Get16(chars[2], 8), 2u);
}

TEST_F(SoftFontDownloadTest, ComponentsNamedAgainAreSentOnce) {
  // Components follow in the order of their first mention, each sent once: {1, 1, 2, 1} sends 1
  // and then 2, and {2, 1} stays in that order.
  const struct {
    std::vector<uint16_t> components;
    std::vector<uint16_t> sent;  // glyphs after the composite's own
  } cases[] = {
      {{1, 1, 2, 1}, {1, 2}},
      {{2, 2, 2}, {2}},
      {{2, 1}, {2, 1}},
  };
  for (const auto& c : cases) {
    tttest::FontRecipe recipe = tttest::TinyFont();
    recipe.glyphs[3] = tttest::CompositeGlyph(c.components);
    const Bytes font = tttest::BuildFont(recipe);
    DWORD expected = static_cast<DWORD>(recipe.glyphs[3].size() + 8);
    for (uint16_t g : c.sent) expected += static_cast<DWORD>(recipe.glyphs[g].size() + 8);
    DownloadOutline(font, [&](uint64_t at) {
      EXPECT_EQ(DownloadTrueTypeGlyph(pdev(), font, at, 3, 0x43), expected);
    });
    const auto chars = DataOf(0x53);
    ASSERT_EQ(chars.size(), c.sent.size() + 1);
    EXPECT_EQ(tttest::Get16(chars[0], 8), 3u);
    for (size_t i = 0; i < c.sent.size(); ++i)
      EXPECT_EQ(tttest::Get16(chars[i + 1], 8), c.sent[i]);
  }
}

TEST_F(SoftFontDownloadTest, LongLocaFontsReadFourByteOffsets) {
  tttest::FontRecipe recipe = tttest::TinyFont();
  // A short loca stores half the byte offset in 16 bits, a long one the full offset in 32. Glyph 2
  // must come out with the same size of 28 either way.
  recipe.longLoca = true;
  const Bytes font = tttest::BuildFont(recipe);
  DownloadOutline(
      font, [&](uint64_t at) { EXPECT_EQ(DownloadTrueTypeGlyph(pdev(), font, at, 2, 0x42), 28u); });
  EXPECT_EQ(DataOf(0x53)[0][10 + 3], 0xB2);
}

// One way to break a font. The recipe step runs before the file is built, the file step patches
// the finished bytes, and either may be null. The glyph is the one then asked for.
struct GlyphSpoil {
  const char* what;
  std::function<void(tttest::FontRecipe&)> recipe;
  std::function<void(Bytes&)> file;
  WORD glyph;
};

// A glyph the file does not hold together for goes as a blank: the code is
// defined and no byte of the file outside the glyph reaches the printer.
TEST_F(SoftFontDownloadTest, MalformedGlyphsGoAsBlanks) {
  // Yields the file position of loca. A directory entry is tag, checksum, offset and length at
  // four bytes each, so the offset is at +8 and the length at +12.
  auto locaAt = [](Bytes& f) { return tttest::Get32(f, tttest::EntryOf(f, 0, "loca") + 8); };
  // Offsets in this loca are halved: setting entry 1 to 20 starts glyph 1 at byte 40, past its end
  // at byte 12. The hmtx lengths stop just short of what is needed. Two full metrics take 8 bytes,
  // so 6 cuts glyph 1's metric, and glyph 2's bearing ends at byte 10, so 9 cuts that.
  const GlyphSpoil cases[] = {
      {"glyph index past numGlyphs", nullptr, nullptr, 9},
      {"glyph end before its start", nullptr,
       [&](Bytes& f) { tttest::Set16(f, locaAt(f) + 2, 20); }, 1},
      {"glyph past glyf", nullptr, [&](Bytes& f) { tttest::Set16(f, locaAt(f) + 4, 0x7000); }, 1},
      {"loca too short", nullptr,
       [&](Bytes& f) {
         const size_t e = tttest::EntryOf(f, 0, "loca");
         // Four bytes hold entries 0 and 1, while glyph 2 needs entries 2 and 3.
         tttest::Set32(f, e + 12, 4);
       },
       2},
      {"hmtx shorter than its hMetrics", nullptr,
       [&](Bytes& f) { tttest::Set32(f, tttest::EntryOf(f, 0, "hmtx") + 12, 6); }, 1},
      {"lsb array too short", nullptr,
       [&](Bytes& f) { tttest::Set32(f, tttest::EntryOf(f, 0, "hmtx") + 12, 9); }, 2},
      {"no hMetrics", [](tttest::FontRecipe& s) { s.hMetrics.clear(); }, nullptr, 1},
      {"component past numGlyphs",
       [](tttest::FontRecipe& s) { s.glyphs[3] = tttest::CompositeGlyph({40}); }, nullptr, 3},
  };
  for (const GlyphSpoil& c : cases) {
    tttest::FontRecipe recipe = tttest::TinyFont();
    if (c.recipe) c.recipe(recipe);
    Bytes font = tttest::BuildFont(recipe);
    if (c.file) c.file(font);
    const DWORD sent = DownloadTrueTypeGlyph(pdev(), font, 0, c.glyph, 0x30);
    const Bytes written = Take();
    // These characters are written with no font header or BeginChar around them, so the stream is
    // only parsed here and not run through Check().
    const pxl::Job job = pxl::ParseJob([&] {
      static const std::string kHeader = ") HP-PCL XL;2;1;\n";
      Bytes s(kHeader.begin(), kHeader.end());
      s.insert(s.end(), written.begin(), written.end());
      return s;
    }());
    ASSERT_TRUE(job.ok) << c.what;
    const auto reads = job.operators(0x53);
    ASSERT_FALSE(reads.empty()) << c.what;
    const pxl::Item* last = reads.back();
    // The blank has size 8 and zero for bearing, advance and glyph index. It is looked for in the
    // last character, and the code in the first, because a composite can send more than one.
    EXPECT_EQ(Bytes(last->data.begin(), last->data.end()), (Bytes{1, 1, 0, 8, 0, 0, 0, 0, 0, 0}))
        << c.what;
    EXPECT_EQ(sent % 8, 0u) << c.what;
    EXPECT_EQ(reads.front()->find(162)->value[0], 0x30) << c.what;
  }
}

TEST_F(SoftFontDownloadTest, MissingLocaOrGlyfSendsNothing) {
  for (bool loca : {false, true}) {
    tttest::FontRecipe recipe = tttest::TinyFont();
    recipe.withLoca = loca;
    // Each pass leaves out exactly one of the two tables. Without either there is no glyph data to
    // look up, so not even a blank goes out and the count is 0.
    recipe.withGlyf = !loca;
    const Bytes font = tttest::BuildFont(recipe);
    EXPECT_EQ(DownloadTrueTypeGlyph(pdev(), font, 0, 1, 0x41), 0u);
    EXPECT_TRUE(Take().empty());
  }
  Bytes font = tttest::BuildFont(tttest::TinyFont());
  // 20 bytes end inside the first directory entry, which begins at byte 12.
  font.resize(20);
  EXPECT_EQ(DownloadTrueTypeGlyph(pdev(), font, 0, 1, 0x41), 0u);
  EXPECT_TRUE(Take().empty());
}

// Fonts the header cannot be made from send no byte, so the caller's
// bitmap fallback starts from a clean stream.
TEST_F(SoftFontDownloadTest, MalformedFontsSendNoHeader) {
  const std::pair<const char*, std::function<void(tttest::FontRecipe&, Bytes&)>> cases[] = {
      {"no cmap", [](tttest::FontRecipe& s, Bytes&) { s.withCmap = false; }},
      {"no hhea", [](tttest::FontRecipe& s, Bytes&) { s.withHhea = false; }},
      {"no hmtx", [](tttest::FontRecipe& s, Bytes&) { s.withHmtx = false; }},
      {"short head", [](tttest::FontRecipe& s, Bytes&) { s.headLength = 40; }},
      {"short maxp", [](tttest::FontRecipe& s, Bytes&) { s.maxpLength = 6; }},
      {"directory past the end",
       [](tttest::FontRecipe&, Bytes& f) {
         // The same step also runs on an empty buffer before the font is built, where there is no
         // table count at byte 4 to overwrite.
         if (!f.empty()) tttest::Set16(f, 4, 400);
       }},
      {"cut file", [](tttest::FontRecipe&, Bytes& f) { f.resize(f.size() / 2); }},
      {"empty file", [](tttest::FontRecipe&, Bytes& f) { f.clear(); }},
  };
  for (const auto& [what, spoil] : cases) {
    tttest::FontRecipe recipe = tttest::TinyFont();
    Bytes unused;
    // Each step runs twice. This call, with a buffer that is thrown away, lets it change the
    // recipe; the second one, after the build, lets it change the bytes.
    spoil(recipe, unused);
    Bytes font = tttest::BuildFont(recipe);
    spoil(recipe, font);
    TrueTypeDownload d;
    EXPECT_EQ(WriteTrueTypeFontHeader(pdev(), font, u"Tiny Sans", kId, &d), 0) << what;
    EXPECT_TRUE(Take().empty()) << what;
    // A refused font must not leave cmap segments behind, since glyph lookups take the index from
    // the device.
    EXPECT_EQ(GetCmapIndex(pdev()).Segments, nullptr) << what;
  }
}

// A header past the 16-bit ReadFontHeader length goes in several blocks
// that join to the whole header.
TEST_F(SoftFontDownloadTest, LongHeaderIsSentInPieces) {
  tttest::FontRecipe recipe = tttest::TinyFont();
  recipe.fpgm.assign(70000, 0x3C);
  const Bytes font = tttest::BuildFont(recipe);
  TrueTypeDownload d;
  ASSERT_EQ(WriteTrueTypeFontHeader(pdev(), font, u"Tiny Sans", kId, &d), 1);
  const pxl::CheckResult r = Check();
  ASSERT_TRUE(r.ok) << r.fault.offset << ": " << r.fault.message;
  const auto pieces = DataOf(0x50);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].size(), 0xFFFFu);
  // The font program adds a fourth directory entry, so the TrueType data is 12 + 64 + 70000 + 56 +
  // 32 = 70164 bytes. The whole header is 70184, sent as 65535 and 4649.
  const uint64_t gt = 12 + 16 * 4 + 70000 + 56 + 32;
  EXPECT_EQ(pieces[0].size() + pieces[1].size(), 8 + 6 + gt + 6);
  const auto reads = Parse().operators(0x50);
  EXPECT_EQ(reads[0]->find(167)->value[0], 0xFFFF);
  EXPECT_EQ(reads[1]->find(167)->value[0], pieces[1].size());
}

TEST_F(SoftFontDownloadTest, GlyphsAtTheSixteenBitLimit) {
  tttest::FontRecipe recipe = tttest::TinyFont();
  // Glyphs 1 and 2 together take 131054 bytes. Halved 16-bit offsets reach 131070, which leaves
  // too little for the composite behind them.
  recipe.longLoca = true;
  recipe.glyphs[1] = tttest::SimpleGlyph(65526, 0x77);  // even: 65526 + 8 fits
  recipe.glyphs[2] = tttest::SimpleGlyph(65528, 0x66);  // 65536 does not
  const Bytes font = tttest::BuildFont(recipe);
  DownloadOutline(font, [&](uint64_t at) {
    EXPECT_EQ(DownloadTrueTypeGlyph(pdev(), font, at, 1, 0x41), 65534u);
    // 65528 + 8 does not fit the 16-bit size field, so the glyph goes as a blank with its code
    // still defined.
    EXPECT_EQ(DownloadTrueTypeGlyph(pdev(), font, at, 2, 0x42), 8u);
  });
  const auto chars = DataOf(0x53);
  ASSERT_EQ(chars.size(), 2u);
  // The size field holds 65534, and the two bytes in front of it bring the data to 65536, more
  // than 16 bits can count.
  EXPECT_EQ(chars[0].size(), 65536u);
  EXPECT_EQ(tttest::Get16(chars[0], 2), 65534u);
  EXPECT_EQ(chars[1], (Bytes{1, 1, 0, 8, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SoftFontDownloadTest, HeaderThroughTheEngineFontObject) {
  tttest::FontRecipe first = tttest::TinyFont(), second = tttest::TinyFont();
  first.fullName = u"Tiny Serif";
  second.glyphs.push_back(tttest::SimpleGlyph(4, 0x11));
  const Bytes ttc = tttest::BuildCollection({first, second});
  FONTOBJ* font = WinPlatCreateFontObj(0, FO_TYPE_TRUETYPE, nullptr);
  ASSERT_NE(font, nullptr);
  // The metrics block with the face name behind it.
  struct {
    IFIMETRICS ifi;
    char16_t face[16];
  } metrics{};
  // The block's size takes in the name behind the structure, and the name is found by its byte
  // offset from the start of the block.
  metrics.ifi.cjThis = sizeof metrics;
  metrics.ifi.dpwszFaceName = offsetof(decltype(metrics), face);
  // Nine letters and the terminator.
  std::memcpy(metrics.face, u"Tiny Sans", 10 * sizeof(char16_t));
  TrueTypeDownload d;
  EXPECT_EQ(DownloadTrueTypeFontHeader(pdev(), font, &metrics.ifi, kId, &d), 0);  // no file
  EXPECT_TRUE(Take().empty());
  ASSERT_TRUE(WinPlatSetFontObjTrueTypeFile(font, ttc.data(), static_cast<ULONG>(ttc.size())));
  ASSERT_EQ(DownloadTrueTypeFontHeader(pdev(), font, &metrics.ifi, kId, &d), 1);
  EXPECT_EQ(d.FontOffset, tttest::Get32(ttc, 16));
  EXPECT_EQ(d.NumGlyphs, 5);
  // A face name that runs to the end of the block without a terminator.
  metrics.ifi.cjThis = offsetof(decltype(metrics), face) + 6;
  EXPECT_EQ(DownloadTrueTypeFontHeader(pdev(), font, &metrics.ifi, kId, &d), 0);
  WinPlatDeleteFontObj(font);
}

TEST_F(SoftFontDownloadTest, BitmapPageHeaderAndGlyph) {
  // Glyph 0x1A5 of font id 100 lives in page 1: font "BTT101".
  const WORD code = 0x1A5;
  const DWORD page = code / kBitmapPageCodes;
  ASSERT_EQ(DownloadBitmapFontHeader(pdev(), kId + page, 2), 1);
  EXPECT_EQ(pdev()->CurrentSoftFont, -1);
  const size_t length = FormatSoftFontName(pdev(), kSoftFontBitmap, kId + page);
  BeginOrEndChar(pdev(), pdev()->FontNameBuffer + 1, length);
  // GLYPHBITS declares just a few bytes for the rows, so the extra array behind it gives them
  // room.
  struct {
    GLYPHBITS bits;
    BYTE more[16];
  } glyph{};
  glyph.bits.ptlOrigin = {-2, -9};
  glyph.bits.sizlBitmap = {10, 3};
  const BYTE rows[] = {0xFF, 0xC0, 0x80, 0x40, 0xFF, 0xC0};
  std::memcpy(glyph.bits.aj, rows, sizeof rows);
  // Ten pixels take two bytes a row, so three rows make 6. The count is of row bytes alone,
  // without the 10 bytes in front.
  EXPECT_EQ(DownloadBitmapGlyph(pdev(), &glyph.bits, code), 6u);
  BeginOrEndChar(pdev(), nullptr, 0);
  const pxl::CheckResult r = Check();
  ASSERT_TRUE(r.ok) << r.fault.offset << ": " << r.fault.message;
  const pxl::Job& job = Parse();
  EXPECT_EQ(NameOf(job.operators(0x4F)[0]), "BTT1010000000000");
  EXPECT_EQ(NameOf(job.operators(0x52)[0]), "BTT1010000000000");
  const auto header = DataOf(0x50);
  ASSERT_EQ(header.size(), 1u);
  // The 'B' 'R' segment has 4 bytes, the resolution of 600 twice from the devmode. The segment
  // 0xFFFF with length 0 closes the header.
  EXPECT_EQ(header[0], (Bytes{0, 2, 0x02, 0x75, 254,  0,    0x10, 0,    'B', 'R', 0, 0,
                              0, 4, 0x02, 0x58, 0x02, 0x58, 0xFF, 0xFF, 0,   0,   0, 0}));
  // The character goes under its full code, not under its position within the page.
  EXPECT_EQ(job.operators(0x53)[0]->find(162)->value[0], code);
  // After two zero bytes come the x origin -2, the y origin with its sign turned from -9 to 9, the
  // width 10 and the height 3.
  Bytes expected = {0, 0, 0xFF, 0xFE, 0, 9, 0, 10, 0, 3};
  expected.insert(expected.end(), rows, rows + sizeof rows);
  EXPECT_EQ(DataOf(0x53)[0], expected);
}

TEST_F(SoftFontDownloadTest, BitmapRowsGoInPiecesOfAtMost16384) {
  const LONG width = 800, height = 200;  // 100 bytes a row, 20000 bytes
  const size_t rowBytes = 100 * height;
  std::vector<BYTE> block(sizeof(GLYPHBITS) + rowBytes, 0);
  auto* bits = reinterpret_cast<GLYPHBITS*>(block.data());
  bits->sizlBitmap = {width, height};
  BYTE* rows = bits->aj;  // the rows run on past the declared 4 bytes
  // A running pattern instead of one constant lets the last byte show that the tail of the rows
  // arrived.
  for (size_t i = 0; i < rowBytes; ++i) rows[i] = static_cast<BYTE>(i * 7);
  Take();
  EXPECT_EQ(DownloadBitmapGlyph(pdev(), bits, 5), rowBytes);
  // Whatever the writer still holds has to reach pieces_ before the sizes are compared.
  XLFlush(pdev());
  size_t largest = 0;
  for (const Bytes& piece : pieces_) largest = std::max(largest, piece.size());
  EXPECT_EQ(largest, 16384u);
  const Bytes all = Take();
  EXPECT_EQ(all.back(), static_cast<BYTE>((rowBytes - 1) * 7));
}

TEST_F(SoftFontDownloadTest, BitmapsThatCannotBeSentSendNothing) {
  struct {
    GLYPHBITS bits;
    BYTE more[8];
  } glyph{};
  // Width and height travel as 16-bit values, so 0x10000 cannot be written, and an empty or
  // negative side has no rows to send.
  const SIZEL sizes[] = {{0, 4}, {4, 0}, {-1, 4}, {0x10000, 1}, {1, 0x10000}};
  for (SIZEL s : sizes) {
    glyph.bits.sizlBitmap = s;
    EXPECT_EQ(DownloadBitmapGlyph(pdev(), &glyph.bits, 1), 0u) << s.cx << "x" << s.cy;
  }
  EXPECT_EQ(DownloadBitmapGlyph(pdev(), nullptr, 1), 0u);
  // The bitmap header takes its resolution from the devmode, so without one it is refused and
  // writes nothing.
  pdev()->Devmode = nullptr;
  EXPECT_EQ(DownloadBitmapFontHeader(pdev(), kId, 0), 0);
  EXPECT_TRUE(Take().empty());
}

TEST_F(SoftFontDownloadTest, PlaceholdersAndRemoval) {
  const Bytes font = tttest::BuildFont(tttest::TinyFont());
  ASSERT_EQ(WriteTrueTypeFontHeader(pdev(), font, u"Tiny Sans", kId, nullptr), 1);
  ASSERT_EQ(DownloadBitmapFontHeader(pdev(), kId + 0, 0), 1);
  ASSERT_EQ(DownloadBitmapFontHeader(pdev(), kId + 3, 0), 1);
  size_t length = FormatSoftFontName(pdev(), kSoftFontOutline, kId);
  // The numbers are a block of 16 codes and a mask of the codes in it. Block 2 with bits 0 and 15
  // gives 2 * 16 + 0 = 32 and 2 * 16 + 15 = 47; block 50 with bit 2 gives 802.
  DownloadPlaceholderChars(pdev(), kSoftFontOutline, pdev()->FontNameBuffer + 1, length, 2, 0x8001);
  length = FormatSoftFontName(pdev(), kSoftFontBitmap, kId + 3);
  DownloadPlaceholderChars(pdev(), kSoftFontBitmap, pdev()->FontNameBuffer + 1, length, 50, 0x4);
  // With an empty mask not even BeginChar is written, which is why two of them are counted below.
  DownloadPlaceholderChars(pdev(), kSoftFontBitmap, pdev()->FontNameBuffer + 1, length, 51, 0);
  bool outline = true;
  // One bit for each page that was sent: bits 0 and 3 stand for ids 100 and 103. RemoveSoftFont
  // removes the outline and those pages, then clears both flags so the fonts are not removed
  // again.
  BYTE pages = 0x09;
  RemoveSoftFont(pdev(), kId, &outline, &pages);
  EXPECT_FALSE(outline);
  EXPECT_EQ(pages, 0);
  EXPECT_EQ(pdev()->CurrentSoftFont, -1);
  const pxl::CheckResult r = Check();
  ASSERT_TRUE(r.ok) << r.fault.offset << ": " << r.fault.message;
  const pxl::Job& job = Parse();
  const auto reads = job.operators(0x53);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0]->find(162)->value[0], 32);
  EXPECT_EQ(reads[1]->find(162)->value[0], 47);
  EXPECT_EQ(reads[2]->find(162)->value[0], 802);
  EXPECT_EQ(job.operators(0x52).size(), 2u);
  const auto chars = DataOf(0x53);
  EXPECT_EQ(chars[0], (Bytes{1, 1, 0, 8, 0, 0, 0, 0, 0, 0}));
  // A bitmap placeholder is ten zero bytes, a character of no width and height with no rows.
  EXPECT_EQ(chars[2], Bytes(10, 0));
  const auto removed = job.operators(0x55);
  ASSERT_EQ(removed.size(), 3u);
  EXPECT_EQ(NameOf(removed[0]), "OTT1000000000000");
  EXPECT_EQ(NameOf(removed[1]), "BTT1000000000000");
  EXPECT_EQ(NameOf(removed[2]), "BTT1030000000000");
}

}  // namespace

namespace {

TEST_F(SoftFontDownloadTest, SimulatedBoldGlyphsAreEmboldenedOnTheSystemsThatNeedIt) {
  struct {
    GLYPHBITS bits;
    BYTE more[120];
  } glyph{};
  glyph.bits.sizlBitmap = {20, 30};
  glyph.bits.aj[0] = 0x80;
  const struct {
    WORD osKind;
    bool bold;
    DWORD rowBytes;
  } cases[] = {{8, true, 32 * 4}, {7, true, 32 * 4}, {6, true, 3 * 30}, {8, false, 3 * 30}};
  for (auto c : cases) {
    devmode_->OsKind = c.osKind;
    EXPECT_EQ(DownloadBitmapGlyph(pdev(), &glyph.bits, 9, c.bold, 1200), c.rowBytes)
        << c.osKind << " " << c.bold;
    const Bytes written = Take();
    ASSERT_GE(written.size(), c.rowBytes + 10);
    // The character is the last thing written, so its 10 leading bytes are found by counting back
    // from the end, past the rows.
    const Bytes head(written.end() - c.rowBytes - 10, written.end() - c.rowBytes);
    const BYTE width = c.rowBytes == 128 ? 32 : 20, height = c.rowBytes == 128 ? 32 : 30;
    EXPECT_EQ(head, (Bytes{0, 0, 0, 0, 0, 0, 0, width, 0, height})) << c.osKind;
  }
}

}  // namespace

namespace {

TEST_F(SoftFontDownloadTest, SymbolFontGlyphsAreLookedUpFromTheirCodes) {
  tttest::FontRecipe symbol = tttest::TinyFont();
  symbol.cmapEncoding = 0;
  // A symbol font keeps its characters at 0xF000 and up, so 'A' (0x41) is looked up as 0xF041 and
  // gives glyph 2, and 'B' as 0xF042 gives glyph 1.
  symbol.codes = {{0xF041, 2}, {0xF042, 1}};
  const Bytes symbolFont = tttest::BuildFont(symbol);
  const Bytes plainFont = tttest::BuildFont(tttest::TinyFont());
  const struct {
    const Bytes* font;
    WORD osKind;
    bool glyphIndexText;
    HGLYPH handle;
    WCHAR character;
    WORD glyph;
  } cases[] = {
      {&symbolFont, 6, false, 3, 'A', 2},    // from the character
      {&symbolFont, 7, false, 'B', 'A', 1},  // from the handle
      {&symbolFont, 6, true, 3, 'A', 3},     // glyph-index text keeps the handle
      {&plainFont, 6, false, 3, 'A', 3},     // not a symbol font
  };
  for (auto c : cases) {
    devmode_->OsKind = c.osKind;
    // The lookup is given no font. It works from what the last header left on the device, so each
    // case writes its own header first.
    ASSERT_EQ(WriteTrueTypeFontHeader(pdev(), *c.font, u"Tiny Sans", kId, nullptr), 1);
    EXPECT_EQ(ResolveTrueTypeGlyphIndex(pdev(), c.handle, c.character, c.glyphIndexText), c.glyph)
        << c.osKind << " " << c.glyphIndexText << " " << c.handle;
  }
}

}  // namespace
