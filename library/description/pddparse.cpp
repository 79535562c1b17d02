// The keywords of a printer description file: the sorted keyword table, the
// handler of every keyword line that stores into the parse state, and the
// defaults each file starts from.
//
// A handler takes the rest of its line through the line tokenizer, which the
// reader leaves just after the keyword. It answers 0, or the code it reported;
// what it stored before a failure stays stored.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "library/system/memblock.h"
#include "library/description/pdd_state.h"

namespace {

constexpr const char* kSource = "pddparse";
// Every handler returns the value of this macro directly, so a failure is reported once, where it
// is found, and the same code goes back to the caller.
#define LINE_ERROR(state) PDD_ERROR((state), kPddErrorLine, kSource)

// These bits are on at the start of each file and go off only through the file's own lines, such
// as "LockPaperZoom: False" or a ScalingDevice: word other than "Driver".
constexpr uint32_t kFlagsSetPerFile = kFlagLockPaperBooklet | kFlagLockPaperZoom |
                                      kFlagLockPaperFittosize | kFlagLockPaperNup |
                                      kFlagScalingByDriver | kFlagTranslationByDriver |
                                      kFlagRestrictClientSettings;
// The counterpart of the set above: these two start off, and a line such as "FullBleed: True"
// turns them on.
constexpr uint32_t kFlagsClearedPerFile = kFlagLockPaperBindmrgns | kFlagFullBleed;

// Output bin flag word bits (a uint16_t attached to the bin entry).
constexpr uint16_t kBinReverseStacking = 0x1;
// Both bits live in the same word of a bin, so PageStackOrder and StapleDirection lines for one
// bin add to each other. A new bit must not overlap these.
constexpr uint16_t kBinStaplesFromBottom = 0x2;

// ---- names ----
constexpr std::array<const char*, 6> kFontMappings = {
    "AutoMatchROM", "ForceHost", "ForceROM", "UserSub", "Suppress", "AutoMatchHost"};
constexpr std::array<const char*, 2> kDownloadMethods = {"Outline", "Bitmap"};
constexpr std::array<const char*, 8> kDriverDithers = {
    "KVN_Fine", "LJ_HighContrast", "MS_None",   "MS_Coarse",
    "MS_Fine",  "MS_LineArt",      "PS_Cluster", "KVN_Gray64"};

// Stands until an InsertSheetKey: line replaces it.
constexpr const char* kDefaultInsertSheetPrefix = "KVNPAGESET Insertion = ";

// One row of the LanguageVersion: table; the id is what ends up in the state's languageId.
struct LanguageVersion {
  const char* name;
  uint8_t id;  // Windows primary language identifier
};
constexpr uint8_t kLanguageEnglish = 9;
// Ordered by name without regard to case, not by id, because the lookup bisects on the name. A new
// row goes in at its alphabetical place.
constexpr std::array<LanguageVersion, 13> kLanguageVersions = {{
    {"Czech", 5},   {"Danish", 6},     {"Dutch", 19},      {"English", 9},  {"Finnish", 11},
    {"French", 12}, {"German", 7},     {"Italian", 16},    {"Norwegian", 20},
    {"Portuguese", 22}, {"Russian", 25}, {"Spanish", 10}, {"Swedish", 29},
}};

// ---- text helpers ----

constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Compares ASCII text without regard to case; answers <0, 0, >0 by byte value.
constexpr int CompareNoCase(std::string_view a, std::string_view b) {
  // Only the common length is compared byte by byte; when that part is equal the shorter text
  // sorts first, so "ps3" comes before "ps3c".
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Unsigned bytes keep characters above 127 after the ASCII ones whether or not plain char is
    // signed.
    const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

constexpr bool SameNoCase(std::string_view a, std::string_view b) {
  return CompareNoCase(a, b) == 0;
}

// A linear scan without regard to case over one of the short name sets above; these need no
// particular order.
template <size_t N>
bool IsOneOf(const char* name, const std::array<const char*, N>& names) {
  return std::any_of(names.begin(), names.end(),
                     [name](const char* n) { return SameNoCase(name, n); });
}

// Words such as "Yes" or "1" are not true here; the callers treat everything but "True" as the
// other choice, not as an error.
bool IsTrue(const char* word) { return SameNoCase(word, "True"); }

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The terminating null is no blank, so a text of blanks alone ends as an empty string and not past
// its end.
char* SkipBlanks(char* text) {
  while (IsBlank(*text)) ++text;
  return text;
}

// Cuts the text at its first CR or LF: a name never runs past its line.
char* CutLineEnd(char* text) {
  // Without a line break strcspn gives the full length, and the write merely replaces the
  // terminator by itself.
  text[std::strcspn(text, "\r\n")] = '\0';
  return text;
}

void CutTrailingBlanks(char* text) {
  // Counting down from the end with the n > 0 test first lets an all-blank text shrink to an empty
  // one without reading before its start.
  size_t n = std::strlen(text);
  while (n > 0 && IsBlank(text[n - 1])) text[--n] = '\0';
}

// A standard string-to-integer reading (leading blanks, a sign, the leading
// digits; 0 without any), done in 64 bits and clamped to 32 bits.
int32_t ParseDecimal(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  // The comparison also steps past the sign, so "+5" gives 5 and "-5" gives -5. Only one sign is
  // taken: "--5" stops at the second and gives 0.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  constexpr int64_t kSaturated = int64_t{1} << 40;  // far beyond 32 bits, far below overflow
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Once the value reaches 2^40 further digits are read but dropped, so it never exceeds about
    // 1.1e13 however long the number is, and the clamp below still sees it as too large.
    if (value < kSaturated) value = value * 10 + (*text - '0');
  }
  if (negative) value = -value;
  // Out-of-range numbers stick at the nearest limit instead of wrapping: "3000000000" gives
  // 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// ---- value forms ----

// word: the next token delimited by tab, blank, CR or LF.
char* Word(PddParseState* state) { return PddNextToken(state, kPddWhiteSpace); }

// name: the text up to the next colon or the line end, not trimmed; null when
// nothing is left.
char* Name(PddParseState* state) {
  // Only the colon ends this token, so on a line without one the line break could be part of it;
  // that is why the cut follows.
  char* name = PddNextToken(state, kPddColon);
  if (name == nullptr) return nullptr;
  CutLineEnd(name);
  // An empty name becomes null, which lets the handlers cover a missing and an empty name with one
  // test.
  return *name != '\0' ? name : nullptr;
}

// rest: the remainder of the line up to CR or LF.
char* Rest(PddParseState* state) { return PddNextToken(state, kPddLineEnd); }

// Passing null through lets handlers nest the calls, as in Trimmed(Word(state)), and test once at
// the end.
char* Trimmed(char* text) { return text != nullptr ? TrimUnquote(text) : nullptr; }

// The text up to the next double quote, leading double quotes skipped; null
// when nothing is left before the line end.
char* UpToQuote(PddParseState* state) {
  // Reading starts wherever the previous token ended, so a caller must first consume whatever
  // stands before the quoted text.
  char* text = PddNextToken(state, kPddQuote);
  if (text == nullptr) return nullptr;
  CutLineEnd(text);
  return *text != '\0' ? text : nullptr;
}

// quoted: the text after the first double quote up to the next one (or the
// line end). Consumes the line.
char* Quoted(PddParseState* state) {
  char* rest = PddRestOfLine(state);
  // The cursor is dropped even if no quote is found, so a handler must read everything else it
  // wants from the line before calling this.
  state->tokenCursor = nullptr;
  if (rest == nullptr) return nullptr;
  char* open = std::strchr(rest, '"');
  if (open == nullptr) return nullptr;
  char* text = open + 1;
  // A missing closing quote is tolerated: the text then runs to the line end. An empty pair of
  // quotes gives an empty text, not null, so callers can tell it from no quotes at all.
  text[std::strcspn(text, "\"\r\n")] = '\0';
  return text;
}

// ---- entries ----

// The flag word of an output bin, attached on first use.
uint16_t* BinFlags(PddOptionEntry* bin) {
  // The word is allocated once per bin and kept in the entry, so later lines for the same bin find
  // the earlier bits. The result is null when the allocation fails, and the caller has to test for
  // it.
  if (bin->attached == nullptr) bin->attached = AllocLockedBlock(sizeof(uint16_t));
  return static_cast<uint16_t*>(bin->attached);
}

// x and y dots per inch from a resolution name: "600dpi" gives 600 twice,
// "1200x600dpi" 1200 and 600. A name with neither "d" nor "x" gives its
// leading number twice.
void ReadDotsPerInch(PddResolutionEntry* entry) {
  // One byte more than the text capacity, zero-filled, so the copy is terminated even when the
  // name uses its full capacity.
  char name[kPddTextCapacity + 1] = {};
  // The stored length is limited to the buffer before it is used as a copy size; a negative one
  // would become huge in the cast to size_t.
  const int length = std::clamp<int>(entry->name.length, 0, kPddTextCapacity);
  std::memcpy(name, entry->name.text, static_cast<size_t>(length));
  // The first "d" or "x" decides the form. In "1200x600dpi" the "x" comes first, so y is read from
  // the text after it; in "600dpi" the "d" comes first and y copies x.
  const char* mark = std::strpbrk(name, "dx");
  entry->xDpi = ParseDecimal(name);
  entry->yDpi = (mark != nullptr && *mark == 'x') ? ParseDecimal(mark + 1) : entry->xDpi;
}

// ---- handlers: flags ----

template <uint32_t Bit>
int HandleTrueFlag(PddParseState* state) {
  // One body for all True/False keywords, with the bit chosen by the table row. The word is read
  // before the flags are touched, so a line without a word leaves them as they were.
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  if (IsTrue(word)) {
    state->flags |= Bit;
  } else {
    // Everything but "True" clears the bit, so a later line overrides an earlier one and can
    // switch off a bit that is on by default.
    state->flags &= ~Bit;
  }
  return kPddOk;
}

// Set only by "Driver" written in exactly this case.
template <uint32_t Bit>
int HandleDriverFlag(PddParseState* state) {
  // The bits this is used for start set in each file, so "driver" in lower case does not leave the
  // default standing: it clears the bit.
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  if (std::strcmp(word, "Driver") == 0) {
    state->flags |= Bit;
  } else {
    state->flags &= ~Bit;
  }
  return kPddOk;
}

// FillTraps:, RasterRotation:, StrokeTraps:.
template <uint32_t Bit>
int HandleTrapsFlag(PddParseState* state) {
  const char* word = Trimmed(Word(state));
  if (word == nullptr) return LINE_ERROR(state);
  if (SameNoCase(word, "Driver")) {
    // kFlagTrapsGiven is shared by the three keywords and records that one of them was answered,
    // which the driver bit alone cannot show, since "Printer" and no line at all both leave it
    // clear.
    state->flags |= Bit | kFlagTrapsGiven;
  } else if (SameNoCase(word, "Printer")) {
    state->flags = (state->flags | kFlagTrapsGiven) & ~Bit;
  } else {
    // Unlike the True/False flags, an unknown word is an error here and changes no bit.
    return LINE_ERROR(state);
  }
  return kPddOk;
}

// Any word other than "True" counts as the second choice and stores 1; only a missing word is an
// error.
int HandleColorDevice(PddParseState* state) {
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  state->colorDevice = IsTrue(word) ? 3 : 1;
  return kPddOk;
}

int HandleDithering(PddParseState* state) {
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  // These lines only add bits. A "Printer" line followed by a "Driver" line leaves both set, the
  // same result as "Both".
  if (SameNoCase(word, "Printer")) {
    state->flags |= kFlagPrinterDithering;
  } else if (SameNoCase(word, "Driver")) {
    state->flags |= kFlagDriverDithering;
  } else if (SameNoCase(word, "Both")) {
    state->flags |= kFlagPrinterDithering | kFlagDriverDithering;
  } else {
    return LINE_ERROR(state);
  }
  return kPddOk;
}

// A single bit holds the choice, so here, unlike with Dithering:, the last valid line wins.
int HandleDefaultDithering(PddParseState* state) {
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  if (SameNoCase(word, "Printer")) {
    state->flags |= kFlagPrinterDitherDefault;
  } else if (SameNoCase(word, "Driver")) {
    state->flags &= ~kFlagPrinterDitherDefault;
  } else {
    return LINE_ERROR(state);
  }
  return kPddOk;
}

int HandleLandscapeOrientation(PddParseState* state) {
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  if (SameNoCase(word, "Minus90")) {
    // "Any" shares the clear state with "Plus90"; the flag cannot tell the two apart.
    state->flags |= kFlagLandscapeMinus90;
  } else if (SameNoCase(word, "Plus90") || SameNoCase(word, "Any")) {
    state->flags &= ~kFlagLandscapeMinus90;
  } else {
    return LINE_ERROR(state);
  }
  return kPddOk;
}

// ---- handlers: printer language ----

int HandlePrinterLanguage(PddParseState* state) {
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  // The stored number selects the word table in HandleLanguageLevel, so a new language needs a
  // case there as well. The language word itself is left alone by this handler.
  if (SameNoCase(word, "pcl5")) {
    state->printerLanguage = 1;
  } else if (SameNoCase(word, "pcl6") || SameNoCase(word, "pclxl")) {
    state->printerLanguage = 4;
  } else if (SameNoCase(word, "gdi")) {
    state->printerLanguage = 8;
  } else if (SameNoCase(word, "ps")) {
    state->printerLanguage = 16;
  } else {
    return LINE_ERROR(state);
  }
  return kPddOk;
}

// A LanguageLevel: word and the value stored for it. Several words may share one value, as "6c"
// and "xlc" do.
struct LevelWord {
  const char* word;
  int32_t languageWord;
};

// The language word of a LanguageLevel: word; `fallback` < 0 keeps the word.
int32_t LevelFor(const char* word, std::span<const LevelWord> words, int32_t fallback,
                 int32_t current) {
  // The first matching row wins. Otherwise a fallback of 0 or more replaces the current word,
  // while a negative one returns it unchanged, so an unlisted level is never reported as an error.
  for (const LevelWord& row : words) {
    if (SameNoCase(word, row.word)) return row.languageWord;
  }
  return fallback < 0 ? current : fallback;
}

int HandleLanguageLevel(PddParseState* state) {
  // Each table is consulted only under its own printer language, so the order of lines matters:
  // the PrinterLanguage: line has to come first.
  static constexpr LevelWord kPcl5[] = {{"5c", 0x8001}, {"5ec", 0x8002}};
  static constexpr LevelWord kPclXl[] = {{"6c", 0x8004},    {"xlc", 0x8004},  {"xlc20", 0x8004},
                                         {"xlc21", 0xA004}, {"xlc30", 0x9004}, {"xl21", 0x2004},
                                         {"xl30", 0x1004}};
  static constexpr LevelWord kGdi[] = {
      {"1x1", 8}, {"3x1", 0x8008}, {"1x8", 0x8008}, {"3x8", 0x8008}, {"1x24", 0x8008}};
  static constexpr LevelWord kPs[] = {{"ps3c", 0x8010}, {"ps3", 16}};
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  int32_t& target = state->languageWord;
  switch (state->printerLanguage) {
    // Under language 1 the word "5ec" gives 0x8002, and any word outside the table gives 2, even
    // if an earlier line had stored something else.
    case 1: target = LevelFor(word, kPcl5, 2, target); break;
    case 4: target = LevelFor(word, kPclXl, 4, target); break;
    // The fallback of -1 makes an unlisted word assign the current value to itself, so
    // "LanguageLevel: 1x2" changes nothing here.
    case 8: target = LevelFor(word, kGdi, -1, target); break;
    case 16: target = LevelFor(word, kPs, -1, target); break;
    default: return LINE_ERROR(state);  // no PrinterLanguage: line before
  }
  return kPddOk;
}

// Evaluated at compile time by the assertion below. Testing for >= 0 refuses equal neighbours as
// well as misplaced ones, so a name cannot appear twice.
constexpr bool LanguagesSorted() {
  for (size_t i = 1; i < kLanguageVersions.size(); ++i) {
    if (CompareNoCase(kLanguageVersions[i - 1].name, kLanguageVersions[i].name) >= 0) return false;
  }
  return true;
}
static_assert(LanguagesSorted(), "the language versions are searched by bisection");

int HandleLanguageVersion(PddParseState* state) {
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  // Bisection gives the first row not below the word, which need not be a match: "Greek" lands on
  // "Italian". The equality test that follows turns such a near hit into an error.
  const auto* row = std::lower_bound(
      kLanguageVersions.begin(), kLanguageVersions.end(), word,
      [](const LanguageVersion& r, const char* w) { return CompareNoCase(r.name, w) < 0; });
  if (row == kLanguageVersions.end() || !SameNoCase(row->name, word)) return LINE_ERROR(state);
  state->languageId = row->id;
  // The id, the nonEnglish field and the flag bit describe the same choice and are updated
  // together, so a later "English" line takes back an earlier foreign one.
  state->nonEnglish = row->id != kLanguageEnglish ? 1 : 0;
  if (state->nonEnglish) {
    state->flags |= kFlagNonEnglish;
  } else {
    state->flags &= ~kFlagNonEnglish;
  }
  return kPddOk;
}

// ---- handlers: numbers ----

int HandleDefaultFontPitch(PddParseState* state) {
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  // Only the low eight bits are kept, as the field is a byte: "300" is stored as 44 and "-1" as
  // 255.
  state->defaultFontPitch = static_cast<uint8_t>(ParseDecimal(word) & 0xFF);
  return kPddOk;
}

int HandleThroughput(PddParseState* state) {
  const char* word = Trimmed(Word(state));
  if (word == nullptr) return LINE_ERROR(state);
  // Text without digits reads as 0 and is stored; only a missing word is an error.
  state->throughput = ParseDecimal(word);
  return kPddOk;
}

int HandleNumPrinterFonts(PddParseState* state) {
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  const int32_t count = ParseDecimal(word);
  // Any count outside this list becomes 45, the same value a file starts with: "30" gives 45. A
  // word without digits reads as 0, which is in the list and is stored.
  constexpr int32_t kCounts[] = {0, 4, 12, 45, 80};
  state->printerFonts = std::find(std::begin(kCounts), std::end(kCounts), count) != std::end(kCounts)
                            ? count
                            : 45;
  return kPddOk;
}

int HandleDefaultWMarkFontType(PddParseState* state) {
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  const int32_t type = ParseDecimal(word);
  // -1 is also the starting value, so an unsupported number such as 2 has the effect of undoing an
  // earlier valid line.
  state->watermarkFontType = (type == 0 || type == 1) ? type : -1;
  return kPddOk;
}

// ---- handlers: single texts ----

template <PddText PddParseState::*Field>
int HandleWordText(PddParseState* state) {
  // The field is a template argument, so the table row alone decides whether the word goes to the
  // module name or to the renderer name.
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  SetPddText(&(state->*Field), word);
  return kPddOk;
}

// FileVersion:, Product:: the text up to the next double quote.
template <PddText PddParseState::*Field>
int HandleQuoteText(PddParseState* state) {
  const char* text = UpToQuote(state);
  if (text == nullptr) return LINE_ERROR(state);
  SetPddText(&(state->*Field), text);
  return kPddOk;
}

int HandleInsertSheetKey(PddParseState* state) {
  // Takes the whole remainder instead of a word because the prefix may contain blanks, as the
  // default one does.
  const char* text = Trimmed(Rest(state));
  if (text == nullptr) return LINE_ERROR(state);
  SetPddText(&state->insertSheetPrefix, text);
  return kPddOk;
}

// Orientation <name>: "<text>". A "\n" in the text ends it.
int HandleOrientation(PddParseState* state) {
  const char* name = Name(state);
  if (name == nullptr) return LINE_ERROR(state);
  // Every name other than "Portrait" selects the landscape text; there is no error for an unknown
  // orientation.
  PddText* target = SameNoCase(name, "Portrait") ? &state->portraitText : &state->landscapeText;
  // The name had to be read first, since this consumes the line. The cut that follows looks for a
  // backslash and an "n" typed in the file, so a text written as "Top\nLeft" is stored as "Top".
  char* text = Quoted(state);
  if (text == nullptr) return LINE_ERROR(state);
  // A bounded text holds no line break, so the break ends the text.
  if (char* escape = std::strstr(text, "\\n")) *escape = '\0';
  SetPddText(target, text);
  return kPddOk;
}

// ---- handlers: option lists ----

// <Keyword> T(name): T(rest) into the given list.
template <PddList<PddOptionEntry> PddParseState::*List>
int HandleOptionWithValue(PddParseState* state) {
  // The keywords served here stand in the table without a colon, because the colon on their lines
  // ends the name, not the keyword.
  char* name = Trimmed(Name(state));
  if (name == nullptr) return LINE_ERROR(state);
  // The entry is added before the value is read, so a line without a value is reported but still
  // leaves the named entry in the list.
  PddOptionEntry* entry = AddOption(name, &(state->*List));
  if (entry == nullptr) return LINE_ERROR(state);
  const char* value = Trimmed(Rest(state));
  if (value == nullptr) return LINE_ERROR(state);
  SetPddText(&entry->value, value);
  return kPddOk;
}

// FontMapping:, DownloadMethod:: T(name), one of a fixed set of names. An
// entry of a name outside the set stays in its list.
template <PddList<PddOptionEntry> PddParseState::*List, auto& Names>
int HandleNamedOption(PddParseState* state) {
  char* name = Trimmed(Name(state));
  if (name == nullptr) return LINE_ERROR(state);
  PddOptionEntry* entry = AddOption(name, &(state->*List));
  // AddOption takes a writable name, so the set is compared with the name as that call left it.
  // Keep this order when changing the test.
  if (entry == nullptr || !IsOneOf(name, Names)) return LINE_ERROR(state);
  return kPddOk;
}

// DefaultFontMapping:, DefaultDownloadMethod:. The default moves only to a
// name of the set.
template <PddList<PddOptionEntry> PddParseState::*List, PddOptionEntry* PddParseState::*Default,
          auto& Names>
int HandleDefaultNamedOption(PddParseState* state) {
  char* name = Trimmed(Name(state));
  if (name == nullptr) return LINE_ERROR(state);
  PddOptionEntry* entry = AddOption(name, &(state->*List));
  if (entry == nullptr || !IsOneOf(name, Names)) return LINE_ERROR(state);
  // Reached only after every test has passed, so a bad line keeps the previous default. The
  // default points at the list's own entry and is no copy.
  state->*Default = entry;
  return kPddOk;
}

// DefaultColorMap:, DefaultColorSpace:: T(name), find-or-append.
template <PddList<PddOptionEntry> PddParseState::*List, PddOptionEntry* PddParseState::*Default>
int HandleDefaultOption(PddParseState* state) {
  char* name = Trimmed(Name(state));
  if (name == nullptr) return LINE_ERROR(state);
  // Any name is accepted, and a default may come before the line that defines its value, because
  // the entry is created here if need be.
  PddOptionEntry* entry = AddOption(name, &(state->*List));
  if (entry == nullptr) return LINE_ERROR(state);
  state->*Default = entry;
  return kPddOk;
}

// DefaultInputSlot:, DefaultMediaType:, DefaultOutputBin:: a word, "unknown"
// in any case leaves the default alone.
template <PddList<PddOptionEntry> PddParseState::*List, PddOptionEntry* PddParseState::*Default>
int HandleDefaultWordOption(PddParseState* state) {
  char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  // Tested before AddOption so that no entry called "unknown" enters the list.
  if (SameNoCase(word, "unknown")) return kPddOk;
  PddOptionEntry* entry = AddOption(word, &(state->*List));
  if (entry == nullptr) return LINE_ERROR(state);
  state->*Default = entry;
  return kPddOk;
}

int HandleDefaultPageSize(PddParseState* state) {
  char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  if (SameNoCase(word, "unknown")) return kPddOk;
  PddPageSizeEntry* entry = AddPageSize(state, word, nullptr);
  if (entry == nullptr) return LINE_ERROR(state);
  state->defaultPageSize = entry;
  return kPddOk;
}

int HandleDefaultResolution(PddParseState* state) {
  char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  if (SameNoCase(word, "unknown")) return kPddOk;
  PddResolutionEntry* entry = AddResolution(word, &state->resolutions);
  if (entry == nullptr) return LINE_ERROR(state);
  // This line may be the first to name the resolution, so the dots are worked out here as well as
  // in HandleResolution.
  ReadDotsPerInch(entry);
  state->defaultResolution = entry;
  return kPddOk;
}

// Resolution <name>: "<text>", the quoted text optional.
int HandleResolution(PddParseState* state) {
  char* name = Name(state);
  if (name == nullptr) return LINE_ERROR(state);
  PddResolutionEntry* entry = AddResolution(name, &state->resolutions);
  if (entry == nullptr) return LINE_ERROR(state);
  ReadDotsPerInch(entry);
  // Without quotes the entry keeps the value it had and the line still succeeds. An empty pair of
  // quotes does store an empty text.
  if (const char* text = Quoted(state)) SetPddText(&entry->value, text);
  return kPddOk;
}

// InputSlot <name>: <word>, the word optional.
int HandleInputSlot(PddParseState* state) {
  char* name = Name(state);
  if (name == nullptr) return LINE_ERROR(state);
  PddOptionEntry* entry = AddOption(name, &state->inputSlots);
  if (entry == nullptr) return LINE_ERROR(state);
  // A missing word is no error for an input slot, whereas HandleOutputBin insists on one.
  if (const char* word = Word(state)) SetPddText(&entry->value, word);
  return kPddOk;
}

int HandleOutputBin(PddParseState* state) {
  char* name = Name(state);
  if (name == nullptr) return LINE_ERROR(state);
  PddOptionEntry* entry = AddOption(name, &state->outputBins);
  if (entry == nullptr) return LINE_ERROR(state);
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  SetPddText(&entry->value, word);
  return kPddOk;
}

// MediaType <name>: <word> "<value>": the word is skipped.
int HandleMediaType(PddParseState* state) {
  char* name = Name(state);
  if (name == nullptr) return LINE_ERROR(state);
  PddOptionEntry* entry = AddOption(name, &state->mediaTypes);
  if (entry == nullptr) return LINE_ERROR(state);
  // The word must be consumed even though it is not used: UpToQuote starts at the cursor and would
  // otherwise return this word in place of the quoted value.
  if (Word(state) == nullptr) return LINE_ERROR(state);
  const char* value = UpToQuote(state);
  if (value == nullptr) return LINE_ERROR(state);
  SetPddText(&entry->value, value);
  return kPddOk;
}

// An output bin line whose word sets `bit` of the bin's flag word or names the
// other, neutral choice; any other word is an error.
int SetBinFlagByWord(PddParseState* state, const char* setWord, const char* neutralWord,
                     uint16_t bit) {
  char* name = Name(state);
  if (name == nullptr) return LINE_ERROR(state);
  // The name is not trimmed by Name, so leading blanks are skipped here to reach the same entry
  // that other lines use for this bin.
  PddOptionEntry* bin = AddOption(SkipBlanks(name), &state->outputBins);
  if (bin == nullptr) return LINE_ERROR(state);
  const char* word = Word(state);
  if (word == nullptr) return LINE_ERROR(state);
  if (SameNoCase(word, setWord)) {
    // The flag word is attached only when there is a bit to set. The neutral word is accepted but
    // neither allocates nor clears anything, so a bin without a flag word stands for the neutral
    // choices.
    uint16_t* flags = BinFlags(bin);
    if (flags == nullptr) return LINE_ERROR(state);
    *flags |= bit;
  } else if (!SameNoCase(word, neutralWord)) {
    return LINE_ERROR(state);
  }
  return kPddOk;
}

int HandlePageStackOrder(PddParseState* state) {
  return SetBinFlagByWord(state, "Reverse", "Normal", kBinReverseStacking);
}

int HandleStapleDirection(PddParseState* state) {
  const int result = SetBinFlagByWord(state, "FromBottom", "FromTop", kBinStaplesFromBottom);
  // Either valid direction implies a stapler, so the flag is set for "FromTop" too. A failed line
  // does not set it, and a later "StapleDevice: False" can still clear it.
  if (result == kPddOk) state->flags |= kFlagStapleDevice;
  return result;
}

// DriverDither: <name>, one of the standard driver dithers.
int HandleDriverDither(PddParseState* state) {
  char* name = Name(state);
  if (name == nullptr) return LINE_ERROR(state);
  PddOptionEntry* entry = AddOption(name, &state->driverDithers);
  // As with the other fixed sets, the entry is added first and remains in the list if the name
  // proves not to be standard.
  if (entry == nullptr || !IsOneOf(name, kDriverDithers)) return LINE_ERROR(state);
  return kPddOk;
}

// The shared default dither: a driver dither of that exact name, or a new one
// when the name is standard.
int HandleDefaultDriverDither(PddParseState* state) {
  char* name = Name(state);
  if (name == nullptr) return LINE_ERROR(state);
  CutTrailingBlanks(name);
  // Searching first lets a dither that an earlier line added under a non-standard name become the
  // default. Such a name has to be defined before this line; a standard one is added on demand.
  PddOptionEntry* entry = FindOption(&state->driverDithers, name);
  if (entry == nullptr && IsOneOf(name, kDriverDithers)) {
    entry = AddOption(name, &state->driverDithers);
  }
  if (entry == nullptr) return LINE_ERROR(state);
  state->defaultDither = entry;
  return kPddOk;
}

// Writes the same default as DefaultDriverDither:, so the later of the two lines wins and the
// pointer may refer to either list. Here any name is accepted and added.
int HandleDefaultPrinterDither(PddParseState* state) {
  char* name = Name(state);
  if (name == nullptr) return LINE_ERROR(state);
  CutTrailingBlanks(name);
  PddOptionEntry* entry = AddOption(name, &state->printerDithers);
  if (entry == nullptr) return LINE_ERROR(state);
  state->defaultDither = entry;
  return kPddOk;
}

int HandleGrayscaleMap(PddParseState* state) {
  const char* name = Trimmed(Name(state));
  if (name == nullptr) return LINE_ERROR(state);
  // Only looks the map up and never adds it, so the line that introduces the color map has to come
  // before this one.
  PddOptionEntry* map = FindOption(&state->colorMaps, name);
  if (map == nullptr) return LINE_ERROR(state);
  // A repeated line for the same map finds the marker and does nothing, so there is one allocation
  // per map. The attached field of an output bin holds flag bits instead; its meaning depends on
  // the list.
  if (map->attached == nullptr) {
    auto* marker = static_cast<uint16_t*>(AllocLockedBlock(sizeof(uint16_t)));
    if (marker == nullptr) return LINE_ERROR(state);
    *marker = 1;
    map->attached = marker;
  }
  return kPddOk;
}

int HandleCustomPageAlias(PddParseState* state) {
  char* name = Name(state);
  if (name == nullptr) return LINE_ERROR(state);
  CutTrailingBlanks(name);
  // The page size must already be known, as nothing is added here. The alias is a pointer to that
  // entry, so the entry has to outlive it.
  PddPageSizeEntry* page = FindPageSize(state, name, nullptr);
  if (page == nullptr) return LINE_ERROR(state);
  state->customPage.alias = page;
  return kPddOk;
}

int HandleEnvironment(PddParseState* state) {
  const char* name = Name(state);
  if (name == nullptr) return LINE_ERROR(state);
  // The variable's entry exists from here on, even if the value turns out to be missing and the
  // line is reported.
  PddEnvironmentEntry* entry = AddEnvironmentEntry(state, name);
  if (entry == nullptr) return LINE_ERROR(state);
  const char* value = Trimmed(Rest(state));
  if (value == nullptr) return LINE_ERROR(state);
  SetPddText(&entry->value, value);
  return kPddOk;
}

// InsertSheetCode <type>: T(rest). An entry of a name that is no type stays
// in the list; the compiler skips it.
int HandleInsertSheetCode(PddParseState* state) {
  char* name = Name(state);
  if (name == nullptr) return LINE_ERROR(state);
  PddOptionEntry* entry = AddOption(name, &state->insertSheetCodes);
  // Compared after AddOption, which takes the name as writable text. The name is known not to be
  // null here, so the scan is valid even when no entry came back.
  const bool isType = std::any_of(kPddInsertSheetTypes.begin(), kPddInsertSheetTypes.end(),
                                  [name](const PddInsertSheetType& t) { return SameNoCase(name, t.name); });
  if (entry == nullptr || !isType) return LINE_ERROR(state);
  const char* code = Trimmed(Rest(state));
  if (code == nullptr) return LINE_ERROR(state);
  SetPddText(&entry->value, code);
  return kPddOk;
}

// ---- handlers: sub-options ----

struct ValueWord {
  const char* word;
  int32_t value;
};
constexpr ValueWord kBoolWords[] = {{"TRUE", 1}, {"FALSE", 0}};
constexpr ValueWord kOrientWords[] = {{"DOC", 0}, {"PORT", 1}, {"LAND", 2}};
constexpr ValueWord kCoverWords[] = {{"FIRST", 0}, {"LAST", 1}};
constexpr ValueWord kEdgeWords[] = {{"LEADING", 0}, {"TRAILING", 1}};

// One row ties a sub-option to its slot and its allowed words. HandleSubOption does not check the
// index against the target, so every index must be smaller than the size of the array its keyword
// passes in.
struct SubOption {
  const char* name;
  int index;  // into the keyword's array of values
  std::span<const ValueWord> values;
};
// The indexes have to agree with the order of the defaults in ApplyParseDefaults, which fills the
// same array by position.
constexpr SubOption kLayoutSubOptions[] = {
    {"SubpgBinding", 0, kBoolWords}, {"Use270Rot", 1, kBoolWords},
    {"AutoRotate", 2, kBoolWords},   {"LockOrient", 3, kBoolWords},
    {"UseBestFit", 4, kBoolWords},   {"ScaleDownToFit", 5, kBoolWords},
    {"LayoutOrient", 6, kOrientWords},
};
constexpr SubOption kBinderSubOptions[] = {
    {"CoverLocation", 0, kCoverWords},
    {"BindingEdge", 1, kEdgeWords},
    {"CoverAlignment", 2, kEdgeWords},
};
constexpr SubOption kGeneralSubOptions[] = {{"PrivateDuplex", 0, kBoolWords}};

// <Keyword> <sub-option>[/translation]: <value>
int HandleSubOption(PddParseState* state, std::span<const SubOption> options,
                    std::span<int32_t> target) {
  char* name = Name(state);
  if (name == nullptr) return LINE_ERROR(state);
  name = SkipBlanks(name);
  // The translation after the slash is split off before the comparison, so "AutoRotate/Turn pages"
  // is looked up as "AutoRotate". The blanks are skipped first because the match is on the whole
  // name.
  SplitTranslation(name);
  const char* value = Trimmed(Rest(state));
  if (value == nullptr) return LINE_ERROR(state);
  for (const SubOption& option : options) {
    if (!SameNoCase(name, option.name)) continue;
    for (const ValueWord& word : option.values) {
      if (SameNoCase(value, word.word)) {
        // For example, "LayoutOptions LayoutOrient: LAND" finds index 6 and the word value 2, so
        // slot 6 becomes 2.
        target[static_cast<size_t>(option.index)] = word.value;
        return kPddOk;
      }
    }
    // The name matched but its value did not. Names are unique within a table, so no later row
    // could help, and the line ends as an error with the target unchanged.
    break;
  }
  return LINE_ERROR(state);
}

int HandleLayoutOptions(PddParseState* state) {
  return HandleSubOption(state, kLayoutSubOptions, state->layoutOptions);
}

int HandleOneUpBinderOptions(PddParseState* state) {
  return HandleSubOption(state, kBinderSubOptions, state->binderOptions);
}

int HandleGeneralOptions(PddParseState* state) {
  // The general option is a single integer, so it is presented as an array of one; index 0 is the
  // only one a row may use.
  return HandleSubOption(state, kGeneralSubOptions, std::span<int32_t>(&state->generalOption, 1));
}

// ---- the keyword table ----

using S = PddParseState;

// A keyword ends in a colon when its value follows directly, and has none when a name stands
// between keyword and colon. The colon takes part in the byte order. A new row goes in at its
// sorted place, and the count changes both here and in the assertion below.
constexpr std::array<PddKeyword, 83> kKeywords = {{
    {1, "ApplyButtonInApps:", HandleTrueFlag<kFlagApplyButtonInApps>},
    {1, "ApplyButtonInPrinters:", HandleTrueFlag<kFlagApplyButtonInPrinters>},
    {1, "Collate:", HandleTrueFlag<kFlagCollate>},
    {1, "ColorDevice:", HandleColorDevice},
    {1, "ColorMap", HandleOptionWithValue<&S::colorMaps>},
    {1, "ColorSpace", HandleOptionWithValue<&S::colorSpaces>},
    {1, "CustomCoverMargins:", HandleCustomCoverMargins},
    {1, "CustomCoverSize", HandleCustomCoverSize},
    {1, "CustomDriverDither", HandleCustomDriverDither},
    {1, "CustomPageAlias:", HandleCustomPageAlias},
    {1, "CustomPageMargins:", HandleCustomPageMargins},
    {1, "CustomPageSize", HandleCustomPageSize},
    {1, "CustomPrintMargins:", HandleCustomPrintMargins},
    {1, "CustomPrintSize", HandleCustomPrintSize},
    {1, "DefaultColorMap:", HandleDefaultOption<&S::colorMaps, &S::defaultColorMap>},
    {1, "DefaultColorSpace:", HandleDefaultOption<&S::colorSpaces, &S::defaultColorSpace>},
    {1, "DefaultCustomCoverSize:", HandleDefaultCustomCoverSize},
    {1, "DefaultCustomPageSize:", HandleDefaultCustomPageSize},
    {1, "DefaultCustomPrintSize:", HandleDefaultCustomPrintSize},
    {1, "DefaultDithering:", HandleDefaultDithering},
    {1, "DefaultDownloadMethod:",
     HandleDefaultNamedOption<&S::downloadMethods, &S::defaultDownloadMethod, kDownloadMethods>},
    {1, "DefaultDriverDither:", HandleDefaultDriverDither},
    {1, "DefaultFontMapping:",
     HandleDefaultNamedOption<&S::fontMappings, &S::defaultFontMapping, kFontMappings>},
    {1, "DefaultFontPitch:", HandleDefaultFontPitch},
    {1, "DefaultInputSlot:", HandleDefaultWordOption<&S::inputSlots, &S::defaultInputSlot>},
    {1, "DefaultMediaType:", HandleDefaultWordOption<&S::mediaTypes, &S::defaultMediaType>},
    {1, "DefaultOutputBin:", HandleDefaultWordOption<&S::outputBins, &S::defaultOutputBin>},
    {1, "DefaultPageSize:", HandleDefaultPageSize},
    {1, "DefaultPrinterDither:", HandleDefaultPrinterDither},
    {1, "DefaultResolution:", HandleDefaultResolution},
    {1, "DefaultWMarkFontType:", HandleDefaultWMarkFontType},
    {1, "Dithering:", HandleDithering},
    {1, "DownloadMethod:", HandleNamedOption<&S::downloadMethods, kDownloadMethods>},
    {1, "DriverDither:", HandleDriverDither},
    {1, "DuplexDevice:", HandleTrueFlag<kFlagDuplexDevice>},
    {1, "EnableTextClipping:", HandleTrueFlag<kFlagTextClipping>},
    {1, "Environment", HandleEnvironment},
    {1, "FileVersion:", HandleQuoteText<&S::versionText>},
    {1, "FillTraps:", HandleTrapsFlag<kFlagFillTrapsByDriver>},
    {1, "FontMapping:", HandleNamedOption<&S::fontMappings, kFontMappings>},
    {1, "FullBleed:", HandleTrueFlag<kFlagFullBleed>},
    {1, "GeneralOptions", HandleGeneralOptions},
    {1, "GrayscaleMap:", HandleGrayscaleMap},
    {1, "HideROMFonts:", HandleTrueFlag<kFlagHideRomFonts>},
    {1, "ImageableArea", HandleImageableArea},
    {1, "Include:", HandleInclude},
    {1, "InputSlot", HandleInputSlot},
    {1, "InsertSheetCode", HandleInsertSheetCode},
    {1, "InsertSheetKey:", HandleInsertSheetKey},
    {1, "LandscapeOrientation:", HandleLandscapeOrientation},
    {1, "LanguageLevel:", HandleLanguageLevel},
    {1, "LanguageVersion:", HandleLanguageVersion},
    {1, "LayoutOptions", HandleLayoutOptions},
    {1, "LockPaperBindmrgns:", HandleTrueFlag<kFlagLockPaperBindmrgns>},
    {1, "LockPaperBooklet:", HandleTrueFlag<kFlagLockPaperBooklet>},
    {1, "LockPaperFittosize:", HandleTrueFlag<kFlagLockPaperFittosize>},
    {1, "LockPaperNUP:", HandleTrueFlag<kFlagLockPaperNup>},
    {1, "LockPaperZoom:", HandleTrueFlag<kFlagLockPaperZoom>},
    {1, "MediaType", HandleMediaType},
    {1, "NumPrinterFonts:", HandleNumPrinterFonts},
    {1, "OneUpBinderOptions", HandleOneUpBinderOptions},
    {1, "Orientation", HandleOrientation},
    {1, "OutputBin", HandleOutputBin},
    {1, "PagePixels", HandlePagePixels},
    {1, "PageSize", HandlePageSize},
    {1, "PageStackOrder", HandlePageStackOrder},
    {1, "PaperDimension", HandlePaperDimension},
    {1, "PaperFeed", HandlePaperFeed},
    {1, "PlugIn:", HandleWordText<&S::moduleName>},
    {1, "Preview:", HandleTrueFlag<kFlagPreview>},
    {1, "PrinterDither", HandleOptionWithValue<&S::printerDithers>},
    {1, "PrinterLanguage:", HandlePrinterLanguage},
    {1, "Product:", HandleQuoteText<&S::productText>},
    {1, "RasterRotation:", HandleTrapsFlag<kFlagRasterRotationByDriver>},
    {1, "Resolution", HandleResolution},
    {1, "RestrictClientSettings:", HandleTrueFlag<kFlagRestrictClientSettings>},
    {1, "ScalingDevice:", HandleDriverFlag<kFlagScalingByDriver>},
    {1, "StapleDevice:", HandleTrueFlag<kFlagStapleDevice>},
    {1, "StapleDirection", HandleStapleDirection},
    {1, "StrokeTraps:", HandleTrapsFlag<kFlagStrokeTrapsByDriver>},
    {1, "Throughput:", HandleThroughput},
    {1, "TranslationDevice:", HandleDriverFlag<kFlagTranslationByDriver>},
    {1, "VRXRenderer:", HandleWordText<&S::rendererName>},
}};

// Byte order, as strcmp compares.
constexpr bool KeywordsSorted() {
  for (size_t i = 0; i < kKeywords.size(); ++i) {
    // If the array is declared larger than its list of rows, the remaining rows are
    // zero-initialized. This test meets their flag of 0 before their null keyword is used and
    // makes the build fail.
    if (kKeywords[i].flag != 1) return false;
    // The strict comparison refuses duplicates too, so a keyword can have only one handler.
    if (i > 0 && !(std::string_view(kKeywords[i - 1].keyword) < kKeywords[i].keyword)) return false;
  }
  return true;
}
static_assert(kKeywords.size() == 83);
static_assert(KeywordsSorted(), "the keyword table is searched by bisection");

}  // namespace

// The row of a keyword (exact, case-sensitive), or null.
const PddKeyword* FindKeyword(const char* keyword) {
  if (keyword == nullptr) return nullptr;
  const std::string_view key(keyword);
  // The search gives the first row not below the key, at most seven halvings for 83 rows. "Page"
  // lands on "PagePixels" and "Collate" on "Collate:", so the equality test decides whether it is
  // a real hit.
  const auto* row = std::lower_bound(
      kKeywords.begin(), kKeywords.end(), key,
      [](const PddKeyword& r, std::string_view k) { return std::string_view(r.keyword) < k; });
  // The row belongs to the constant table, so the pointer stays valid for the whole run and must
  // not be freed.
  return (row != kKeywords.end() && key == row->keyword) ? row : nullptr;
}

// The values every description file, an included one too, starts from.
void ApplyParseDefaults(PddParseState* state) {
  // Bits outside the two masks keep the value they had before the call.
  state->flags = (state->flags | kFlagsSetPerFile) & ~kFlagsClearedPerFile;
  state->languageId = kLanguageEnglish;
  state->nonEnglish = 0;
  state->defaultFontPitch = 12;
  state->throughput = 6;
  // The same 45 that HandleNumPrinterFonts uses for a count it does not accept; the -1 below
  // likewise matches its handler's answer to an unsupported type.
  state->printerFonts = 45;
  state->watermarkFontType = -1;
  // SubpgBinding, Use270Rot, AutoRotate, LockOrient, UseBestFit, ScaleDownToFit, LayoutOrient
  constexpr int32_t kLayout[7] = {0, 0, 1, 1, 1, 0, 0};
  // Copied by position, so slots 2, 3 and 4 (AutoRotate, LockOrient, UseBestFit) start at 1 and
  // the others at 0.
  std::copy(std::begin(kLayout), std::end(kLayout), state->layoutOptions);
  std::fill(std::begin(state->binderOptions), std::end(state->binderOptions), 0);
  state->generalOption = 0;
  SetPddText(&state->insertSheetPrefix, kDefaultInsertSheetPrefix);
  for (const PddInsertSheetType& type : kPddInsertSheetTypes) {
    // AddOption wants writable text and the type names are constants, hence the local copy. The
    // zero fill and the limit of 31 characters keep it terminated.
    char name[32] = {};
    std::strncpy(name, type.name, sizeof(name) - 1);
    PddOptionEntry* entry = AddOption(name, &state->insertSheetCodes);
    // A failed addition ends the loop without a report, since this function returns nothing; the
    // types already added keep their codes.
    if (entry == nullptr) break;
    // These are starting values: an InsertSheetCode line for the same type replaces the code in
    // its entry.
    SetPddText(&entry->value, type.code);
  }
}
