// Page sizes of a description: the keyword lines, the custom sizes, the page
// pixels and the completion after the outermost file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "description/support/parsed_description.h"
#include "library/description/pdd_state.h"

namespace {

using pddtest::ParsedDescription;
using pddtest::CollectError;
using pddtest::ReportedError;

// Walks the page list from its head and returns the first entry with the given name, or null when
// there is none. Some callers use the result unchecked, so they must name a page that their
// description creates.
PddPageSizeEntry* Page(const ParsedDescription& parsed, const std::string& name) {
  for (PddPageSizeEntry* e = parsed.state()->pageSizes.head; e != nullptr; e = e->next) {
    if (pddtest::EntryName(e->name) == name) return e;
  }
  return nullptr;
}

// A page-pixel entry is an option entry whose PddPagePixels hangs on its attached pointer. The
// match goes through the page and resolution that the values point to, not through the entry's own
// joined name, so it also shows that both links are right. Entries with nothing attached are
// skipped.
PddPagePixels* Pixels(const ParsedDescription& parsed, const std::string& page,
                      const std::string& resolution) {
  for (PddOptionEntry* e = parsed.state()->pagePixels.head; e != nullptr; e = e->next) {
    auto* p = static_cast<PddPagePixels*>(e->attached);
    if (p != nullptr && pddtest::EntryName(p->page->name) == page &&
        pddtest::EntryName(p->resolution->name) == resolution) {
      return p;
    }
  }
  return nullptr;
}

// Copies an area into a vector so that one comparison covers all four numbers and a failure prints
// them together. Before the completion they are left, top, right and bottom; after it they are
// left, top, width and height.
std::vector<int32_t> Values(const PddArea& a) { return {a.v[0], a.v[1], a.v[2], a.v[3]}; }

// A state built by hand for the completion routines.
class HandState {
 public:
  // The lock is held for the object's whole life, so state_ and the entries reached through it can
  // be used directly in the tests. No file defaults are applied and no file is read here.
  HandState() : handle_(NewParseState(nullptr)) {
    state_ = static_cast<PddParseState*>(GlobalLock(handle_));
  }
  // Unlocks before deleting, because state_ points into the memory behind the handle. Pointers
  // returned by the Add methods must not be used after this.
  ~HandState() {
    GlobalUnlock(handle_);
    DeleteParseState(handle_);
  }
  // A copy would share the handle, and both destructors would then unlock and delete the same
  // state.
  HandState(const HandState&) = delete;
  HandState& operator=(const HandState&) = delete;
  PddParseState* get() const { return state_; }

  // The name is taken by value because AddPageSize is given a writable character pointer. Width
  // and height are in tenths of a point, so an A4 sheet is 5950 by 8420. Zeros make a page that
  // counts as having no paper size.
  PddPageSizeEntry* AddPage(std::string name, int32_t width, int32_t height) {
    PddPageSizeEntry* e = AddPageSize(state_, name.data(), nullptr);
    e->paperWidth = width;
    e->paperHeight = height;
    return e;
  }
  // The two densities are set after the entry is added, so the results depend on these numbers and
  // not on how the name would be read.
  PddResolutionEntry* AddDpi(std::string name, int32_t x, int32_t y) {
    PddResolutionEntry* e = AddResolution(name.data(), &state_->resolutions);
    e->xDpi = x;
    e->yDpi = y;
    return e;
  }
  // Compares the page and resolution by address, so it needs the entries returned by AddPage and
  // AddDpi. It reads the attached values without a null check: list entries must have come from
  // SetPagePixels or CompletePagePixels.
  PddPagePixels* Pixels(PddPageSizeEntry* page, PddResolutionEntry* resolution) const {
    for (PddOptionEntry* e = state_->pagePixels.head; e != nullptr; e = e->next) {
      auto* p = static_cast<PddPagePixels*>(e->attached);
      if (p->page == page && p->resolution == resolution) return p;
    }
    return nullptr;
  }

 private:
  HGLOBAL handle_;
  PddParseState* state_;
};

TEST(PddPages, PointsToUnitsTruncatesTenthsAndClamps) {
  struct Case {
    const char* text;
    int32_t units;
  } cases[] = {
      {"595.3", 5953},
      {"12.75", 127},
      {"842", 8420},
      {"0", 0},
      {"-1.58", -15},
      {".5", 5},
      {"7.", 70},
      {"abc", 0},
      {"99999999999", std::numeric_limits<int32_t>::max()},
      {"-99999999999", std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(PointsToUnits(c.text), c.units) << c.text;
}

// Pages without PaperDimension keep their areas as read, so these show the
// numbers the keyword stored.
TEST(PddPages, ImageableAreaStoresByOrientation) {
  // A line without an orientation fills both areas with the same four numbers. With .port just the
  // portrait area is filled. With .land just the landscape area is filled and each pair is
  // swapped, so 18 12 830 577 is stored as 120 180 5770 8300. Numbers five to eight are the
  // full-bleed area and follow the same rule; with four numbers it stays zero.
  struct Case {
    const char* line;
    std::vector<int32_t> portrait, landscape, bleedPortrait, bleedLandscape;
  } cases[] = {
      {"*ImageableArea A4: \"18 12 830 577\"\r\n",
       {180, 120, 8300, 5770}, {180, 120, 8300, 5770}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"*ImageableArea A4: \"18 12 830 577 1 2 594 841\"\r\n",
       {180, 120, 8300, 5770}, {180, 120, 8300, 5770}, {10, 20, 5940, 8410},
       {10, 20, 5940, 8410}},
      {"*ImageableArea A4.land: \"18 12 830 577\"\r\n",
       {0, 0, 0, 0}, {120, 180, 5770, 8300}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"*ImageableArea A4.land: \"18 12 830 577 1 2 3 4\"\r\n",
       {0, 0, 0, 0}, {120, 180, 5770, 8300}, {0, 0, 0, 0}, {20, 10, 40, 30}},
      {"*ImageableArea A4.port/A4 upright: \"18.55 12 830 577\"\r\n",
       {185, 120, 8300, 5770}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ParsedDescription d(c.line);
    ASSERT_EQ(d.result(), 0);
    EXPECT_TRUE(d.errors().empty()) << c.line;
    PddPageSizeEntry* a4 = Page(d, "A4");
    ASSERT_NE(a4, nullptr) << c.line;
    EXPECT_EQ(Values(a4->printablePortrait), c.portrait) << c.line;
    EXPECT_EQ(Values(a4->printableLandscape), c.landscape) << c.line;
    EXPECT_EQ(Values(a4->fullBleedPortrait), c.bleedPortrait) << c.line;
    EXPECT_EQ(Values(a4->fullBleedLandscape), c.bleedLandscape) << c.line;
  }
}

// Four or eight quoted numbers are the accepted forms. Other counts, missing quotes and an unknown
// orientation must be refused before anything is stored, otherwise a half-read area would reach
// the completion.
TEST(PddPages, MalformedImageableAreaIsErrorOneAndStoresNothing) {
  const char* lines[] = {
      "*ImageableArea A4: \"1 2 3 4 5\"\r\n",
      "*ImageableArea A4: \"1 2 3\"\r\n",
      "*ImageableArea A4: \"1 2 3 4 5 6 7\"\r\n",
      "*ImageableArea A4: \"1 2 3 4 5 6 7 8 9\"\r\n",
      "*ImageableArea A4: 1 2 3 4\r\n",
      "*ImageableArea A4.side: \"1 2 3 4\"\r\n",
  };
  for (const char* line : lines) {
    // The page is created by a line of its own first, so the lookup below succeeds and the zero
    // areas prove that the bad line stored nothing.
    ParsedDescription d(std::string("*PageSize A4: \"a4\"\r\n") + line);
    ASSERT_EQ(d.result(), 0);
    ASSERT_EQ(d.errors().size(), 1u) << line;
    EXPECT_EQ(d.errors()[0].code, kPddErrorLine);
    EXPECT_EQ(d.errors()[0].line, 3);
    EXPECT_EQ(d.errors()[0].source, "pddparse");
    PddPageSizeEntry* a4 = Page(d, "A4");
    ASSERT_NE(a4, nullptr);
    EXPECT_EQ(Values(a4->printablePortrait), (std::vector<int32_t>{0, 0, 0, 0})) << line;
    EXPECT_EQ(Values(a4->printableLandscape), (std::vector<int32_t>{0, 0, 0, 0})) << line;
  }
}

// The three A4 lines must meet in one entry, found again by name. B5 shows that PaperDimension
// creates its page when no PageSize line came before it.
TEST(PddPages, PageSizePaperDimensionAndFeed) {
  ParsedDescription d(
      "*PageSize A4/A4 210 x 297 mm: \"<</PageSize [595 842]>>\"\r\n"
      "*PaperDimension A4: \"595.3 841.9\"\r\n"
      "*PaperFeed A4: LongEdge\r\n"
      "*PaperDimension B5: \"498\"\r\n");
  // A bad line is reported through the error list but does not fail the parse, so the result is 0
  // even though the B5 line is wrong.
  ASSERT_EQ(d.result(), 0);
  PddPageSizeEntry* a4 = Page(d, "A4");
  ASSERT_NE(a4, nullptr);
  EXPECT_EQ(std::string(a4->translation.text, a4->translation.length), "A4 210 x 297 mm");
  EXPECT_EQ(std::string(a4->value.text, a4->value.length), "<</PageSize [595 842]>>");
  // 595.3 points are 5953 tenths and 841.9 points are 8419, so one decimal survives in the integer
  // fields.
  EXPECT_EQ(a4->paperWidth, 5953);
  EXPECT_EQ(a4->paperHeight, 8419);
  EXPECT_EQ(a4->paperFeed, 1);
  // A dimension without its height keeps the width it read.
  ASSERT_EQ(d.errors().size(), 1u);
  EXPECT_EQ(d.errors()[0].line, 5);
  PddPageSizeEntry* b5 = Page(d, "B5");
  ASSERT_NE(b5, nullptr);
  EXPECT_EQ(b5->paperWidth, 4980);
  EXPECT_EQ(b5->paperHeight, 0);
}

// The two leading lines leave the feed at 1, so the last line shows its own effect: ShortEdge
// changes it to 0. Words are matched with exact case, and an unknown word stores -1 without an
// error.
TEST(PddPages, PaperFeedWords) {
  struct Case {
    const char* word;
    int32_t feed;
  } cases[] = {{"LongEdge", 1}, {"ShortEdge", 0}, {"longedge", -1}, {"Tractor", -1}};
  for (const Case& c : cases) {
    ParsedDescription d(std::string("*PaperFeed A4: ShortEdge\r\n*PaperFeed A4: LongEdge\r\n") +
                        "*PaperFeed A4: " + c.word + "\r\n");
    ASSERT_NE(Page(d, "A4"), nullptr);
    EXPECT_EQ(Page(d, "A4")->paperFeed, c.feed) << c.word;
    EXPECT_TRUE(d.errors().empty());
  }
  // A line with no word differs from one with an unknown word: it is reported as an error and the
  // earlier value 1 stays.
  ParsedDescription missing("*PaperFeed A4: LongEdge\r\n*PaperFeed A4:\r\n");
  ASSERT_EQ(missing.errors().size(), 1u);
  EXPECT_EQ(missing.errors()[0].line, 3);
  EXPECT_EQ(Page(missing, "A4")->paperFeed, 1);
}

// The completion runs once the whole description is read. It turns right and bottom edges into
// width and height and fills in the areas that are missing or unusable.
TEST(PddPages, CompletionAfterTheOutermostFile) {
  ParsedDescription d(
      "*PaperDimension A4: \"595 842\"\r\n"
      "*ImageableArea A4.port: \"12 18 583 824 0 0 595 842\"\r\n"
      "*PaperDimension A5: \"420 595\"\r\n"
      "*PaperDimension B5: \"498 708\"\r\n"
      "*ImageableArea B5: \"20 20 10 600\"\r\n");
  ASSERT_EQ(d.result(), 0);
  PddPageSizeEntry* a4 = Page(d, "A4");
  // Left 120 and right 5830 give width 5710, and top 180 and bottom 8240 give height 8060. No
  // landscape area was given, so it takes the portrait one, unswapped.
  EXPECT_EQ(Values(a4->printablePortrait), (std::vector<int32_t>{120, 180, 5710, 8060}));
  EXPECT_EQ(Values(a4->printableLandscape), (std::vector<int32_t>{120, 180, 5710, 8060}));
  // The full-bleed area is converted as well, but its landscape side is not filled from portrait
  // and stays zero.
  EXPECT_EQ(Values(a4->fullBleedPortrait), (std::vector<int32_t>{0, 0, 5950, 8420}));
  EXPECT_EQ(Values(a4->fullBleedLandscape), (std::vector<int32_t>{0, 0, 0, 0}));
  // Never given: the whole sheet.
  EXPECT_EQ(Values(Page(d, "A5")->printablePortrait), (std::vector<int32_t>{0, 0, 4200, 5950}));
  // Left not below right: the whole sheet.
  EXPECT_EQ(Values(Page(d, "B5")->printableLandscape), (std::vector<int32_t>{0, 0, 4980, 7080}));
}

// The two orientations are judged separately, so a bad area in one does not disturb a good one in
// the other. In the second case a bottom of 0 is enough for portrait to count as missing, and it
// takes the landscape area. A negative left or top, or edges in the wrong order, give the whole
// 1000 by 2000 sheet instead.
TEST(PddPages, NormalizeRules) {
  struct Case {
    const char* what;
    std::vector<int32_t> portraitIn, landscapeIn, portraitOut, landscapeOut;
  } cases[] = {
      {"landscape copies portrait", {10, 20, 100, 200}, {0, 0, 0, 0}, {10, 20, 90, 180},
       {10, 20, 90, 180}},
      {"portrait copies landscape", {10, 20, 100, 0}, {5, 6, 70, 80}, {5, 6, 65, 74},
       {5, 6, 65, 74}},
      {"negative left", {-1, 20, 100, 200}, {10, 20, 100, 200}, {0, 0, 1000, 2000},
       {10, 20, 90, 180}},
      {"negative top", {10, -20, 100, 200}, {10, 20, 100, 200}, {0, 0, 1000, 2000},
       {10, 20, 90, 180}},
      {"top not below bottom", {10, 200, 100, 200}, {10, 20, 100, 200}, {0, 0, 1000, 2000},
       {10, 20, 90, 180}},
      {"left not below right", {10, 20, 100, 200}, {100, 20, 100, 200}, {10, 20, 90, 180},
       {0, 0, 1000, 2000}},
  };
  for (const Case& c : cases) {
    // A new state for each case keeps areas that were already converted out of the next one.
    HandState s;
    PddPageSizeEntry* page = s.AddPage("P", 1000, 2000);
    for (int i = 0; i < 4; ++i) {
      page->printablePortrait.v[i] = c.portraitIn[i];
      page->printableLandscape.v[i] = c.landscapeIn[i];
    }
    page->fullBleedPortrait = PddArea{{50, 50, 10, 10}};  // converted, never validated
    EXPECT_EQ(NormalizeImageableAreas(s.get()), 1) << c.what;
    EXPECT_EQ(Values(page->printablePortrait), c.portraitOut) << c.what;
    EXPECT_EQ(Values(page->printableLandscape), c.landscapeOut) << c.what;
    // The right edge 10 minus the left edge 50 gives -40, and the same holds for the height. An
    // impossible full-bleed area therefore passes through with negative sizes, where a printable
    // area would be replaced by the sheet.
    EXPECT_EQ(Values(page->fullBleedPortrait), (std::vector<int32_t>{50, 50, -40, -40}));
  }
}

// Pages are handled in list order. A page with zero paper size ends the run with 0: pages before
// it are already converted, while that page and those after it still hold edges. The return value
// is what tells a caller that the list is in this mixed state.
TEST(PddPages, NormalizeStopsAtAPageWithoutPaperSize) {
  HandState s;
  PddPageSizeEntry* first = s.AddPage("First", 1000, 2000);
  PddPageSizeEntry* bare = s.AddPage("Bare", 0, 0);
  PddPageSizeEntry* last = s.AddPage("Last", 1000, 2000);
  for (PddPageSizeEntry* e : {first, bare, last}) e->printablePortrait = PddArea{{10, 20, 100, 200}};
  EXPECT_EQ(NormalizeImageableAreas(s.get()), 0);
  EXPECT_EQ(Values(first->printablePortrait), (std::vector<int32_t>{10, 20, 90, 180}));
  EXPECT_EQ(Values(bare->printablePortrait), (std::vector<int32_t>{10, 20, 100, 200}));
  EXPECT_EQ(Values(last->printablePortrait), (std::vector<int32_t>{10, 20, 100, 200}));
  // The copy from portrait to landscape is skipped as well, not just the conversion.
  EXPECT_EQ(Values(last->printableLandscape), (std::vector<int32_t>{0, 0, 0, 0}));
}

// Margins and defaults need the custom size line of their own kind to come first. Margins accept
// four or eight numbers. Refused lines must leave the values of earlier good lines in place, which
// the checks after the error list confirm.
TEST(PddPages, CustomSizeOrderDefaultsAndMargins) {
  ParsedDescription d(
      "*DefaultCustomPageSize: \"600 800\"\r\n"                 // 2: no custom size yet
      "*CustomPageMargins: \"1 2 3 4\"\r\n"                     // 3: likewise
      "*CustomPageSize Custom/User size: \"100 150 1000 1500\"\r\n"
      "*CustomPageMargins: \"10 20 30 40\"\r\n"
      "*DefaultCustomPageSize: \"600 800\"\r\n"
      "*CustomPageMargins: \"1 2 3 4 5 6 7 8 9\"\r\n"           // 7: nine numbers
      "*DefaultCustomPageSize: \"600\"\r\n"                     // 8: one number
      "*CustomPrintMargins: \"1 2 3 4\"\r\n"                    // 9: its own source is empty
      "*CustomCoverSize Cover: \"50 60 70 80\"\r\n"
      "*CustomCoverMargins: \"1 2 3 4 5 6 7 8\"\r\n");
  ASSERT_EQ(d.result(), 0);
  std::vector<int> lines;
  for (const ReportedError& e : d.errors()) {
    EXPECT_EQ(e.code, kPddErrorLine);
    lines.push_back(e.line);
  }
  EXPECT_EQ(lines, (std::vector<int>{2, 3, 7, 8, 9}));

  const PddCustomSizeSource& page = d.state()->customPage;
  ASSERT_NE(page.entry, nullptr);
  // The custom size is also an ordinary page in the page list, and the source points at that same
  // entry.
  EXPECT_EQ(page.entry, Page(d, "Custom"));
  EXPECT_EQ(std::string(page.entry->translation.text, page.entry->translation.length),
            "User size");
  // The four numbers are minimum width, minimum height, maximum width and maximum height, each
  // times ten.
  EXPECT_EQ((std::vector<int32_t>{page.minWidth, page.minHeight, page.maxWidth, page.maxHeight}),
            (std::vector<int32_t>{1000, 1500, 10000, 15000}));
  EXPECT_EQ(page.defaultWidth, 6000);
  EXPECT_EQ(page.defaultHeight, 8000);
  // The default size becomes the paper size of the page entry too.
  EXPECT_EQ(page.entry->paperWidth, 6000);
  EXPECT_EQ(page.entry->paperHeight, 8000);
  // Margins 10 20 30 40 on 600 x 800 points, then the completion's x/y/w/h.
  EXPECT_EQ(Values(page.entry->printablePortrait), (std::vector<int32_t>{100, 200, 5600, 7400}));
  EXPECT_EQ(Values(page.entry->printableLandscape), (std::vector<int32_t>{100, 200, 5600, 7400}));
  // Four margins were given, so the full-bleed margins are zero and the area is the whole default
  // sheet.
  EXPECT_EQ(Values(page.entry->fullBleedPortrait), (std::vector<int32_t>{0, 0, 6000, 8000}));
  EXPECT_EQ(d.state()->customPrint.entry, nullptr);

  const PddCustomSizeSource& cover = d.state()->customCover;
  ASSERT_NE(cover.entry, nullptr);
  // Without a default line the paper takes the minimum size, here 50 points.
  EXPECT_EQ(cover.entry->paperWidth, 500);
  // The second group of four numbers on the margins line goes to the full-bleed margins.
  EXPECT_EQ((std::vector<int32_t>(cover.fullBleedMargins, cover.fullBleedMargins + 4)),
            (std::vector<int32_t>{50, 60, 70, 80}));
}

// Repeating the custom size line replaces the limits but not the default: the minimum width moves
// to 2000 while the paper stays 6120 by 7920. The same name finds the same page, so the count
// stays 1.
TEST(PddPages, CustomSizeAfterItsDefaultTakesTheDefault) {
  ParsedDescription d(
      "*CustomPrintSize Print: \"100 150 1000 1500\"\r\n"
      "*DefaultCustomPrintSize: \"612 792\"\r\n"
      "*CustomPrintSize Print: \"200 250 900 1400\"\r\n");
  ASSERT_TRUE(d.errors().empty());
  const PddCustomSizeSource& print = d.state()->customPrint;
  EXPECT_EQ(print.minWidth, 2000);
  EXPECT_EQ(print.entry->paperWidth, 6120);
  EXPECT_EQ(print.entry->paperHeight, 7920);
  EXPECT_EQ(d.state()->pageSizes.count, 1);
}

// Calls the routine directly, without a state, so the result is still edges and not width and
// height. The right edge is 6000 - 30 = 5970 and the bottom is 8000 - 40 = 7960. Both orientations
// get the same numbers.
TEST(PddPages, ApplyCustomMarginsUsesTheDefaultSize) {
  PddCustomSizeSource source{};
  source.defaultWidth = 6000;
  source.defaultHeight = 8000;
  const int32_t margins[4] = {10, 20, 30, 40}, bleed[4] = {1, 2, 3, 4};
  std::copy(margins, margins + 4, source.margins);
  std::copy(bleed, bleed + 4, source.fullBleedMargins);
  PddPageSizeEntry entry{};
  ApplyCustomMargins(&source, &entry);
  EXPECT_EQ(Values(entry.printablePortrait), (std::vector<int32_t>{10, 20, 5970, 7960}));
  EXPECT_EQ(Values(entry.printableLandscape), (std::vector<int32_t>{10, 20, 5970, 7960}));
  EXPECT_EQ(Values(entry.fullBleedPortrait), (std::vector<int32_t>{1, 2, 5997, 7996}));
  EXPECT_EQ(Values(entry.fullBleedLandscape), (std::vector<int32_t>{1, 2, 5997, 7996}));
  // Lengths near the 32-bit edge clamp instead of wrapping.
  source.defaultWidth = std::numeric_limits<int32_t>::min();
  ApplyCustomMargins(&source, &entry);
  // Subtracting the margin 30 from the smallest value would wrap to a large positive edge; the
  // result must stay at the minimum.
  EXPECT_EQ(entry.printablePortrait.v[2], std::numeric_limits<int32_t>::min());
}

TEST(PddPages, PagePixelsLines) {
  const std::string head =
      "*Resolution 600dpi: \"600\"\r\n"
      "*PageSize A4: \"a4\"\r\n";
  // Quotes may enclose the whole value or one word of it. The second line addresses the same page
  // and resolution, so it changes the landscape numbers of the existing entry and adds none.
  ParsedDescription d(head +
                      "*PagePixels A4: \"600dpi 4800 6600\"\r\n"
                      "*PagePixels A4.land: 600dpi \"7000\" 5000\r\n");
  ASSERT_TRUE(d.errors().empty());
  ASSERT_EQ(d.state()->pagePixels.count, 1);
  const PddOptionEntry* entry = d.state()->pagePixels.head;
  // The entry's name is the page name followed directly by the resolution name.
  EXPECT_EQ(std::string(entry->name.text, entry->name.length), "A4600dpi");
  const PddPagePixels* p = Pixels(d, "A4", "600dpi");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((std::vector<int32_t>{p->portraitWidth, p->portraitHeight, p->landscapeWidth,
                                  p->landscapeHeight}),
            (std::vector<int32_t>{4800, 6600, 7000, 5000}));

  // Fractions, letters inside a number, a missing height, an unknown orientation and names not
  // seen before are all refused. Unlike PaperDimension, this keyword does not accept a page that
  // no earlier line mentioned.
  const char* bad[] = {
      "*PagePixels A4: \"600dpi 4800.5 6600\"\r\n",
      "*PagePixels A4: \"600dpi 48a0 6600\"\r\n",
      "*PagePixels A4: \"600dpi 4800\"\r\n",
      "*PagePixels A4: \"300dpi 4800 6600\"\r\n",
      "*PagePixels Letter: \"600dpi 4800 6600\"\r\n",
      "*PagePixels A4.side: \"600dpi 4800 6600\"\r\n",
  };
  for (const char* line : bad) {
    ParsedDescription e(head + line);
    ASSERT_EQ(e.errors().size(), 1u) << line;
    EXPECT_EQ(e.errors()[0].code, kPddErrorLine);
    EXPECT_EQ(e.errors()[0].line, 4);
    EXPECT_EQ(e.state()->pagePixels.count, 0) << line;
  }
}

// Kind 0 stores the pair as portrait and the swapped pair as landscape: 4800 by 6600 also gives
// 6600 by 4800. Kind 1 changes portrait alone and kind 2 landscape alone. Later calls update the
// same values in place, so the pointer taken after the first call stays good.
TEST(PddPages, SetPagePixelsKinds) {
  HandState s;
  PddPageSizeEntry* page = s.AddPage("A4", 5950, 8420);
  PddResolutionEntry* dpi = s.AddDpi("600dpi", 600, 600);
  ASSERT_EQ(SetPagePixels(s.get(), dpi, page, 0, 4800, 6600), 1);
  PddPagePixels* p = s.Pixels(page, dpi);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((std::vector<int32_t>{p->portraitWidth, p->portraitHeight, p->landscapeWidth,
                                  p->landscapeHeight}),
            (std::vector<int32_t>{4800, 6600, 6600, 4800}));
  ASSERT_EQ(SetPagePixels(s.get(), dpi, page, 1, 1, 2), 1);
  ASSERT_EQ(SetPagePixels(s.get(), dpi, page, 2, 3, 4), 1);
  EXPECT_EQ((std::vector<int32_t>{p->portraitWidth, p->portraitHeight, p->landscapeWidth,
                                  p->landscapeHeight}),
            (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(s.get()->pagePixels.count, 1);
  // A missing resolution is refused with 0.
  EXPECT_EQ(SetPagePixels(s.get(), nullptr, page, 0, 1, 1), 0);
}

// Missing numbers are area times dots per inch divided by 720, the tenths of a point in an inch.
// The two densities of the wide resolution differ, so a mix-up of the axes would show.
TEST(PddPages, CompletePagePixelsFillsEveryPair) {
  HandState s;
  PddPageSizeEntry* a4 = s.AddPage("A4", 5950, 8420);
  PddPageSizeEntry* letter = s.AddPage("Letter", 6120, 7920);
  a4->printablePortrait = PddArea{{0, 0, 5760, 8280}};
  a4->printableLandscape = PddArea{{0, 0, 8280, 5760}};
  letter->printablePortrait = PddArea{{0, 0, 5940, 7740}};
  letter->printableLandscape = PddArea{{0, 0, 7740, 5940}};
  PddResolutionEntry* low = s.AddDpi("300dpi", 300, 300);
  PddResolutionEntry* wide = s.AddDpi("1200x600dpi", 1200, 600);

  // Nothing to complete without a single page-pixel entry.
  EXPECT_EQ(CompletePagePixels(s.get()), 1);
  EXPECT_EQ(s.get()->pagePixels.count, 0);

  // The height 0 counts as not given, so completion may fill it, while the width 9000 must
  // survive.
  ASSERT_EQ(SetPagePixels(s.get(), wide, a4, 1, 9000, 0), 1);
  EXPECT_EQ(CompletePagePixels(s.get()), 1);
  // Two pages by two resolutions make four entries; three of them are created by the completion.
  EXPECT_EQ(s.get()->pagePixels.count, 4);
  auto values = [&](PddPageSizeEntry* page, PddResolutionEntry* res) {
    PddPagePixels* p = s.Pixels(page, res);
    // An empty vector makes a missing entry a plain failed comparison instead of a null access.
    return p == nullptr ? std::vector<int32_t>{}
                        : std::vector<int32_t>{p->portraitWidth, p->portraitHeight,
                                               p->landscapeWidth, p->landscapeHeight};
  };
  // Given values stay; missing ones come from the printable areas.
  EXPECT_EQ(values(a4, wide), (std::vector<int32_t>{9000, 6900, 4800, 13800}));
  EXPECT_EQ(values(a4, low), (std::vector<int32_t>{2400, 3450, 2400, 3450}));
  EXPECT_EQ(values(letter, low), (std::vector<int32_t>{2475, 3225, 2475, 3225}));
  EXPECT_EQ(values(letter, wide), (std::vector<int32_t>{9900, 6450, 4950, 12900}));
}

// One PagePixels line is enough to have all pairs of page and resolution computed. The areas must
// be completed first: A5 has no ImageableArea, and its pixels come from the whole-sheet area that
// step fills in.
TEST(PddPages, PagePixelsCompletedAfterParse) {
  ParsedDescription d(
      "*Resolution 300dpi: \"300\"\r\n"
      "*Resolution 600dpi: \"600\"\r\n"
      "*PaperDimension A4: \"595 842\"\r\n"
      "*ImageableArea A4: \"12 12 583 830\"\r\n"
      "*PaperDimension A5: \"420 595\"\r\n"
      "*PagePixels A4: \"600dpi 4800 6600\"\r\n");
  ASSERT_TRUE(d.errors().empty());
  EXPECT_EQ(d.state()->pagePixels.count, 4);
  const PddPagePixels* a4low = Pixels(d, "A4", "300dpi");
  ASSERT_NE(a4low, nullptr);
  // 5710 x 8180 tenths of a point at 300 dpi.
  EXPECT_EQ(a4low->portraitWidth, 2379);
  EXPECT_EQ(a4low->portraitHeight, 3408);
  EXPECT_EQ(a4low->landscapeWidth, 3408);
  EXPECT_EQ(a4low->landscapeHeight, 2379);
  const PddPagePixels* a5high = Pixels(d, "A5", "600dpi");
  ASSERT_NE(a5high, nullptr);
  // 4200 * 600 / 720 is exactly 3500, and 5950 * 600 / 720 is 4958.3, cut to 4958.
  EXPECT_EQ(a5high->portraitWidth, 3500);
  EXPECT_EQ(a5high->portraitHeight, 4958);
  EXPECT_EQ(Pixels(d, "A4", "600dpi")->portraitWidth, 4800);
}

}  // namespace

// A description of many page sizes reads as one of a few: each page once, in
// the order of first mention, with its own sizes, and one page-pixel entry
// per page and resolution, given values kept and the rest computed.
TEST(PddPages, ManyPageSizesEachKeepTheirOwnValues) {
  // Page i measures 100 + i by 200 + i points, so no two pages share a size and a value stored on
  // the wrong page is noticed.
  constexpr int kPages = 700;
  std::string body =
      "*Resolution 300dpi: \"300\"\r\n"
      "*Resolution 600dpi: \"600\"\r\n";
  for (int i = 0; i < kPages; ++i) {
    const std::string number = std::to_string(i);
    const std::string name = "P" + number;
    const std::string width = std::to_string(100 + i), height = std::to_string(200 + i);
    body += "*PageSize " + name + "/Paper " + number + ": \"" + name + "\"\r\n";
    body += "*PaperDimension " + name + ": \"" + width + " " + height + "\"\r\n";
    // Pages divisible by three get given pixels at 600 dpi; the others leave both resolutions to
    // be computed.
    if (i % 3 == 0) body += "*PagePixels " + name + ": \"600dpi " + width + " " + height + "\"\r\n";
  }
  // Later lines about earlier pages find them again.
  for (int i = 0; i < kPages; i += 7) {
    const std::string number = std::to_string(i);
    // The area fits inside the smallest page, 100 by 200 points, so it is valid for all of them.
    // It becomes left 100, top 100, width 900 - 100 = 800 and height 1900 - 100 = 1800.
    body += "*ImageableArea P" + number + ": \"10 10 90 190\"\r\n";
  }
  ParsedDescription d(body);
  ASSERT_TRUE(d.errors().empty());
  ASSERT_EQ(d.state()->pageSizes.count, kPages);
  int i = 0;
  for (PddPageSizeEntry* e = d.state()->pageSizes.head; e != nullptr; e = e->next, ++i) {
    // Stops the walk if the list is longer than expected or runs in a circle.
    ASSERT_LT(i, kPages);
    const std::string number = std::to_string(i);
    EXPECT_EQ(pddtest::EntryName(e->name), "P" + number);
    EXPECT_EQ(pddtest::EntryName(e->translation), "Paper " + number);
    EXPECT_EQ(e->paperWidth, (100 + i) * 10);
    EXPECT_EQ(e->paperHeight, (200 + i) * 10);
    const std::vector<int32_t> area = Values(e->printablePortrait);
    if (i % 7 == 0) {
      EXPECT_EQ(area, (std::vector<int32_t>{100, 100, 800, 1800})) << i;
    } else {
      EXPECT_EQ(area, (std::vector<int32_t>{0, 0, (100 + i) * 10, (200 + i) * 10})) << i;
    }
  }
  EXPECT_EQ(i, kPages);

  EXPECT_EQ(d.state()->pagePixels.count, 2 * kPages);
  // The sample covers both conditions: 0 and 21 have given pixels and an own area, 3 and 699 given
  // pixels alone, 7 and 350 an own area alone, and 1 and 698 neither.
  for (int k : {0, 1, 3, 7, 21, 350, 698, 699}) {
    const std::string number = std::to_string(k);
    const std::string name = "P" + number;
    const PddPagePixels* high = Pixels(d, name, "600dpi");
    const PddPagePixels* low = Pixels(d, name, "300dpi");
    ASSERT_NE(high, nullptr) << name;
    ASSERT_NE(low, nullptr) << name;
    const PddPageSizeEntry* page = Page(d, name);
    ASSERT_NE(page, nullptr);
    const int32_t width = page->printablePortrait.v[2], height = page->printablePortrait.v[3];
    if (k % 3 == 0) {
      EXPECT_EQ(high->portraitWidth, 100 + k) << name;
      EXPECT_EQ(high->portraitHeight, 200 + k) << name;
    } else {
      // Page 1 is 1010 wide, so 1010 * 600 / 720 = 841.67 becomes 841. The integer division here
      // must cut as the completion does.
      EXPECT_EQ(high->portraitWidth, width * 600 / 720) << name;
      EXPECT_EQ(high->portraitHeight, height * 600 / 720) << name;
    }
    EXPECT_EQ(low->portraitWidth, width * 300 / 720) << name;
    // The landscape width comes from the printable height. Pixels given at 600 dpi must not
    // influence the 300 dpi entry of the same page.
    EXPECT_EQ(low->landscapeWidth, height * 300 / 720) << name;
  }
}
