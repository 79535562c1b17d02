// The parse state and its primitives: bounded texts, trimming, translation
// split, the find-or-append lists with the page-size suffix rule, the line
// tokenizer and the release of everything a state holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/system/memblock.h"
#include "library/description/pdd_state.h"
#include "winplat/testing.h"

namespace {

// Builds the string from the stored length and not from the terminator, so a comparison through it
// also checks that the length field agrees with the bytes.
std::string Str(const PddText& text) {
  return std::string(text.text, static_cast<size_t>(text.length));
}

// A text the primitives may cut in place.
struct Buffer {
  // Copying the range from begin to end leaves out the string's terminator, so a zero is pushed
  // after it. The primitives take plain C strings and would otherwise run past the vector.
  explicit Buffer(const std::string& text) : bytes(text.begin(), text.end()) { bytes.push_back(0); }
  char* get() { return bytes.data(); }
  std::vector<char> bytes;
};

class Pddread2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The owner is an arbitrary value that is only compared, in NewStateKnowsItsHandleAndOwner.
    handle_ = NewParseState(reinterpret_cast<HANDLE>(0x1234));
    ASSERT_NE(handle_, nullptr);
    // The lock is held for the whole test, which keeps state_ valid until TearDown releases it.
    state_ = static_cast<PddParseState*>(GlobalLock(handle_));
  }
  void TearDown() override {
    // Tests that request an allocation failure don't undo it themselves. The reset here keeps that
    // setting from reaching the SetUp of the next test.
    WinPlatTestResetControls();
    GlobalUnlock(handle_);
    DeleteParseState(handle_);
  }

  // The buffer dies when this returns, yet tests go on reading the entry's name and translation.
  // That works only because the entry holds its own copies. A null orientation means the caller
  // wants no suffix handling, so a dot stays in the name.
  PddPageSizeEntry* AddPage(const std::string& name, int* orientation) {
    Buffer b(name);
    return AddPageSize(state_, b.get(), orientation);
  }
  PddOptionEntry* Add(const std::string& name, PddList<PddOptionEntry>* list) {
    Buffer b(name);
    return AddOption(b.get(), list);
  }

  HGLOBAL handle_ = nullptr;
  PddParseState* state_ = nullptr;
};

TEST_F(Pddread2Test, NewStateKnowsItsHandleAndOwner) {
  EXPECT_EQ(state_->ownHandle, handle_);
  EXPECT_EQ(state_->owner, reinterpret_cast<HANDLE>(0x1234));
  EXPECT_EQ(state_->inputSlots.head, nullptr);
  EXPECT_EQ(state_->readAhead.file, nullptr);
  // With zero allocations allowed, the very next one fails, and NewParseState has to report that
  // as null.
  WinPlatTestFailAllocationAfter(0);
  EXPECT_EQ(NewParseState(nullptr), nullptr);
}

TEST_F(Pddread2Test, SetPddTextBoundsAndCuts) {
  PddText text;
  // Fills the text with non-zero garbage, so a correct length or terminator below can only have
  // been written by SetPddText.
  std::memset(&text, 0x55, sizeof(text));
  // The input has 130 characters and the capacity is 120, so all 60 'a' but only 60 of the 70 'b'
  // survive.
  SetPddText(&text, (std::string(60, 'a') + std::string(70, 'b')).c_str());
  EXPECT_EQ(text.length, kPddTextCapacity);
  EXPECT_EQ(Str(text), std::string(60, 'a') + std::string(60, 'b'));
  SetPddText(&text, "Letter\r\nrest");
  EXPECT_EQ(Str(text), "Letter");
  // Index 6 held an 'a' from the previous, longer text. The shorter text must therefore write its
  // own terminator.
  EXPECT_EQ(text.text[6], '\0');
  SetPddText(&text, "one\ntwo");
  EXPECT_EQ(Str(text), "one");
  SetPddText(&text, nullptr);
  EXPECT_EQ(text.length, 0);
}

TEST_F(Pddread2Test, TrimUnquote) {
  // White space is trimmed before the quotes are looked at, and blanks inside the quotes are kept.
  // An opening quote is dropped even when no closing one follows, while a lone closing quote
  // stays. Empty quotes give an empty string, but input with nothing except white space gives
  // null, so callers can tell the two apart.
  struct Case {
    const char* in;
    const char* out;  // null: none
  } cases[] = {
      {"  abc \r\n", "abc"},      {"\"a b\"", "a b"},        {"\t\" quoted \" \r", " quoted "},
      {"\"open", "open"},         {"close\"", "close\""},    {"\"", ""},
      {"\"\"", ""},               {" \t\r\n", nullptr},      {"", nullptr},
  };
  for (const Case& c : cases) {
    Buffer b(c.in);
    const char* got = TrimUnquote(b.get());
    if (c.out == nullptr) {
      EXPECT_EQ(got, nullptr) << c.in;
    } else {
      ASSERT_NE(got, nullptr) << c.in;
      EXPECT_STREQ(got, c.out) << c.in;
    }
  }
  EXPECT_EQ(TrimUnquote(nullptr), nullptr);
}

TEST_F(Pddread2Test, SplitTranslation) {
  // The cut is made at the first slash, so "a/b/c" gives "a" and "b/c". The name is left
  // untrimmed, as "Tray 1 " shows, while the translation is trimmed and unquoted. A translation
  // that is empty or blank counts as none.
  struct Case {
    const char* in;
    const char* name;
    const char* translation;  // null: none
  } cases[] = {
      {"A4/A4 210 x 297 mm", "A4", "A4 210 x 297 mm"},
      {"Letter", "Letter", nullptr},
      {"A4/", "A4", nullptr},
      {"A4/  \t", "A4", nullptr},
      {"Tray 1 /\"Upper Tray\" ", "Tray 1 ", "Upper Tray"},
      {"a/b/c", "a", "b/c"},
  };
  for (const Case& c : cases) {
    Buffer b(c.in);
    const char* translation = SplitTranslation(b.get());
    // The buffer itself now reads as the name, because the split ends the string in place at the
    // slash.
    EXPECT_STREQ(b.get(), c.name) << c.in;
    if (c.translation == nullptr) {
      EXPECT_EQ(translation, nullptr) << c.in;
    } else {
      ASSERT_NE(translation, nullptr) << c.in;
      EXPECT_STREQ(translation, c.translation) << c.in;
    }
  }
}

TEST_F(Pddread2Test, AddOptionFillsAMissingTranslationOnly) {
  PddList<PddOptionEntry>* slots = &state_->inputSlots;
  PddOptionEntry* first = Add("Tray1", slots);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->translation.length, 0);
  // Only the part before the slash is compared, so this finds the first entry and fills its empty
  // translation. The third mention finds it already filled and leaves it alone.
  EXPECT_EQ(Add("Tray1/Upper", slots), first);
  EXPECT_EQ(Str(first->translation), "Upper");
  EXPECT_EQ(Add("Tray1/Other", slots), first);
  EXPECT_EQ(Str(first->translation), "Upper");
  PddOptionEntry* second = Add("Tray2/Lower", slots);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(slots->count, 2);
  EXPECT_EQ(slots->head, first);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(Str(second->name), "Tray2");

  EXPECT_EQ(FindOption(slots, "Tray2"), second);
  // Lookup needs the exact name: case counts, and neither a prefix ("Tray") nor an extension
  // ("Tray22") of a stored name matches.
  EXPECT_EQ(FindOption(slots, "tray2"), nullptr);
  EXPECT_EQ(FindOption(slots, "Tray"), nullptr);
  EXPECT_EQ(FindOption(slots, "Tray22"), nullptr);
  EXPECT_EQ(FindOption(slots, nullptr), nullptr);
}

// A name longer than a bounded text finds the entry it made the first time.
TEST_F(Pddread2Test, LongNameIsOneEntry) {
  const std::string name(200, 'n');
  PddOptionEntry* entry = Add(name, &state_->mediaTypes);
  ASSERT_NE(entry, nullptr);
  // The stored name has 120 characters and the one asked for has 200. Comparing them uncut would
  // never match, and each mention would append another entry.
  EXPECT_EQ(Add(name, &state_->mediaTypes), entry);
  EXPECT_EQ(state_->mediaTypes.count, 1);
  EXPECT_EQ(entry->name.length, kPddTextCapacity);
}

TEST_F(Pddread2Test, AddOptionWithoutMemory) {
  WinPlatTestFailAllocationAfter(0);
  // A failed allocation must leave the list as it was, with neither the count nor the head
  // changed.
  EXPECT_EQ(Add("Tray1", &state_->inputSlots), nullptr);
  EXPECT_EQ(state_->inputSlots.count, 0);
  EXPECT_EQ(state_->inputSlots.head, nullptr);
}

TEST_F(Pddread2Test, PageSizeOrientationSuffix) {
  PddPageSizeEntry* a4 = AddPage("A4/A4 210 x 297 mm", nullptr);
  ASSERT_NE(a4, nullptr);
  // Suffixes are matched without regard to case: port or portrait gives 1, land or landscape gives
  // 2, and no suffix gives 0. Anything else after the dot, including nothing or a shortened word
  // such as "lan", makes the whole name fail instead of falling back to "A4".
  struct Case {
    const char* name;
    bool found;
    int orientation;
  } cases[] = {
      {"A4", true, 0},           {"A4.Port", true, 1},      {"A4.land", true, 2},
      {"A4.Landscape", true, 2}, {"A4.PORTRAIT", true, 1},  {"A4.foo", false, 0},
      {"A4.lan", false, 0},      {"A4.", false, 0},         {"A4.Land/A4 2.5 mm", true, 2},
  };
  for (const Case& c : cases) {
    // No call yields -7, so the check below proves that the orientation is written even when the
    // result is null.
    int orientation = -7;
    EXPECT_EQ(AddPage(c.name, &orientation), c.found ? a4 : nullptr) << c.name;
    EXPECT_EQ(orientation, c.orientation) << c.name;
    Buffer b(c.name);
    orientation = -7;
    EXPECT_EQ(FindPageSize(state_, b.get(), &orientation), c.found ? a4 : nullptr) << c.name;
    EXPECT_EQ(orientation, c.orientation) << c.name;
  }
  // None of the cases added an entry, not even those with an unknown suffix, where AddPageSize
  // returns null instead of creating "A4.foo".
  EXPECT_EQ(state_->pageSizes.count, 1);
  EXPECT_EQ(Str(a4->translation), "A4 210 x 297 mm");

  // A dot in the translation is no suffix.
  int orientation = -7;
  // The translation has to be split off before the dot is searched for. Otherwise the dot in "8.5"
  // would be taken for the start of a suffix and the page refused.
  PddPageSizeEntry* letter = AddPage("Letter/Letter 8.5 x 11 in", &orientation);
  ASSERT_NE(letter, nullptr);
  EXPECT_EQ(orientation, 0);
  EXPECT_EQ(Str(letter->name), "Letter");
  EXPECT_EQ(Str(letter->translation), "Letter 8.5 x 11 in");

  // Without an orientation the dot is part of the name.
  PddPageSizeEntry* dotted = AddPage("A4.Port", nullptr);
  ASSERT_NE(dotted, nullptr);
  EXPECT_NE(dotted, a4);
  EXPECT_EQ(Str(dotted->name), "A4.Port");
  Buffer missing("B5.Port");
  EXPECT_EQ(FindPageSize(state_, missing.get(), &orientation), nullptr);
  // The three entries are A4, Letter and A4.Port. Looking for B5.Port added nothing.
  EXPECT_EQ(state_->pageSizes.count, 3);
}

TEST_F(Pddread2Test, ResolutionsAndEnvironment) {
  Buffer r1("600dpi/Fine"), r2("600dpi/Other"), r3("1200x600dpi");
  PddResolutionEntry* fine = AddResolution(r1.get(), &state_->resolutions);
  ASSERT_NE(fine, nullptr);
  // The name before the slash matches the first entry, so no second one is made and "Fine" stays.
  EXPECT_EQ(AddResolution(r2.get(), &state_->resolutions), fine);
  EXPECT_EQ(Str(fine->translation), "Fine");
  PddResolutionEntry* high = AddResolution(r3.get(), &state_->resolutions);
  EXPECT_EQ(state_->resolutions.count, 2);
  EXPECT_EQ(FindResolution(&state_->resolutions, "1200x600dpi"), high);
  EXPECT_EQ(FindResolution(&state_->resolutions, "600DPI"), nullptr);

  // Environment names take no translation.
  PddEnvironmentEntry* path = AddEnvironmentEntry(state_, "PATH/x");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(Str(path->name), "PATH/x");
  EXPECT_EQ(AddEnvironmentEntry(state_, "PATH/x"), path);
  // The slash belongs to the name here, so "PATH" and "PATH/x" are two entries.
  EXPECT_NE(AddEnvironmentEntry(state_, "PATH"), path);
  EXPECT_EQ(state_->environment.count, 2);
  EXPECT_EQ(FindEnvironmentEntry(state_, "PATH/x"), path);
  EXPECT_EQ(FindEnvironmentEntry(state_, "path/x"), nullptr);
}

TEST_F(Pddread2Test, Tokenizer) {
  Buffer line("*  PageSize A4/A4 sheet: \"595 842\"\r\n");
  state_->line = line.get();
  // The cursor starts behind the asterisk. The blanks that follow it are skipped as leading white
  // space.
  state_->tokenCursor = line.get() + 1;
  EXPECT_STREQ(PddNextToken(state_, kPddWhiteSpace), "PageSize");
  // The token consumed only the one blank that ended it, and the rest is returned uncut, line end
  // included.
  EXPECT_STREQ(PddRestOfLine(state_), "A4/A4 sheet: \"595 842\"\r\n");
  EXPECT_STREQ(PddNextToken(state_, kPddColon), "A4/A4 sheet");
  // After the colon comes a blank and then the opening quote. Reading up to that quote yields the
  // blank, and only the next call yields the quoted value.
  EXPECT_STREQ(PddNextToken(state_, kPddQuote), " ");
  EXPECT_STREQ(PddNextToken(state_, kPddQuote), "595 842");
  // Just the line end is left, which is all delimiter. The call finds no token and sets the cursor
  // to null, after which every further call in this test returns null as well.
  EXPECT_EQ(PddNextToken(state_, kPddWhiteSpace), nullptr);
  EXPECT_EQ(state_->tokenCursor, nullptr);
  EXPECT_EQ(PddRestOfLine(state_), nullptr);
  EXPECT_EQ(PddNextToken(state_, kPddLineEnd), nullptr);

  // A token that runs to the terminator exhausts the line.
  Buffer last("word");
  state_->tokenCursor = last.get();
  EXPECT_STREQ(PddNextToken(state_, kPddWhiteSpace), "word");
  EXPECT_EQ(PddRestOfLine(state_), nullptr);
  EXPECT_EQ(PddNextToken(state_, kPddWhiteSpace), nullptr);
}

// Every entry and attached block, the cells of a matrix and the sizes of a
// page-pixel entry included, is freed with the state.
TEST_F(Pddread2Test, DeleteFreesEverything) {
  // A second state is used because this test deletes it itself, while the fixture's own state is
  // still deleted in TearDown.
  HGLOBAL other = NewParseState(nullptr);
  ASSERT_NE(other, nullptr);
  auto* state = static_cast<PddParseState*>(GlobalLock(other));
  std::vector<HGLOBAL> blocks;
  // Records the handle while the block is still alive, since it can't be derived from the pointer
  // once the block is freed. Returning the block lets an allocation be wrapped in place.
  auto track = [&](void* block) {
    blocks.push_back(GlobalHandle(block));
    return block;
  };

  Buffer dither("Custom");
  PddOptionEntry* custom = AddOption(dither.get(), &state->driverDithers);
  auto* matrix = static_cast<PddMatrixRecord*>(track(AllocLockedBlock(sizeof(PddMatrixRecord))));
  matrix->width = matrix->height = 2;
  // One byte for each cell of the 2 by 2 matrix. This block hangs off the record and not off the
  // entry, so freeing what is attached is not enough to release it.
  matrix->cells = static_cast<uint8_t*>(track(AllocLockedBlock(4)));
  custom->attached = matrix;
  track(custom);

  Buffer page("A4"), resolution("600dpi"), pixels("A4600dpi"), bin("Upper"), slot("Tray");
  PddPageSizeEntry* a4 = AddPageSize(state, page.get(), nullptr);
  PddResolutionEntry* dpi = AddResolution(resolution.get(), &state->resolutions);
  PddOptionEntry* pixelEntry = AddOption(pixels.get(), &state->pagePixels);
  auto* sizes = static_cast<PddPagePixels*>(track(AllocLockedBlock(sizeof(PddPagePixels))));
  // Page and resolution point at entries that their own lists hold, so deleting the sizes must not
  // free them a second time.
  sizes->page = a4;
  sizes->resolution = dpi;
  pixelEntry->attached = sizes;
  PddOptionEntry* upper = AddOption(bin.get(), &state->outputBins);
  upper->attached = track(AllocLockedBlock(sizeof(uint32_t)));
  track(a4);
  track(dpi);
  track(pixelEntry);
  track(upper);
  track(AddOption(slot.get(), &state->inputSlots));
  track(AddEnvironmentEntry(state, "PATH"));
  ApplyParseDefaults(state);
  // The defaults add entries of their own, which have to be released like those added by hand.
  for (PddOptionEntry* e = state->insertSheetCodes.head; e != nullptr; e = e->next) track(e);
  EXPECT_EQ(state->insertSheetCodes.count, 18);

  GlobalUnlock(other);
  blocks.push_back(other);
  // GlobalSize gives 0 for a handle that is no longer valid. Checking first that each size is
  // non-zero makes the zeros after the deletion meaningful.
  for (HGLOBAL h : blocks) ASSERT_NE(GlobalSize(h), 0u);
  DeleteParseState(other);
  for (HGLOBAL h : blocks) EXPECT_EQ(GlobalSize(h), 0u);
}

}  // namespace

// Long lists answer as short ones do: every name finds its own entry, the
// order is the order of first mention, a name given again adds nothing, and
// names that share a prefix or share their stored first 120 bytes behave as
// stored.
TEST_F(Pddread2Test, LongListsFindEveryEntryByItsName) {
  constexpr int kSlots = 1500;  // past several growths of the name index
  std::vector<PddOptionEntry*> made;
  for (int i = 0; i < kSlots; ++i) {
    const std::string number = std::to_string(i);
    made.push_back(Add("S" + number + "/Tray " + number, &state_->inputSlots));
    ASSERT_NE(made.back(), nullptr) << i;
  }
  ASSERT_EQ(state_->inputSlots.count, kSlots);
  for (int i = kSlots - 1; i >= 0; --i) {
    const std::string number = std::to_string(i);
    const std::string name = "S" + number;
    EXPECT_EQ(FindOption(&state_->inputSlots, name.c_str()), made[i]) << name;
    // Adding the bare name again must return the entry made with a translation, without growing
    // the list.
    EXPECT_EQ(Add(name, &state_->inputSlots), made[i]) << name;
  }
  EXPECT_EQ(state_->inputSlots.count, kSlots);
  // "S" is a prefix of all the stored names, and "S15000" extends the stored "S150". Neither may
  // match.
  EXPECT_EQ(FindOption(&state_->inputSlots, "S"), nullptr);
  EXPECT_EQ(FindOption(&state_->inputSlots, "S15000"), nullptr);
  int position = 0;
  for (PddOptionEntry* e = state_->inputSlots.head; e != nullptr; e = e->next, ++position) {
    // Stops the walk before made is read past its end, should the list be longer than expected or
    // loop. The check after the loop catches a list that is too short.
    ASSERT_LT(position, kSlots);
    EXPECT_EQ(e, made[position]);
  }
  EXPECT_EQ(position, kSlots);

  // Two names that agree in their first 120 bytes are one stored name.
  const std::string stem(kPddTextCapacity, 'n');
  // The stem fills all 120 characters, so the two names differ only in the part that is cut off.
  PddOptionEntry* longName = Add(stem + "first", &state_->inputSlots);
  EXPECT_EQ(Add(stem + "second", &state_->inputSlots), longName);
  EXPECT_EQ(state_->inputSlots.count, kSlots + 1);

  // Page sizes by name, with and without an orientation suffix.
  std::vector<PddPageSizeEntry*> pages;
  for (int i = 0; i < 300; ++i) {
    const std::string number = std::to_string(i);
    pages.push_back(AddPage("P" + number, nullptr));
  }
  for (int i = 0; i < 300; ++i) {
    int orientation = -1;
    const std::string number = std::to_string(i);
    // For example, "P7.land" must find P7 and report 2, although the stored name has no suffix.
    Buffer land("P" + number + ".land");
    EXPECT_EQ(FindPageSize(state_, land.get(), &orientation), pages[i]);
    EXPECT_EQ(orientation, 2);
  }
  EXPECT_EQ(state_->pageSizes.count, 300);
}
