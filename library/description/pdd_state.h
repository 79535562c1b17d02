// The parse state of a printer description file: its option lists and their
// entries, the custom size sources, the read-ahead of the file reader, and the
// primitives the keyword handlers share.
//
// Every entry and attached block is a zero-filled locked global block
// (library/system/memblock.h); DeleteParseState frees them all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "winplat/kernel.h"

// ---- limits ----
inline constexpr int kPddTextCapacity = 120;     // bytes of a bounded text
inline constexpr int kPddLineBuffer = 1024;      // line buffer, CR LF and terminator included
inline constexpr int kPddReadAheadSize = 2048;   // bytes read from the file at a time
inline constexpr int kPddMaxIncludeDepth = 8;    // nested Include: files
inline constexpr int kPddMaxIncludeFiles = 64;   // Include: files read by one parse
inline constexpr int kPddIncludePathChars = 512; // UTF-16 include path, terminator included
inline constexpr int kPddMaxMatrixSide = 256;    // cells per row or column of a threshold matrix

// ---- error codes ----
enum PddError : int {
  kPddOk = 0,
  kPddErrorLine = 1,      // "Error in %s at line %d\n"
  kPddErrorHeader = 2,    // "Invalid PDD File (%s at line %d).\n"
  kPddErrorMemory = 3,    // "Memory Allocation Error (%s at line %d).\n"
  kPddErrorOpen = 4,      // "Unable to open PDD File.\n"
  kPddErrorHalftone = 5,  // "Error parsing halftone in %s at line %d\n"
};

// ---- parse flags (PddParseState::flags) ----
enum PddParseFlag : uint32_t {
  kFlagApplyButtonInApps = 0x1,
  kFlagApplyButtonInPrinters = 0x2,
  kFlagLandscapeMinus90 = 0x4,
  kFlagTextClipping = 0x8,
  kFlagDuplexDevice = 0x10,
  kFlagCollate = 0x20,
  kFlagHideRomFonts = 0x40,
  kFlagPrinterDithering = 0x80,
  kFlagDriverDithering = 0x100,
  kFlagPrinterDitherDefault = 0x200,
  kFlagNonEnglish = 0x400,
  kFlagLockPaperBooklet = 0x800,
  kFlagLockPaperZoom = 0x1000,
  kFlagLockPaperFittosize = 0x2000,
  kFlagLockPaperBindmrgns = 0x4000,
  kFlagLockPaperNup = 0x8000,
  kFlagScalingByDriver = 0x10000,
  kFlagTranslationByDriver = 0x20000,
  kFlagStapleDevice = 0x40000,
  kFlagFillTrapsByDriver = 0x80000,
  kFlagRasterRotationByDriver = 0x100000,
  kFlagStrokeTrapsByDriver = 0x200000,
  kFlagTrapsGiven = 0x400000,
  kFlagRestrictClientSettings = 0x800000,
  kFlagFullBleed = 0x1000000,
  kFlagPreview = 0x2000000,
};

// Insert-sheet types in index order, with their default code texts.
struct PddInsertSheetType {
  const char* name;
  const char* code;
};
inline constexpr std::array<PddInsertSheetType, 18> kPddInsertSheetTypes = {{
    {"NormalPage", "00"},          {"BlankFrontCover", "01"},    {"BlankBackCover", "02"},
    {"Blank", "03"},               {"BlankFrontMagSort", "04"},  {"DblBlankFrontCover", "01"},
    {"DblBlankBackCover", "02"},   {"DblBlank", "03"},           {"DblBlankFrontMagSort", "04"},
    {"SimplexFrontCover", "11"},   {"SimplexBackCover", "12"},   {"SimplexPrinted", "13"},
    {"SimplexFrontMagSort", "14"}, {"DuplexFrontCover", "21"},   {"DuplexBackCover", "22"},
    {"DuplexPrinted", "23"},       {"DuplexFrontMagSort", "24"}, {"BlankDummy", "E1"},
}};

// Bounded text: at most 120 bytes, not terminated when full; readers use length.
#pragma pack(push, 1)
struct PddText {
  char text[kPddTextCapacity];
  int16_t length;
};
#pragma pack(pop)
static_assert(sizeof(PddText) == 122);

// {left, top, right, bottom} while the file is read, {x, y, width, height}
// after the completion of the page areas.
struct PddArea {
  int32_t v[4];
};

// Input slots, output bins, media types, font mappings, download methods,
// driver and printer dithers, colour maps and spaces, insert-sheet codes,
// page pixels.
struct PddOptionEntry {
  PddText name;
  PddText translation;  // length 0 when none
  PddText value;
  void* attached;  // bin flag word, grayscale marker, matrix record, page-pixel block
  PddOptionEntry* next;
};

struct PddPageSizeEntry {
  PddText name;
  PddText translation;
  PddText value;
  int32_t paperWidth;   // 1/720 inch
  int32_t paperHeight;  // 1/720 inch
  int32_t paperFeed;    // 1 long edge, 0 short edge or none, -1 any other word
  PddArea printablePortrait;
  PddArea printableLandscape;
  PddArea fullBleedPortrait;
  PddArea fullBleedLandscape;
  PddPageSizeEntry* next;
};

struct PddResolutionEntry {
  PddText name;
  PddText translation;
  PddText value;
  int32_t xDpi;
  int32_t yDpi;
  PddResolutionEntry* next;
};

struct PddEnvironmentEntry {
  PddText name;
  PddText value;
  PddEnvironmentEntry* next;
};

// Finds entries of a list without walking it: open addressing over (hash,
// entry) slots. An aid to the list, not part of the description, so it is
// ordinary heap memory; it answers only while it holds every entry of its
// list (`covered` == the list's count), and callers walk the list otherwise.
struct PddListIndex {
  struct Slot {
    uint64_t hash;
    void* entry;  // null for a free slot
  };
  Slot* slots;
  uint32_t capacity;  // a power of two, or 0
  int32_t covered;    // entries recorded
  bool unusable;      // memory ran short once; the list is walked from then on
};

template <typename Entry>
struct PddList {
  Entry* head;
  int32_t count;
  Entry* tail;         // the last entry, so an append never walks the list
  PddListIndex index;  // entries by name
};

// Attached to a driver dither entry by CustomDriverDither.
struct PddMatrixRecord {
  int32_t width;   // cells per row (the second number)
  int32_t height;  // rows (the first number)
  uint8_t* cells;  // width x height bytes, its own locked block
};

// Attached to a page-pixel entry.
struct PddPagePixels {
  PddPageSizeEntry* page;
  PddResolutionEntry* resolution;
  int32_t portraitWidth;
  int32_t portraitHeight;
  int32_t landscapeWidth;
  int32_t landscapeHeight;
};

struct PddCustomSizeSource {
  int32_t minWidth, minHeight, maxWidth, maxHeight;
  int32_t defaultWidth, defaultHeight;
  int32_t margins[4];           // printable margins {left, top, right, bottom}
  int32_t fullBleedMargins[4];  // full-bleed margins {left, top, right, bottom}
  PddPageSizeEntry* entry;      // the page size the custom size keyword created
  PddPageSizeEntry* alias;      // CustomPageAlias: (page size only)
};

// The file reader's look-ahead. One per parse (not process-wide), so two parse
// states never disturb each other.
struct PddReadAhead {
  uint8_t buffer[kPddReadAheadSize];
  int32_t cursor;        // index of the byte last examined, -1 before the first
  int32_t end;           // number of valid bytes
  uint8_t pendingLineEnd;  // CR or LF that ended the last delivered line, or 0
  HANDLE file;           // the file the buffered bytes belong to, or null
};

struct PddParseState;

// Told of each keyword line the reader skips because it does not know the
// keyword: the keyword as written, the file and its line.
typedef void (*PddUnknownKeywordHook)(const char* keyword, const WCHAR* fileName, int line,
                                      void* context);

// Receives every error: the formatted message, the code, the description
// file, its line, and the source file and line of the code that raised it.
typedef void (*PddErrorHook)(const char* message, int code, const WCHAR* fileName, int line,
                             const char* sourceFile, int sourceLine, void* context);

struct PddParseState {
  HGLOBAL ownHandle;
  HANDLE owner;  // printer handle of the caller, passed on to array fix-ups
  int32_t lineNumber;
  const WCHAR* fileName;  // file being read (not owned)
  HANDLE file;
  int32_t includeDepth;  // 0 while the outermost file is read
  int32_t includeCount;  // included files read so far by this parse

  int32_t printerLanguage;
  int32_t languageWord;
  int32_t colorDevice;

  PddResolutionEntry* defaultResolution;
  PddList<PddResolutionEntry> resolutions;
  PddPageSizeEntry* defaultPageSize;
  PddList<PddPageSizeEntry> pageSizes;
  PddList<PddEnvironmentEntry> environment;
  PddOptionEntry* defaultInputSlot;
  PddList<PddOptionEntry> inputSlots;
  PddText moduleName;
  PddText productText;
  PddText versionText;
  PddOptionEntry* defaultOutputBin;
  PddList<PddOptionEntry> outputBins;
  PddOptionEntry* defaultMediaType;
  PddList<PddOptionEntry> mediaTypes;
  int32_t reserved[3];
  PddCustomSizeSource customPage;
  uint8_t languageId;
  uint8_t nonEnglish;
  PddText portraitText;
  PddText landscapeText;
  uint8_t defaultFontPitch;
  uint32_t flags;  // parse flags
  PddText rendererName;
  PddOptionEntry* defaultFontMapping;
  PddList<PddOptionEntry> fontMappings;
  PddOptionEntry* defaultDownloadMethod;
  PddList<PddOptionEntry> downloadMethods;
  PddOptionEntry* defaultDither;  // shared by DefaultDriverDither: and DefaultPrinterDither:
  PddList<PddOptionEntry> driverDithers;
  PddText insertSheetPrefix;
  PddList<PddOptionEntry> insertSheetCodes;
  PddErrorHook errorHook;
  void* errorHookContext;
  // Optional; the parse is the same with or without it.
  PddUnknownKeywordHook unknownKeywordHook;
  void* unknownKeywordContext;
  int32_t throughput;
  PddList<PddOptionEntry> pagePixels;
  PddList<PddOptionEntry> colorMaps;
  PddOptionEntry* defaultColorMap;
  PddList<PddOptionEntry> printerDithers;
  PddList<PddOptionEntry> colorSpaces;
  PddOptionEntry* defaultColorSpace;
  int32_t printerFonts;
  int32_t watermarkFontType;
  int32_t layoutOptions[7];  // SubpgBinding, Use270Rot, AutoRotate, LockOrient, UseBestFit,
                             // ScaleDownToFit, LayoutOrient
  int32_t binderOptions[3];  // CoverLocation, BindingEdge, CoverAlignment
  int32_t generalOption;     // PrivateDuplex
  PddCustomSizeSource customPrint;
  PddCustomSizeSource customCover;

  // Page-pixel entries by their page and resolution entries.
  PddListIndex pagePixelIndex;

  // The line being handled and the tokenizer's position in it.
  char* line;
  char* tokenCursor;  // null once the line is exhausted
  PddReadAhead readAhead;
};

// ---- parse state (pddread2) ----
HGLOBAL NewParseState(HANDLE owner);
void DeleteParseState(HGLOBAL state);
void SetPddText(PddText* target, const char* text);
// Trims blanks, tabs, CR, LF; drops a leading double quote and a matching last
// one. Works in place; null when nothing remains.
char* TrimUnquote(char* text);
char* SplitTranslation(char* text);
PddOptionEntry* AddOption(char* name, PddList<PddOptionEntry>* list);
PddOptionEntry* FindOption(PddList<PddOptionEntry>* list, const char* name);
// orientation: 0 no suffix, 1 "port", 2 "land"; pass null to ask for no suffix handling.
PddPageSizeEntry* AddPageSize(PddParseState* state, char* name, int* orientation);
PddPageSizeEntry* FindPageSize(PddParseState* state, char* name, int* orientation);
PddResolutionEntry* AddResolution(char* name, PddList<PddResolutionEntry>* list);
PddResolutionEntry* FindResolution(PddList<PddResolutionEntry>* list, const char* name);
PddEnvironmentEntry* AddEnvironmentEntry(PddParseState* state, const char* name);
PddEnvironmentEntry* FindEnvironmentEntry(PddParseState* state, const char* name);

// The line tokenizer: skips delimiter bytes, takes the token up to the next
// delimiter, overwrites that byte with 0 and continues after it. Null on an
// exhausted line.
char* PddNextToken(PddParseState* state, const char* delimiters);
// The unread rest of the line (null when exhausted), without moving on.
char* PddRestOfLine(PddParseState* state);
// Splits a text that is not the tokenizer's line (a quoted value, a matrix
// line) into white-space words, in place; null once the text is used up.
char* PddNextWord(char** cursor);
inline constexpr const char* kPddWhiteSpace = "\t \n\r";
inline constexpr const char* kPddColon = ":";
inline constexpr const char* kPddLineEnd = "\n\r";
inline constexpr const char* kPddQuote = "\"";

// ---- list index (pddread2) ----
uint64_t PddHashBytes(const void* data, size_t size);
// Records `entry` under `hash`; false (and the index unusable) when memory
// is short.
bool PddIndexInsert(PddListIndex* index, uint64_t hash, void* entry);
void PddIndexFree(PddListIndex* index);
// Whether the index holds all `count` entries of its list.
inline bool PddIndexCovers(const PddListIndex& index, int32_t count) {
  return !index.unusable && index.slots != nullptr && index.covered == count;
}
// The first recorded entry under `hash` that `match` accepts, or null.
template <typename Match>
void* PddIndexFind(const PddListIndex& index, uint64_t hash, Match match) {
  if (index.slots == nullptr || index.capacity == 0) return nullptr;
  const uint32_t mask = index.capacity - 1;
  for (uint32_t i = static_cast<uint32_t>(hash) & mask;; i = (i + 1) & mask) {
    const PddListIndex::Slot& slot = index.slots[i];
    if (slot.entry == nullptr) return nullptr;
    if (slot.hash == hash && match(slot.entry)) return slot.entry;
  }
}

// ---- file reader (pddread) ----
// 0, or the error code 2, 3 or 4.
int ParseDescriptionFile(HGLOBAL state, const WCHAR* path);
// The next line with CR LF and a terminator after it (a last line without a
// line end comes without them); answers the bytes delivered, 0 when no line
// is left, -1 for a line longer than capacity - 3 bytes, which is skipped up
// to its line end and not delivered. A file other than the read-ahead's
// moves the old one back to its next line first.
int ReadDescriptionLine(PddReadAhead* readAhead, char* buffer, int capacity, HANDLE file);
void ResetReadAhead(PddReadAhead* readAhead);
bool IsDescriptionHeader(const char* line);
int ReportParseError(PddParseState* state, int code, const char* sourceFile, int sourceLine);
#define PDD_ERROR(state, code, source) ReportParseError((state), (code), (source), __LINE__)

// ---- keywords (pddparse) ----
typedef int (*PddKeywordHandler)(PddParseState* state);
struct PddKeyword {
  int flag;  // 1 in every row
  const char* keyword;
  PddKeywordHandler handler;
};
const PddKeyword* FindKeyword(const char* keyword);
void ApplyParseDefaults(PddParseState* state);

// Handlers that live beside the reader, the page sizes and the matrices.
int HandleInclude(PddParseState* state);             // pddread
int HandleCustomDriverDither(PddParseState* state);  // pdd_ht
int HandlePageSize(PddParseState* state);            // pdd_pages
int HandlePaperDimension(PddParseState* state);
int HandleImageableArea(PddParseState* state);
int HandlePaperFeed(PddParseState* state);
int HandlePagePixels(PddParseState* state);
int HandleCustomPageSize(PddParseState* state);
int HandleDefaultCustomPageSize(PddParseState* state);
int HandleCustomPageMargins(PddParseState* state);
int HandleCustomPrintSize(PddParseState* state);
int HandleDefaultCustomPrintSize(PddParseState* state);
int HandleCustomPrintMargins(PddParseState* state);
int HandleCustomCoverSize(PddParseState* state);
int HandleDefaultCustomCoverSize(PddParseState* state);
int HandleCustomCoverMargins(PddParseState* state);

// ---- page sizes (pdd_pages) ----
int SetPagePixels(PddParseState* state, PddResolutionEntry* resolution, PddPageSizeEntry* page,
                  int kind, int32_t width, int32_t height);
void ApplyCustomMargins(const PddCustomSizeSource* source, PddPageSizeEntry* entry);
int NormalizeImageableAreas(PddParseState* state);
int CompletePagePixels(PddParseState* state);
// Points (possibly with a fraction) to 1/720 inch, truncated toward zero and
// clamped to the 32-bit range.
int32_t PointsToUnits(const char* text);

// ---- threshold matrices (pdd_ht) ----
uint32_t ParseHexNumber(const char* digits, bool* error);
// 0-15 for a hexadecimal digit, -1 for any other character.
int HexDigitValue(char c);
