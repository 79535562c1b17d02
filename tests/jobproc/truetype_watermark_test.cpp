// The watermark's TrueType font over fonts made in the test and registered
// in the fonts key: which file a face is found in (by its full name, inside a
// collection, or Arial in its place), the header and characters the job
// receives, and fonts that do not hold together, which send nothing or leave
// out the characters they spoil.
#include "jobproc/watermark/truetype_watermark.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/support/truetype_builder.h"
#include "support/job_printer.h"
#include "support/test_fonts.h"
#include "tools/pxldump/pxl_job.h"
#include "winplat/registry.h"

namespace {

using tttest::Bytes;
using tttest::CompositeGlyph;
using tttest::FontRecipe;
using tttest::SimpleGlyph;

// These are paths relative to the test's font folder. The bytes put there come from the font
// builder, so the path alone tells the regular file from the bold one. The find cases expect Arial
// to lead to these two, so a renamed file would no longer match them.
constexpr char kRegular[] = "liberation/LiberationSans-Regular.ttf";
constexpr char kBold[] = "liberation/LiberationSans-Bold.ttf";
constexpr char kCollection[] = "coll/Family.ttc";

// `copy` writes no terminator and cuts what exceeds the given count, so both strings end only
// because the structure is zeroed first.
WatermarkDefinition Definition(const std::u16string& face, const std::u16string& text,
                               LONG weight = 400, BYTE italic = 0) {
  WatermarkDefinition d{};
  d.Weight = weight;
  d.Italic = italic;
  d.Size = 72;
  face.copy(d.Face, kWatermarkFaceChars);
  text.copy(d.Text, kWatermarkTextChars);
  return d;
}

// Each byte becomes one UTF-16 unit, so the paths given here must be ASCII.
std::u16string Wide(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

// A character as the printer received it.
struct Char {
  // Kept as a double because that is how the parsed job holds attribute values. 0xFFFF stands for
  // a glyph sent only as a component of a composite.
  double code;
  // The whole data of one ReadChar, the ten bytes of head included.
  Bytes data;
  bool operator==(const Char&) const = default;
};

// The class-1 character of a glyph: its head and its outline.
Char TrueTypeChar(WORD code, WORD glyph, int16_t lsb, uint16_t advance, const Bytes& outline) {
  // The size counts itself, the left side bearing, the advance and the glyph number, two bytes
  // each, but not the two leading bytes. An outline of 20 bytes gives a size of 28 and 30 bytes of
  // data. Numbers go high byte first: a bearing of -30 is FF E2, an advance of 1200 is 04 B0.
  const size_t size = outline.size() + 8;
  Bytes data = {1,
                1,
                static_cast<BYTE>(size >> 8),
                static_cast<BYTE>(size),
                static_cast<BYTE>(static_cast<uint16_t>(lsb) >> 8),
                static_cast<BYTE>(lsb),
                static_cast<BYTE>(advance >> 8),
                static_cast<BYTE>(advance),
                static_cast<BYTE>(glyph >> 8),
                static_cast<BYTE>(glyph)};
  data.insert(data.end(), outline.begin(), outline.end());
  return {static_cast<double>(code), data};
}

// Opens a job through the spooler hooks but starts no page, then lets the tests call the watermark
// functions directly on the job's context. The records StartJob sends put no bytes on the printer,
// so whatever is read back comes from the font download.
class TrueTypeWatermarkTest : public JobPrinterTest {
 protected:
  void SetUp() override {
    JobPrinterTest::SetUp();
    ASSERT_TRUE(fonts_.Ok());
    // Needs the printer opened by the base SetUp, and makes the job whose context receives the
    // font name next.
    StartJob();
    // The drawing names the font before it is downloaded.
    std::memcpy(Context()->WatermarkFontName, "WaterMarkFnt0000", 17);
  }

  // Installs the fonts and registers them in the fonts key.
  void InstallFonts(const std::vector<std::pair<std::string, Bytes>>& files) {
    // The files are written before the one registration, which takes no list of its own and so can
    // only pick up what is already there.
    for (const auto& [name, bytes] : files) fonts_.Add(name, bytes);
    ASSERT_TRUE(WinPlatRegisterMachineFonts());
  }
  // The finder is expected to answer with exactly this form of the path, so comparisons go through
  // here instead of joining strings in each test.
  std::u16string HostPath(const std::string& relative) const {
    return Wide((fonts_.Path() / relative).string());
  }

  // Ends the printer's document to read the file back, so call it once, after the last download of
  // the test. The bytes are a bare run of operators without a session around them, which is why
  // they are parsed as a fragment. An empty output parses to a job without items.
  pxl::Job Printed() {
    const std::string text = Output();
    pxl::ReadOptions options;
    options.fragment = true;
    pxl::Job job = pxl::ParseJob(Bytes(text.begin(), text.end()), options);
    EXPECT_TRUE(job.ok) << job.fault.message;
    return job;
  }
  // Keeps stream order, so comparing the result checks the sequence of operators as well as their
  // number.
  static std::vector<BYTE> Operators(const pxl::Job& job) {
    std::vector<BYTE> ops;
    for (const pxl::Item& item : job.items) ops.push_back(item.op);
    return ops;
  }
  // Collects the characters in the order they were sent. An operator lacking its code or size
  // fails the test and is skipped, so the loop never reads through a null attribute.
  static std::vector<Char> Chars(const pxl::Job& job) {
    std::vector<Char> chars;
    for (const pxl::Item* item : job.operators(xl::ReadChar)) {
      const pxl::Attribute* code = item->find(xl::CharCode);
      const pxl::Attribute* size = item->find(xl::CharDataSize);
      EXPECT_NE(code, nullptr);
      EXPECT_NE(size, nullptr);
      if (code == nullptr || size == nullptr) continue;
      // The size declared in the attribute must equal the length of the data that really follows,
      // or a printer would lose its place in the stream.
      EXPECT_EQ(size->value[0], static_cast<double>(item->dataLength));
      chars.push_back({code->value[0], item->data});
    }
    return chars;
  }

  // gtest makes a new fixture object for each test, so each test fills a font folder object of its
  // own.
  fonttest::FontFolder fonts_;
};

// Returns a fresh copy that a test may change freely. The tests rely on its layout: A, B and C map
// to glyphs 1, 2 and 3, and glyph 3 is a composite of 1 and 2. Glyphs 0 and 1 have long metrics; 2
// and 3 have a left side bearing only and share the last advance.
FontRecipe Tiny() {
  return tttest::TinyFont();
}

// ---- finding the file ----

struct FindCase {
  // Also becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  std::u16string face;
  LONG weight;
  BYTE italic;
  bool withArial;
  int found;
  std::string file;  // relative to the font folder, or the Windows fonts folder
  int member;        // of the collection, -1 for a plain file
  // The face left in the definition after the search. It differs from the requested one only when
  // Arial takes its place; otherwise even the caller's spelling in lower case stays.
  std::u16string faceAfter;
};

// gtest finds this by argument lookup and prints the case's name in a failure instead of the raw
// bytes of the structure.
void PrintTo(const FindCase& c, std::ostream* os) {
  *os << c.name;
}

class FindTrueTypeFontFileTest : public TrueTypeWatermarkTest,
                                 public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindTrueTypeFontFileTest, FindsTheFaceFile) {
  const FindCase& c = GetParam();
  // The wanted face is the second member, so a search that simply took the first one would give
  // the wrong offset.
  FontRecipe other = Tiny(), member = Tiny();
  other.fullName = u"Other Face";
  member.fullName = u"Coll Face";
  const Bytes collection = tttest::BuildCollection({other, member});
  std::vector<std::pair<std::string, Bytes>> files = {{kCollection, collection}};
  if (c.withArial) {
    // Both files hold the same font. Weight is told apart by what the fonts key says, and the
    // returned path is the proof.
    files.push_back({kRegular, tttest::BuildFont(Tiny())});
    files.push_back({kBold, tttest::BuildFont(Tiny())});
  }
  InstallFonts(files);

  WatermarkDefinition d = Definition(c.face, u"A", c.weight, c.italic);
  WCHAR path[kFontPathChars] = {};
  FontSearchRecord search{};
  EXPECT_EQ(FindTrueTypeFontFile(Context(), path, &d, &search), c.found);
  EXPECT_EQ(std::u16string(d.Face), c.faceAfter);
  // With nothing found, the path and the search record carry no meaning and are not compared.
  if (c.found == 0) return;
  // No Marlett is installed by the test, yet the search answers 1 with a path in the Windows fonts
  // folder. Success here therefore does not prove that the file can be opened.
  if (c.file == "Marlett.ttf") {
    WCHAR windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(std::u16string(path), std::u16string(windows, n) + u"\\fonts\\Marlett.ttf");
    return;
  }
  EXPECT_EQ(std::u16string(path), HostPath(c.file));
  // A collection starts with twelve bytes of header followed by one 32-bit offset per member, so
  // member 1 has its offset at byte 16. A plain file starts at 0.
  const uint32_t offset = c.member < 0 ? 0 : tttest::Get32(collection, 12 + 4 * c.member);
  EXPECT_EQ(search.FontOffset, offset);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, FindTrueTypeFontFileTest,
    ::testing::Values(
        // The bold face's full name from the enumeration names its value.
        FindCase{"BoldByFullName", u"Arial", 700, 0, true, 1, kBold, -1, u"Arial"},
        FindCase{"Regular", u"Arial", 400, 0, true, 1, kRegular, -1, u"Arial"},
        // No italic face: the face itself names the value, in any case.
        FindCase{"NoItalicFace", u"arial", 400, 1, true, 1, kRegular, -1, u"arial"},
        // Only inside a collection: the member with that full name.
        FindCase{"CollectionMember", u"coll face", 400, 0, true, 1, kCollection, 1, u"coll face"},
        FindCase{"CollectionOnly", u"Coll Face", 400, 0, false, 1, kCollection, 1, u"Coll Face"},
        // Not installed: Arial in its place, and the definition says so.
        FindCase{"ArialInstead", u"Nowhere", 400, 0, true, 1, kRegular, -1, u"Arial"},
        // A collection without the member and no Arial: nothing.
        FindCase{"NothingAtAll", u"Nowhere", 400, 0, false, 0, "", -1, u"Nowhere"},
        FindCase{"Marlett", u"marlett", 400, 0, false, 1, "Marlett.ttf", -1, u"marlett"}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); });

TEST_F(TrueTypeWatermarkTest, FontFilePathsAndKinds) {
  WCHAR windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  WCHAR path[kFontPathChars];
  // A bare file name is placed in the Windows fonts folder; a name that already carries a path,
  // with a slash or a drive, is kept as it stands.
  ASSERT_EQ(BuildFontFilePath(u"arialbd.ttf", path, kFontPathChars), 1);
  EXPECT_EQ(std::u16string(path), std::u16string(windows, n) + u"\\fonts\\arialbd.ttf");
  ASSERT_EQ(BuildFontFilePath(u"/usr/x/a.ttf", path, kFontPathChars), 1);
  EXPECT_EQ(std::u16string(path), u"/usr/x/a.ttf");
  ASSERT_EQ(BuildFontFilePath(u"C:\\F\\b.TTC", path, kFontPathChars), 1);
  EXPECT_EQ(std::u16string(path), u"C:\\F\\b.TTC");
  // A path that does not fit is refused, not cut.
  EXPECT_EQ(BuildFontFilePath(u"/a/long.ttf", path, 8), 0);

  const struct {
    const WCHAR* path;
    int kind;
  } kinds[] = {{u"a.ttf", 1}, {u"A.TTF", 1}, {u"x/b.TtC", 2}, {u"c.otf", 0}, {u"ttf", 0}, {u"", 0}};
  // The kind follows from the extension in any case, dot included: "ttf" without a dot is no font
  // file.
  for (const auto& k : kinds) EXPECT_EQ(GetFontFileKind(k.path), k.kind);

  BYTE table[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The last two arguments are the used length and the padded length, so bytes 5, 6 and 7 become
  // zero and the first five stay.
  WriteFontPadding(table, 5, 8);
  EXPECT_EQ(Bytes(table, table + 8), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
}

// ---- the download ----

TEST_F(TrueTypeWatermarkTest, HeaderOnceAndEachDistinctCharacterOnce) {
  // The text has three letters but two distinct ones, so two ReadChar operators are expected
  // between a single BeginChar and EndChar.
  InstallFonts({{kRegular, tttest::BuildFont(Tiny())}});
  WatermarkDefinition d = Definition(u"Arial", u"AAB");
  EXPECT_EQ(DownloadWatermarkTrueTypeFont(Context(), &d), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Context()->WatermarkFontName)),
            "WaterMarkFnt0000");
  const pxl::Job job = Printed();
  EXPECT_EQ(Operators(job),
            (std::vector<BYTE>{xl::BeginFontHeader, xl::ReadFontHeader, xl::EndFontHeader,
                               xl::BeginChar, xl::ReadChar, xl::ReadChar, xl::EndChar}));
  for (BYTE op : {xl::BeginFontHeader, xl::BeginChar}) {
    ASSERT_EQ(job.operators(op).size(), 1u);
    EXPECT_EQ(job.operators(op)[0]->find(xl::FontName)->value.text(), "WaterMarkFnt0000");
  }
  const pxl::Item& header = *job.operators(xl::ReadFontHeader)[0];
  EXPECT_EQ(header.find(xl::FontHeaderLength)->value[0], static_cast<double>(header.dataLength));
  // Stops the test before the slices below could run outside the data. In the symbol set, 19U is
  // 19 * 32 + 21 = 629, which is 0x0275; the character count 257 is 0x0101.
  ASSERT_GE(header.data.size(), 14u);
  // TrueType, symbol set 19U, and 257 characters whatever the font holds.
  EXPECT_EQ(Bytes(header.data.begin(), header.data.begin() + 10),
            (Bytes{0, 0, 0x02, 0x75, 1, 0, 0x01, 0x01, 'G', 'T'}));
  // The segment list must close with the null segment: identifier FF FF and a four-byte length of
  // zero.
  EXPECT_EQ(Bytes(header.data.end() - 6, header.data.end()), (Bytes{0xFF, 0xFF, 0, 0, 0, 0}));

  const FontRecipe font = Tiny();
  // A has its own long metrics; B lies past them: the last advance and its
  // own left side bearing.
  EXPECT_EQ(Chars(job), (std::vector<Char>{TrueTypeChar('A', 1, -30, 1200, font.glyphs[1]),
                                           TrueTypeChar('B', 2, 77, 1200, font.glyphs[2])}));
}

// Components follow their composite under code 0xFFFF unless an earlier character already brought
// the glyph. In "AC" glyph 1 went out as A, so only glyph 2 is added. In "CAB" A and B come after
// C, so their glyphs go out twice: once as components, once under their own codes.
TEST_F(TrueTypeWatermarkTest, CompositeSendsTheComponentsNotYetAmongTheCharacters) {
  const struct {
    std::u16string text;
    std::vector<std::pair<WORD, WORD>> sent;  // code, glyph
  } cases[] = {
      {u"AC", {{'A', 1}, {'C', 3}, {0xFFFF, 2}}},
      {u"CC", {{'C', 3}, {0xFFFF, 1}, {0xFFFF, 2}}},
      {u"CAB", {{'C', 3}, {0xFFFF, 1}, {0xFFFF, 2}, {'A', 1}, {'B', 2}}},
  };
  InstallFonts({{kRegular, tttest::BuildFont(Tiny())}});
  // The steps of the download are called one by one here, so that one open file serves all three
  // cases and the byte count of the character step can be checked.
  TrueTypeFile file{};
  CmapSegments cmap{};
  ASSERT_EQ(OpenTrueTypeFile(&file, HostPath(kRegular).c_str(), 0), 1);
  const FontRecipe font = Tiny();
  // Indexed by glyph number: left side bearing, then advance. Glyphs 2 and 3 repeat the 1200 of
  // glyph 1, the last long metric.
  const std::vector<std::pair<int16_t, uint16_t>> metrics = {
      {10, 500}, {-30, 1200}, {77, 1200}, {88, 1200}};
  std::vector<Char> expected;
  for (const auto& c : cases) {
    WatermarkDefinition d = Definition(u"Arial", c.text);
    // Goes before the characters, which are written with the same segment map; the map is still
    // empty when the file has just been opened.
    ASSERT_NE(WriteWatermarkTrueTypeHeader(Context(), &d, &file, &cmap), 0u);
    DWORD bytes = 0;
    for (auto [code, glyph] : c.sent) {
      expected.push_back(TrueTypeChar(code, glyph, metrics[glyph].first, metrics[glyph].second,
                                      font.glyphs[glyph]));
      // Ten bytes of head go with each outline. The returned count covers the character data
      // alone, not the operators and attributes around it.
      bytes += static_cast<DWORD>(font.glyphs[glyph].size() + 10);
    }
    EXPECT_EQ(WriteWatermarkTrueTypeChars(Context(), &d, &file, &cmap), bytes);
  }
  CloseTrueTypeFile(&file, &cmap);
  // Closing must also clear the view, so that the structure does not keep a pointer to a mapping
  // that is gone.
  EXPECT_EQ(file.View, nullptr);
  // The output can be read just once, so the characters of the three cases are gathered and
  // compared as one run. Their repeats show that what was sent is remembered per call, not per
  // job.
  EXPECT_EQ(Chars(Printed()), expected);
}

TEST_F(TrueTypeWatermarkTest, SpacesOnlySendTheHeaderAndNoCharacter) {
  FontRecipe font = Tiny();
  font.codes[' '] = 0;  // the empty glyph
  InstallFonts({{kRegular, tttest::BuildFont(font)}});
  WatermarkDefinition d = Definition(u"Arial", u"   ");
  // The header alone counts as success. With no character to send, not even an empty BeginChar and
  // EndChar pair is written.
  EXPECT_EQ(DownloadWatermarkTrueTypeFont(Context(), &d), 1);
  EXPECT_EQ(Operators(Printed()),
            (std::vector<BYTE>{xl::BeginFontHeader, xl::ReadFontHeader, xl::EndFontHeader}));
}

TEST_F(TrueTypeWatermarkTest, NoFileOrOneThatDoesNotOpenSendsNothing) {
  InstallFonts({});
  // The search gives Marlett a path without needing the file, so this failure comes from opening
  // it; the face after it fails already in the search.
  WatermarkDefinition d = Definition(u"Marlett", u"A");
  EXPECT_EQ(DownloadWatermarkTrueTypeFont(Context(), &d), 0);
  d = Definition(u"Nowhere", u"A");
  EXPECT_EQ(DownloadWatermarkTrueTypeFont(Context(), &d), 0);
  TrueTypeFile file{};
  EXPECT_EQ(OpenTrueTypeFile(&file, HostPath("missing.ttf").c_str(), 0), 0);
  EXPECT_TRUE(Output().empty());
}

// ---- fonts that do not hold together ----

struct BadCase {
  // Also part of the test's name, so unique and without spaces or punctuation.
  const char* name;
  // Changes made here are built into a font whose directory and offsets agree with them; null
  // leaves the recipe alone.
  std::function<void(FontRecipe&)> recipe;  // before the font is built
  // Damages the finished file, so that its tables contradict each other in ways the builder would
  // not produce; null leaves the bytes alone.
  std::function<void(Bytes&)> bytes;        // after
  std::u16string text;
  bool header;                              // the header is sent
  std::vector<std::pair<WORD, WORD>> sent;  // code, glyph of each character
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class BadFontTest : public TrueTypeWatermarkTest, public ::testing::WithParamInterface<BadCase> {};

// A directory entry holds the tag at 0, the checksum at 4, the offset at 8 and the length at 12;
// `field` is one of these positions.
void SetTable(Bytes& file, const std::string& tag, size_t field, uint32_t value) {
  tttest::Set32(file, tttest::EntryOf(file, 0, tag) + field, value);
}
size_t TableAt(const Bytes& file, const std::string& tag) {
  return tttest::Get32(file, tttest::EntryOf(file, 0, tag) + 8);
}
// A chain of composites from glyph 3: each holds the next, the last one a
// simple glyph.
void CompositeChain(FontRecipe& f, int composites) {
  // Keeps glyphs 0 to 2, so C, still mapped to glyph 3, enters the chain at its top. Glyph 3 + i
  // names 4 + i: eight composites take 3 to 10 and the simple glyph is 11, the longest chain
  // accepted. A ninth moves the simple glyph to 12 and C is refused.
  f.glyphs.resize(3);
  for (int i = 0; i < composites; ++i)
    f.glyphs.push_back(CompositeGlyph({static_cast<uint16_t>(4 + i)}));
  f.glyphs.push_back(SimpleGlyph(6, 0xCC));
  // Each glyph beyond the long metrics needs a left side bearing of its own, or the metrics table
  // would be too short for the added glyphs. Twelve glyphs with two long metrics need ten.
  f.extraLsb.resize(f.glyphs.size() - f.hMetrics.size(), 5);
}

// Composites from glyph 3 whose every component is the next composite,
// `copies` times over; the last holds a simple glyph.
void SharedComponents(FontRecipe& f, int composites, int copies) {
  // Following each mention anew would multiply the work at every level: six composites of 300
  // copies make 300^6, about 7 * 10^14 visits. The test ends in reasonable time only if a glyph
  // already seen is not walked again.
  f.glyphs.resize(3);
  for (int i = 0; i < composites; ++i)
    f.glyphs.push_back(
        CompositeGlyph(std::vector<uint16_t>(static_cast<size_t>(copies), 4 + i)));
  f.glyphs.push_back(SimpleGlyph(6, 0xCC));
  f.extraLsb.resize(f.glyphs.size() - f.hMetrics.size(), 5);
}

// The recipe change comes before the build and the byte change after it. Damage to what the header
// needs must leave the output empty; damage to single glyphs must leave a complete header and just
// the characters the case lists.
TEST_P(BadFontTest, SendsNothingOfWhatDoesNotHoldTogether) {
  const BadCase& c = GetParam();
  FontRecipe font = Tiny();
  if (c.recipe) c.recipe(font);
  Bytes bytes = tttest::BuildFont(font);
  if (c.bytes) c.bytes(bytes);
  InstallFonts({{kRegular, bytes}});
  WatermarkDefinition d = Definition(u"Arial", c.text);
  EXPECT_EQ(DownloadWatermarkTrueTypeFont(Context(), &d), c.header ? 1 : 0);
  const pxl::Job job = Printed();
  if (!c.header) {
    EXPECT_TRUE(job.items.empty());
    return;
  }
  EXPECT_EQ(job.operators(xl::EndFontHeader).size(), 1u);
  std::vector<Char> expected;
  for (auto [code, glyph] : c.sent) {
    SHORT lsb = 0;
    WORD advance = 0;
    // The expected metrics are read from the font as damaged, while the outlines come from the
    // recipe, so the data sent is compared with what was built in.
    TrueTypeFontInfo info;
    ASSERT_TRUE(IndexTrueTypeTables(bytes, 0, &info));
    ASSERT_TRUE(TrueTypeGlyphMetrics(info, glyph, &lsb, &advance));
    expected.push_back(TrueTypeChar(code, glyph, lsb, advance, font.glyphs[glyph]));
  }
  EXPECT_EQ(Chars(job), expected);
  // The pair around the characters appears once if there is at least one character and is left out
  // otherwise.
  EXPECT_EQ(job.operators(xl::BeginChar).size(), expected.empty() ? 0u : 1u);
  EXPECT_EQ(job.operators(xl::EndChar).size(), expected.empty() ? 0u : 1u);
}

// Where glyph 0 is given an outline, a failed mapping shows up as characters of glyph 0. Where it
// stays empty, as with the subtable offset past the table, the same failure sends no character at
// all.
INSTANTIATE_TEST_SUITE_P(
    Fonts, BadFontTest,
    ::testing::Values(
        BadCase{"GlyfPastTheEnd",
                nullptr,
                [](Bytes& f) { SetTable(f, "glyf", 8, static_cast<uint32_t>(f.size()) - 4); },
                u"AB",
                false,
                {}},
        BadCase{"TableLengthPastTheEnd",
                nullptr,
                [](Bytes& f) { SetTable(f, "hmtx", 12, 0xFFFFFFF0u); },
                u"AB",
                false,
                {}},
        BadCase{"DirectoryPastTheEnd",
                nullptr,
                [](Bytes& f) { tttest::Set16(f, 4, 0x4000); },
                u"AB",
                false,
                {}},
        BadCase{"ShortHead", [](FontRecipe& f) { f.headLength = 40; }, nullptr, u"AB", false, {}},
        BadCase{"ShortMaxp", [](FontRecipe& f) { f.maxpLength = 6; }, nullptr, u"AB", false, {}},
        BadCase{"NoHmtx", [](FontRecipe& f) { f.withHmtx = false; }, nullptr, u"AB", false, {}},
        BadCase{"NoHhea", [](FontRecipe& f) { f.withHhea = false; }, nullptr, u"AB", false, {}},
        // Longer than one ReadFontHeader carries: refused whole.
        BadCase{"HeaderTooLong",
                [](FontRecipe& f) { f.prep.assign(0x10000, 0xB0); },
                nullptr,
                u"AB",
                false,
                {}},
        // Without a usable cmap every character is glyph 0.
        BadCase{"CmapSegmentsPastTheSubtable",
                [](FontRecipe& f) { f.glyphs[0] = SimpleGlyph(8, 0x0D); },
                [](Bytes& f) { tttest::Set16(f, TableAt(f, "cmap") + 12 + 6, 0x7FFE); },
                u"AB",
                true,
                {{'A', 0}, {'B', 0}}},
        BadCase{"CmapSubtablePastTheTable",
                nullptr,
                [](Bytes& f) { tttest::Set32(f, TableAt(f, "cmap") + 8, 0x10000); },
                u"AB",
                true,
                {}},
        BadCase{"GlyphIdArrayPastTheSubtable",
                [](FontRecipe& f) {
                  // Gives glyph 0 something to send, so that A falling back to it is visible. A
                  // then leaves the plain mapping for a segment that looks its glyph up in the
                  // glyph id array.
                  f.glyphs[0] = SimpleGlyph(8, 0x0D);
                  f.codes.erase('A');
                  f.arrayStart = 'A';
                  f.arrayGlyphs = {1};
                },
                [](Bytes& f) {
                  // The subtable follows four bytes of table header and one encoding record of
                  // eight. Its length is at byte 2; taking two off puts the array's single entry
                  // outside, so A becomes glyph 0 while B, mapped without the array, stays glyph
                  // 2.
                  const size_t sub = TableAt(f, "cmap") + 12;
                  tttest::Set16(f, sub + 2, tttest::Get16(f, sub + 2) - 2);
                },
                u"AB",
                true,
                {{'A', 0}, {'B', 2}}},
        BadCase{"GlyphIdArrayInside",
                [](FontRecipe& f) {
                  // The same mapping as in the case before, with the length left intact: A now
                  // reaches glyph 1, so the shortened length alone caused the fallback.
                  f.codes.erase('A');
                  f.arrayStart = 'A';
                  f.arrayGlyphs = {1};
                },
                nullptr,
                u"AB",
                true,
                {{'A', 1}, {'B', 2}}},
        // A's end before its start: A is no character, B still is.
        BadCase{"LocaOutOfOrder",
                nullptr,
                [](Bytes& f) {
                  // Offsets are two bytes each here. Entry 1, the start of glyph 1, takes the
                  // value of entry 3, the end of glyph 2, and so lies past entry 2, where glyph 1
                  // ends. Entries 2 and 3 are untouched, which keeps B whole.
                  const size_t loca = TableAt(f, "loca");
                  tttest::Set16(f, loca + 2, tttest::Get16(f, loca + 6));
                },
                u"AB",
                true,
                {{'B', 2}}},
        BadCase{"GlyphPastTheCount",
                [](FontRecipe& f) { f.codes['D'] = 40; },
                nullptr,
                u"DA",
                true,
                {{'A', 1}}},
        BadCase{"GlyphTooLongForItsSize",
                [](FontRecipe& f) { f.glyphs[2] = SimpleGlyph(0xFFFF - 9, 0xB2); },
                nullptr,
                u"BA",
                true,
                {{'A', 1}}},
        // A composite that cannot go whole ends the characters, none of it
        // sent.
        BadCase{"CompositeOfItself",
                [](FontRecipe& f) {
                  // Glyph 3 names itself after a sound component. A is already out when C is met;
                  // B, sound as it is, comes after C and is not sent.
                  f.glyphs[3] = CompositeGlyph({1, 3});
                },
                nullptr,
                u"ACB",
                true,
                {{'A', 1}}},
        BadCase{"CompositeCycle",
                [](FontRecipe& f) {
                  // The loop closes through a second glyph: 3 names 4, and 4 names 2 and then 3
                  // again. Comparing a component with its direct parent would not notice it.
                  f.glyphs[3] = CompositeGlyph({4});
                  f.glyphs.push_back(CompositeGlyph({2, 3}));
                },
                nullptr,
                u"CA",
                true,
                {}},
        BadCase{"CompositeTooDeep",
                [](FontRecipe& f) { CompositeChain(f, 9); },
                nullptr,
                u"CA",
                true,
                {}},
        BadCase{"CompositeAtTheDepthLimit",
                [](FontRecipe& f) { CompositeChain(f, 8); },
                nullptr,
                u"C",
                true,
                {{'C', 3},
                 {0xFFFF, 4},
                 {0xFFFF, 5},
                 {0xFFFF, 6},
                 {0xFFFF, 7},
                 {0xFFFF, 8},
                 {0xFFFF, 9},
                 {0xFFFF, 10},
                 {0xFFFF, 11}}},
        // Each shared component is looked at once, however often the
        // composites above it name it.
        BadCase{"CompositesNamingOneComponentOverAndOver",
                [](FontRecipe& f) { SharedComponents(f, 6, 300); },
                nullptr,
                u"C",
                true,
                {{'C', 3},
                 {0xFFFF, 4},
                 {0xFFFF, 5},
                 {0xFFFF, 6},
                 {0xFFFF, 7},
                 {0xFFFF, 8},
                 {0xFFFF, 9}}},
        BadCase{"ComponentPastTheFont",
                [](FontRecipe& f) {
                  // Glyph 1 is sound and named first, yet it is not sent either: the components
                  // are checked before the composite's first byte goes out.
                  f.glyphs[3] = CompositeGlyph({1, 40});
                },
                nullptr,
                u"CA",
                true,
                {}},
        BadCase{"ComponentRecordsCutShort",
                [](FontRecipe& f) {
                  // Three bytes less cut into the last component record, so the list ends in the
                  // middle of it. B precedes C in the text and has already been sent.
                  Bytes g = CompositeGlyph({1, 2});
                  g.resize(g.size() - 3);
                  f.glyphs[3] = g;
                },
                nullptr,
                u"BC",
                true,
                {{'B', 2}}}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST_F(TrueTypeWatermarkTest, CollectionWithoutTheMemberOrWithABadCount) {
  FontRecipe member = Tiny();
  member.fullName = u"Coll Face";
  Bytes collection = tttest::BuildCollection({member});
  // The count is at byte 8 of the collection header. 0x40000000 members at four bytes an offset
  // make 2^32, which is 0 in 32-bit arithmetic, so a bounds check on the wrapped product would let
  // this count pass.
  Bytes counted = collection;
  tttest::Set32(counted, 8, 0x40000000);  // far more members than the file has
  Bytes empty = collection;
  tttest::Set32(empty, 8, 0);
  InstallFonts({{"a/One.ttc", collection}, {"b/Counted.ttc", counted}, {"c/Empty.ttc", empty}});
  const auto find = [&](const WCHAR* face, const WCHAR* file) {
    HANDLE h = OpenFontFile(file);
    EXPECT_NE(h, nullptr);
    // A preset that is easy to recognise; the successful search must replace it with the member's
    // real offset.
    DWORD offset = 0x5555;
    const bool found = h != nullptr && FindFontInFile(h, face, &offset);
    if (h != nullptr) CloseHandle(h);
    return std::make_pair(found, offset);
  };
  const std::u16string one = HostPath("a/One.ttc"), counted16 = HostPath("b/Counted.ttc"),
                       empty16 = HostPath("c/Empty.ttc");
  // The leading @, which Windows puts before the vertical form of a face, and the difference in
  // case must both be ignored when names are compared.
  EXPECT_EQ(find(u"@COLL FACE", one.c_str()),
            std::make_pair(true, static_cast<DWORD>(tttest::Get32(collection, 12))));
  EXPECT_FALSE(find(u"Other Face", one.c_str()).first);
  EXPECT_FALSE(find(u"Coll Face", counted16.c_str()).first);
  EXPECT_FALSE(find(u"Coll Face", empty16.c_str()).first);
  // No member of that name and no Arial: nothing is found, nothing sent.
  WatermarkDefinition d = Definition(u"Other Face", u"A");
  EXPECT_EQ(DownloadWatermarkTrueTypeFont(Context(), &d), 0);
  EXPECT_TRUE(Output().empty());
}

}  // namespace
