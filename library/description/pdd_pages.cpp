// Page sizes of a printer description: the page-size keywords, the three
// custom sizes, the pixel sizes per resolution, and the completion that runs
// once the outermost file has been read.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "library/system/memblock.h"
#include "library/description/pdd_state.h"

namespace {

// Turns page-size keyword lines into page entries, and after reading fills in whatever the lines
// left out. A handler takes tokens from the current line, asks for the page by name and stores
// lengths in 1/720 inch; where a kind is used, 0 means both orientations, 1 portrait and 2
// landscape. Areas hold edges while lines are read. NormalizeImageableAreas turns them into origin
// and extent, so it must run once, after the last handler and before CompletePagePixels, which
// reads those extents as widths and heights.
constexpr const char* kSource = "pddparse";
constexpr int kUnitsPerPoint = 10;    // stored lengths are 1/720 inch
constexpr int64_t kUnitsPerInch = 720;
// Four printable edges, optionally followed by four full-bleed edges.
constexpr int kMaxAreaNumbers = 8;

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int LineError(PddParseState* state, int sourceLine) {
  return ReportParseError(state, kPddErrorLine, kSource, sourceLine);
}
// A macro, so that __LINE__ expands at the failing check and the report tells which check refused
// the line.
#define PAGE_ERROR(state) LineError((state), __LINE__)

// A name that holds nothing before the line end is as good as missing.
char* NextName(PddParseState* state) {
  char* name = PddNextToken(state, kPddColon);
  if (name == nullptr || *name == '\0' || *name == '\r' || *name == '\n') return nullptr;
  return name;
}

// Reads up to `capacity` lengths from a value text; answers how many.
int ReadLengths(char* text, int32_t* out, int capacity) {
  int count = 0;
  char* cursor = text;
  while (count < capacity) {
    char* word = PddNextWord(&cursor);
    if (word == nullptr) break;
    out[count++] = PointsToUnits(word);
  }
  return count;
}

// The text between the next pair of double quotes of the line: the text up to
// the opening quote is taken and dropped first.
char* NextQuoted(PddParseState* state) {
  if (PddNextToken(state, kPddQuote) == nullptr) return nullptr;
  return PddNextToken(state, kPddQuote);
}

void SetArea(PddArea* area, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  area->v[0] = left;
  area->v[1] = top;
  area->v[2] = right;
  area->v[3] = bottom;
}

// Hashes the two addresses, not the names, so it holds only while both entries stay where they
// are. Lookup and insertion must both come through here, since swapping the pair would give
// another hash.
uint64_t PairHash(const PddResolutionEntry* resolution, const PddPageSizeEntry* page) {
  const void* pair[2] = {page, resolution};
  return PddHashBytes(pair, sizeof pair);
}

// The page-pixel entry of a page size at a resolution, matched by the entries
// themselves so two pairs whose joined names happen to agree stay apart.
PddPagePixels* FindPagePixels(PddParseState* state, const PddResolutionEntry* resolution,
                              const PddPageSizeEntry* page) {
  auto same = [&](const PddOptionEntry* e) {
    auto* pixels = static_cast<PddPagePixels*>(e->attached);
    return pixels != nullptr && pixels->page == page && pixels->resolution == resolution;
  };
  // The index is trusted only while it has recorded as many entries as the list holds; otherwise a
  // miss would prove nothing and a second entry could be appended for the same pair.
  if (PddIndexCovers(state->pagePixelIndex, state->pagePixels.count)) {
    auto* entry = static_cast<PddOptionEntry*>(
        PddIndexFind(state->pagePixelIndex, PairHash(resolution, page),
                     [&](void* e) { return same(static_cast<PddOptionEntry*>(e)); }));
    return entry != nullptr ? static_cast<PddPagePixels*>(entry->attached) : nullptr;
  }
  for (PddOptionEntry* e = state->pagePixels.head; e != nullptr; e = e->next) {
    if (same(e)) return static_cast<PddPagePixels*>(e->attached);
  }
  return nullptr;
}

// Appends a page-pixel entry named page name + resolution name with its block.
PddPagePixels* AppendPagePixels(PddParseState* state, PddResolutionEntry* resolution,
                                PddPageSizeEntry* page) {
  LockedBlock entryBlock(sizeof(PddOptionEntry));
  LockedBlock pixelBlock(sizeof(PddPagePixels));
  // Both blocks are obtained before anything is linked, so running short of memory leaves the list
  // and its count as they were.
  if (!entryBlock || !pixelBlock) return nullptr;
  auto* entry = entryBlock.as<PddOptionEntry>();
  char name[2 * kPddTextCapacity + 1] = {};
  // A full name has no terminator, so the copy goes by the clamped length, and the zeroed extra
  // byte of the buffer ends the joined text. "A4" and "600dpi" give "A4600dpi"; SetPddText then
  // bounds the result again.
  const int pageLength = std::clamp<int>(page->name.length, 0, kPddTextCapacity);
  const int resolutionLength = std::clamp<int>(resolution->name.length, 0, kPddTextCapacity);
  std::memcpy(name, page->name.text, static_cast<size_t>(pageLength));
  std::memcpy(name + pageLength, resolution->name.text, static_cast<size_t>(resolutionLength));
  SetPddText(&entry->name, name);
  auto* pixels = pixelBlock.as<PddPagePixels>();
  pixels->page = page;
  pixels->resolution = resolution;
  entry->attached = pixelBlock.release();

  PddList<PddOptionEntry>& list = state->pagePixels;
  // Must be decided before the count grows, because coverage compares against the old count. An
  // empty list also qualifies, which is how the index gets its first entry. An index that has
  // already missed an entry is not fed any further.
  const bool indexed = PddIndexCovers(state->pagePixelIndex, list.count) || list.count == 0;
  PddOptionEntry** link = list.tail != nullptr ? &list.tail->next : &list.head;
  while (*link != nullptr) link = &(*link)->next;
  *link = static_cast<PddOptionEntry*>(entryBlock.release());
  list.tail = *link;
  ++list.count;
  if (indexed) PddIndexInsert(&state->pagePixelIndex, PairHash(resolution, page), list.tail);
  return pixels;
}

// The product is formed in 64 bits, since a large length times the resolution can exceed 32 bits.
// The division drops the fraction: 6120 units at 600 dpi are 6120 * 600 / 720 = 5100 pixels.
int32_t PixelsFromUnits(int32_t units, int32_t dpi) {
  return Clamp32(static_cast<int64_t>(units) * dpi / kUnitsPerInch);
}

// A pixel count: one or more decimal digits and nothing else.
bool ParsePixels(const char* text, int32_t* out) {
  if (text == nullptr || *text == '\0') return false;
  int64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = std::min<int64_t>(value * 10 + (*p - '0'), std::numeric_limits<int32_t>::max());
  }
  *out = static_cast<int32_t>(value);
  return true;
}

// ---- the custom sizes: one implementation over the source of each kind ----

int CustomSize(PddParseState* state, PddCustomSizeSource* source) {
  char* name = TrimUnquote(PddNextToken(state, kPddColon));
  if (name == nullptr) return PAGE_ERROR(state);
  PddPageSizeEntry* entry = AddPageSize(state, name, nullptr);
  if (entry == nullptr) return PAGE_ERROR(state);
  // Recorded before the limits are read, so the default-size and margin keywords find their page
  // even when this line's value is refused.
  source->entry = entry;

  char* value = TrimUnquote(PddNextToken(state, kPddLineEnd));
  int32_t limits[4] = {};
  if (value == nullptr || ReadLengths(value, limits, 4) != 4) return PAGE_ERROR(state);
  source->minWidth = limits[0];
  source->minHeight = limits[1];
  source->maxWidth = limits[2];
  source->maxHeight = limits[3];
  // Each side is chosen separately: a default already in the source wins, otherwise the minimum
  // stands in, so the page has a paper size before any default-size line.
  entry->paperWidth = source->defaultWidth != 0 ? source->defaultWidth : source->minWidth;
  entry->paperHeight = source->defaultHeight != 0 ? source->defaultHeight : source->minHeight;
  ApplyCustomMargins(source, entry);
  return kPddOk;
}

// Valid only after the custom size keyword of the same source has created the page. Both numbers
// are read before anything is stored, so a short line keeps the earlier default.
int DefaultCustomSize(PddParseState* state, PddCustomSizeSource* source) {
  if (source->entry == nullptr) return PAGE_ERROR(state);
  char* value = TrimUnquote(PddNextToken(state, kPddLineEnd));
  int32_t size[2] = {};
  if (value == nullptr || ReadLengths(value, size, 2) != 2) return PAGE_ERROR(state);
  source->defaultWidth = size[0];
  source->defaultHeight = size[1];
  source->entry->paperWidth = size[0];
  source->entry->paperHeight = size[1];
  // The right and bottom edges depend on the default size, so they are worked out anew here;
  // margins and default size may thus come in either order.
  ApplyCustomMargins(source, source->entry);
  return kPddOk;
}

int CustomMargins(PddParseState* state, PddCustomSizeSource* source) {
  if (source->entry == nullptr) return PAGE_ERROR(state);
  char* value = TrimUnquote(PddNextToken(state, kPddLineEnd));
  // Room for a ninth number, so that a line with too many is refused rather than cut to eight.
  int32_t margins[kMaxAreaNumbers + 1] = {};
  const int count = value == nullptr ? 0 : ReadLengths(value, margins, kMaxAreaNumbers + 1);
  if (count != 4 && count != 8) return PAGE_ERROR(state);
  for (int i = 0; i < 4; ++i) {
    source->margins[i] = margins[i];
    // A line with four numbers resets the full-bleed margins to 0, even if an earlier line had set
    // them.
    source->fullBleedMargins[i] = count == 8 ? margins[4 + i] : 0;
  }
  ApplyCustomMargins(source, source->entry);
  return kPddOk;
}

}  // namespace

// Works in tenths of a point, which are 1/720 inch: "612" gives 6120, "12.75" gives 127 and "-1.5"
// gives -15. Reading stops at the first character that does not fit, so text without a leading
// number gives 0, as does null.
int32_t PointsToUnits(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Saturate well above the 32-bit range so the clamp below decides.
  constexpr int64_t kCeiling = int64_t{1} << 40;
  int64_t units = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Capping after every digit keeps the next multiplication by ten, and the one after the loop,
    // well inside 64 bits however long the number is.
    units = std::min(units * 10 + (*p - '0'), kCeiling);
  }
  units *= kUnitsPerPoint;
  // Only the first fraction digit survives the truncation to tenths.
  if (*p == '.' && p[1] >= '0' && p[1] <= '9') units += p[1] - '0';
  return Clamp32(negative ? -units : units);
}

// Passing null for the orientation switches suffix handling off, so the name is taken whole. The
// entry is added before the value is read and remains if the value is missing.
int HandlePageSize(PddParseState* state) {
  char* name = NextName(state);
  if (name == nullptr) return PAGE_ERROR(state);
  PddPageSizeEntry* entry = AddPageSize(state, name, nullptr);
  if (entry == nullptr) return PAGE_ERROR(state);
  char* value = TrimUnquote(PddNextToken(state, kPddLineEnd));
  if (value == nullptr) return PAGE_ERROR(state);
  SetPddText(&entry->value, value);
  return kPddOk;
}

// The value is a quoted pair, width then height: "612 792" becomes 6120 by 7920 units. The width
// is stored before the height is looked for, so a line lacking its height still changes the width.
int HandlePaperDimension(PddParseState* state) {
  char* name = NextName(state);
  if (name == nullptr) return PAGE_ERROR(state);
  PddPageSizeEntry* entry = AddPageSize(state, name, nullptr);
  if (entry == nullptr) return PAGE_ERROR(state);
  char* cursor = NextQuoted(state);
  char* width = PddNextWord(&cursor);
  if (width == nullptr) return PAGE_ERROR(state);
  entry->paperWidth = PointsToUnits(width);
  char* height = PddNextWord(&cursor);
  if (height == nullptr) return PAGE_ERROR(state);
  entry->paperHeight = PointsToUnits(height);
  return kPddOk;
}

// The name's suffix decides which orientation is written; without one, both receive the same
// numbers. The numbers are left, top, right and bottom edges, not sizes.
int HandleImageableArea(PddParseState* state) {
  char* name = NextName(state);
  if (name == nullptr) return PAGE_ERROR(state);
  int kind = 0;
  PddPageSizeEntry* entry = AddPageSize(state, name, &kind);
  if (entry == nullptr) return PAGE_ERROR(state);
  char* quoted = NextQuoted(state);
  if (quoted == nullptr) return PAGE_ERROR(state);
  // One number past the most there may be, so a ninth is seen and refused.
  int32_t n[kMaxAreaNumbers + 1] = {};
  const int count = ReadLengths(quoted, n, kMaxAreaNumbers + 1);
  if (count != 4 && count != 8) return PAGE_ERROR(state);
  // After the swap, landscape areas use the same axes as portrait ones: 180 120 7740 6000 becomes
  // 120 180 6000 7740. CompletePagePixels counts on this when it takes the landscape width from
  // the vertical extent.
  if (kind == 2) {
    // Landscape numbers are written with each pair in portrait order.
    for (int i = 0; i + 1 < count; i += 2) std::swap(n[i], n[i + 1]);
  }
  PddArea printable{}, fullBleed{};
  SetArea(&printable, n[0], n[1], n[2], n[3]);
  // With four numbers the full-bleed area stays zero and replaces any earlier one of that
  // orientation.
  if (count == 8) SetArea(&fullBleed, n[4], n[5], n[6], n[7]);
  if (kind != 2) {
    entry->printablePortrait = printable;
    entry->fullBleedPortrait = fullBleed;
  }
  if (kind != 1) {
    entry->printableLandscape = printable;
    entry->fullBleedLandscape = fullBleed;
  }
  return kPddOk;
}

// The comparison is exact, including case. An unknown word is recorded as -1 and is not an error;
// only a missing word is.
int HandlePaperFeed(PddParseState* state) {
  char* name = NextName(state);
  if (name == nullptr) return PAGE_ERROR(state);
  PddPageSizeEntry* entry = AddPageSize(state, name, nullptr);
  if (entry == nullptr) return PAGE_ERROR(state);
  const char* word = PddNextToken(state, kPddWhiteSpace);
  if (word == nullptr) return PAGE_ERROR(state);
  if (std::strcmp(word, "LongEdge") == 0) {
    entry->paperFeed = 1;
  } else if (std::strcmp(word, "ShortEdge") == 0) {
    entry->paperFeed = 0;
  } else {
    entry->paperFeed = -1;
  }
  return kPddOk;
}

// Looks the page and the resolution up instead of adding them, so both must have been defined by
// earlier lines. The value holds the resolution name, the width and the height, as in "600dpi 5100
// 6600".
int HandlePagePixels(PddParseState* state) {
  char* name = NextName(state);
  if (name == nullptr) return PAGE_ERROR(state);
  int kind = 0;
  PddPageSizeEntry* page = FindPageSize(state, name, &kind);
  if (page == nullptr) return PAGE_ERROR(state);
  char* value = TrimUnquote(PddNextToken(state, kPddLineEnd));
  if (value == nullptr) return PAGE_ERROR(state);
  char* cursor = value;
  const char* resolutionName = PddNextWord(&cursor);
  if (resolutionName == nullptr) return PAGE_ERROR(state);
  PddResolutionEntry* resolution = FindResolution(&state->resolutions, resolutionName);
  if (resolution == nullptr) return PAGE_ERROR(state);
  int32_t width = 0, height = 0;
  // Both counts are checked before SetPagePixels is called, so a bad height cannot leave a new
  // width behind.
  if (!ParsePixels(TrimUnquote(PddNextWord(&cursor)), &width) ||
      !ParsePixels(TrimUnquote(PddNextWord(&cursor)), &height)) {
    return PAGE_ERROR(state);
  }
  if (!SetPagePixels(state, resolution, page, kind, width, height)) return PAGE_ERROR(state);
  return kPddOk;
}

// The page, print and cover keywords differ only in the source they pass. Each source keeps its
// own entry, defaults and margins, so a default or margin keyword works on the page its own family
// created.
int HandleCustomPageSize(PddParseState* state) { return CustomSize(state, &state->customPage); }
int HandleDefaultCustomPageSize(PddParseState* state) {
  return DefaultCustomSize(state, &state->customPage);
}
int HandleCustomPageMargins(PddParseState* state) {
  return CustomMargins(state, &state->customPage);
}
int HandleCustomPrintSize(PddParseState* state) { return CustomSize(state, &state->customPrint); }
int HandleDefaultCustomPrintSize(PddParseState* state) {
  return DefaultCustomSize(state, &state->customPrint);
}
int HandleCustomPrintMargins(PddParseState* state) {
  return CustomMargins(state, &state->customPrint);
}
int HandleCustomCoverSize(PddParseState* state) { return CustomSize(state, &state->customCover); }
int HandleDefaultCustomCoverSize(PddParseState* state) {
  return DefaultCustomSize(state, &state->customCover);
}
int HandleCustomCoverMargins(PddParseState* state) {
  return CustomMargins(state, &state->customCover);
}

// Answers 1 on success and 0 on failure, the reverse of the handlers, where 0 is kPddOk. An
// existing pair is updated in place, so a later line for the same orientation wins.
int SetPagePixels(PddParseState* state, PddResolutionEntry* resolution, PddPageSizeEntry* page,
                  int kind, int32_t width, int32_t height) {
  if (state == nullptr || resolution == nullptr || page == nullptr) return 0;
  PddPagePixels* pixels = FindPagePixels(state, resolution, page);
  if (pixels == nullptr) pixels = AppendPagePixels(state, resolution, page);
  if (pixels == nullptr) return 0;
  if (kind != 2) {
    pixels->portraitWidth = width;
    pixels->portraitHeight = height;
  }
  // Without a suffix the landscape counts are the portrait ones exchanged: 5100 by 6600 also gives
  // 6600 by 5100. With kind 1 the landscape fields are not touched; in a new entry they stay zero
  // until CompletePagePixels fills them.
  if (kind == 0) {
    pixels->landscapeWidth = height;
    pixels->landscapeHeight = width;
  } else if (kind == 2) {
    pixels->landscapeWidth = width;
    pixels->landscapeHeight = height;
  }
  return 1;
}

// Writes edges, so it belongs before NormalizeImageableAreas. Left and top are the margins
// themselves; right and bottom are the default size less the margin, so a default width of 6120
// with a right margin of 180 puts the right edge at 5940.
void ApplyCustomMargins(const PddCustomSizeSource* source, PddPageSizeEntry* entry) {
  if (source == nullptr || entry == nullptr) return;
  auto inset = [&](PddArea* area, const int32_t* m) {
    SetArea(area, m[0], m[1], Clamp32(int64_t{source->defaultWidth} - m[2]),
            Clamp32(int64_t{source->defaultHeight} - m[3]));
  };
  inset(&entry->printablePortrait, source->margins);
  inset(&entry->printableLandscape, source->margins);
  inset(&entry->fullBleedPortrait, source->fullBleedMargins);
  inset(&entry->fullBleedLandscape, source->fullBleedMargins);
}

// Answers 0 at the first page without a paper size, when the pages before it have already been
// converted. It cannot simply be called again, because a second pass would subtract the origins
// twice.
int NormalizeImageableAreas(PddParseState* state) {
  if (state == nullptr) return 0;
  for (PddPageSizeEntry* e = state->pageSizes.head; e != nullptr; e = e->next) {
    // Without its paper size a page cannot be completed; the rest stay as read.
    if (e->paperWidth == 0 || e->paperHeight == 0) return 0;
    // A right or bottom edge of zero marks an area that was not given.
    auto unset = [](const PddArea& a) { return a.v[2] == 0 || a.v[3] == 0; };
    // Each orientation borrows from the other. If neither was given, both copies change nothing
    // and the check below replaces both with the full sheet.
    if (unset(e->printableLandscape)) e->printableLandscape = e->printablePortrait;
    if (unset(e->printablePortrait)) e->printablePortrait = e->printableLandscape;
    for (PddArea* a : {&e->printablePortrait, &e->printableLandscape}) {
      // A negative origin, or one at or beyond the opposite edge, makes the area unusable. The
      // full sheet is width by height for landscape too, since both orientations share the
      // portrait axes.
      if (a->v[0] < 0 || a->v[0] >= a->v[2] || a->v[1] < 0 || a->v[1] >= a->v[3]) {
        SetArea(a, 0, 0, e->paperWidth, e->paperHeight);
      }
    }
    for (PddArea* a : {&e->printablePortrait, &e->printableLandscape, &e->fullBleedPortrait,
                       &e->fullBleedLandscape}) {
      // Edges 180, 120, 5940, 7800 become origin 180, 120 with extent 5760 by 7680. Full-bleed
      // areas are converted without the check above, and one that was never given stays all zero.
      a->v[2] = Clamp32(int64_t{a->v[2]} - a->v[0]);
      a->v[3] = Clamp32(int64_t{a->v[3]} - a->v[1]);
    }
  }
  return 1;
}

// Fills every pairing of page and resolution, but only if at least one page-pixel entry exists;
// otherwise the list stays empty and that counts as success.
int CompletePagePixels(PddParseState* state) {
  if (state == nullptr) return 0;
  if (state->pagePixels.head == nullptr) return 1;
  for (PddPageSizeEntry* page = state->pageSizes.head; page != nullptr; page = page->next) {
    for (PddResolutionEntry* res = state->resolutions.head; res != nullptr; res = res->next) {
      const int32_t portraitWidth = PixelsFromUnits(page->printablePortrait.v[2], res->xDpi);
      const int32_t portraitHeight = PixelsFromUnits(page->printablePortrait.v[3], res->yDpi);
      // Landscape width runs along the sheet's vertical axis, so it pairs the vertical extent with
      // yDpi. An extent of 5760 by 7680 at 600 by 1200 dpi gives a landscape width of 12800 and a
      // height of 4800.
      const int32_t landscapeWidth = PixelsFromUnits(page->printableLandscape.v[3], res->yDpi);
      const int32_t landscapeHeight = PixelsFromUnits(page->printableLandscape.v[2], res->xDpi);
      PddPagePixels* pixels = FindPagePixels(state, res, page);
      if (pixels == nullptr) {
        // Two calls instead of one with kind 0, which would derive landscape by exchanging the
        // portrait counts, although the two areas may differ. The first call appends the entry and
        // the second finds it.
        if (!SetPagePixels(state, res, page, 1, portraitWidth, portraitHeight) ||
            !SetPagePixels(state, res, page, 2, landscapeWidth, landscapeHeight)) {
          return 0;
        }
        continue;
      }
      // Counts from the file are kept. Each missing one is filled on its own, and a 0 written in
      // the file is treated as missing.
      if (pixels->portraitWidth <= 0) pixels->portraitWidth = portraitWidth;
      if (pixels->portraitHeight <= 0) pixels->portraitHeight = portraitHeight;
      if (pixels->landscapeWidth <= 0) pixels->landscapeWidth = landscapeWidth;
      if (pixels->landscapeHeight <= 0) pixels->landscapeHeight = landscapeHeight;
    }
  }
  return 1;
}
