// The job script reader: a line is split into words (a double-quoted word
// may hold blanks, \" and \\), and its first word picks the command from
// one table; each command checks its own words and where it may stand.
#include "host/drvhost/job_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>

#include "host/drvhost/drvhost.h"
#include "winplat/engine.h"
#include "winplat/engine_paths.h"

namespace drvhost {
namespace {

// Turns the text of a job script into a JobScript: settings, a document name and pages of steps.
// ReadJobScript loads the file and ParseJobScript walks its lines, handing the words after the
// first to the function the command table names. Commands such as brush, pen, font, clip and rop
// only change the ParseState; drawing commands build a JobStep, and AddStep stamps it with that
// state and puts it on the last page. Path blocks gather records until their end line. The first
// bad line stops the reading with a message.
struct Word {
  std::string text;
  bool quoted = false;
};

// What carries over from one line to the next. Brush, pen and font last across pages, while Page
// resets the clip. The script is the caller's own object, filled as the lines are read, so after a
// failure it holds what came before the bad line.
struct ParseState {
  JobScript& script;
  int line;
  std::string folder;
  ULONG brush = 0;  // black until a brush line
  // -1 for a solid brush, 0-5 for a style by its place in kHatches, 6 for a picture read from a
  // file.
  LONG brushHatch = -1;
  // Shared, not copied: the steps drawn with one brush point to the same picture, and a later
  // brush line replaces only this pointer.
  std::shared_ptr<const JobImage> brushPattern = nullptr;
  ULONG pen = 0;
  LONG penWidth = 1;
  // A rop line's operation (0-255) for the next drawing line; -1 for none.
  int rop = -1;
  // Kept so that a rop left without a drawing line can be reported by its own line, not by the
  // line where that was noticed.
  int ropLine = 0;
  ULONG penJoin = JOIN_ROUND;
  ULONG penCap = ENDCAP_ROUND;
  std::vector<LONG> penDash = {};
  // The open path block (from its `path` line), and the last one ended on
  // this page, which the paint lines draw.
  int pathLine = 0;
  // The records of the open block. End moves them to lastPath or clipPath, depending on clipBlock.
  std::vector<JobStep::Record> path = {};
  std::vector<JobStep::Record> lastPath = {};
  // The number of pages when lastPath ended. It equals pages.size() only while that page is still
  // the last one, so a new page makes the path unusable without clearing it.
  size_t lastPathPage = 0;
  bool clipBlock = false;  // the open block is a clip path
  // The clip of the following drawing; each page starts without one.
  ULONG clip = DC_TRIVIAL;
  // Meaningful only while clip is DC_RECT.
  RECTL clipRect{};
  std::vector<JobStep::Record> clipPath = {};
  std::shared_ptr<const JobFont> font = nullptr;  // none until a font line
};

using CommandFn = bool (*)(ParseState& state, std::span<const Word> words, std::string& message);

// Splits a line into words, a comment ending it; false for an unterminated
// quote or a bad escape in one.
bool SplitWords(std::string_view line, std::vector<Word>& words, std::string& message) {
  // As an example, text 5 7 "a \"b\"" gives four words, the last one quoted and holding a "b" with
  // its inner quotes.
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    // A # also ends a word it touches, since the loop for plain words stops at it; inside quotes
    // it is ordinary text.
    if (c == '#') break;
    Word word;
    if (c == '"') {
      word.quoted = true;
      // Starts after the opening quote and leaves i on the closing one. The length is tested first
      // in each round, so a line that ends within the quotes is reported and not read past.
      for (++i;; ++i) {
        if (i >= line.size()) {
          message = "unterminated quoted text";
          return false;
        }
        if (line[i] == '"') break;
        if (line[i] == '\\') {
          if (i + 1 >= line.size() || (line[i + 1] != '"' && line[i + 1] != '\\')) {
            message = "a backslash in quoted text stands only before \" or \\";
            return false;
          }
          // Steps onto the escaped character so that it is added as text; an escaped quote
          // therefore never reaches the test for the closing quote.
          ++i;
        }
        word.text += line[i];
      }
      ++i;
      // The closing quote must be followed by a blank, a comment or the end of the line, so "a"b
      // is refused and not read as two words.
      if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') {
        message = "quoted text runs into other text";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') {
        if (line[i] == '"') {
          message = "a quote inside a word";
          return false;
        }
        word.text += line[i++];
      }
    }
    // An empty pair of quotes still gives a word, with empty text and quoted set. A plain word has
    // at least one character.
    words.push_back(std::move(word));
  }
  return true;
}

// Tells by the page list alone: once Page has added an entry, document and set lines are refused
// for the rest of the script.
bool BeforeFirstPage(const ParseState& state, std::string_view command, std::string& message) {
  if (state.script.pages.empty()) return true;
  message = std::string(command) + " must come before the first page";
  return false;
}

bool Document(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!BeforeFirstPage(state, "document", message)) return false;
  if (words.size() != 1 || !words[0].quoted) {
    message = "document takes one quoted name: document \"NAME\"";
    return false;
  }
  // Tests whether a name was given at all, not whether it is empty: document "" counts as naming
  // the document, and a second document line then fails.
  if (state.script.documentName) {
    message = "the document is named twice";
    return false;
  }
  // The bytes are taken as unsigned so that those of multi-byte UTF-8 characters, 0x80 and up, are
  // not negative and mistaken for control characters.
  for (unsigned char c : words[0].text)
    if (c < 0x20 || c == 0x7F) {
      message = "a control character in the document name";
      return false;
    }
  std::u16string name = Wide(words[0].text);
  // An empty result from bytes that were not empty is how a failed conversion shows; an empty name
  // converts to an empty name and passes.
  if (name.empty() && !words[0].text.empty()) {
    message = "the document name is not UTF-8 text";
    return false;
  }
  if (name.size() > kMaxDocumentNameChars) {
    message = "the document name is over " + std::to_string(kMaxDocumentNameChars) + " characters";
    return false;
  }
  state.script.documentName = std::move(name);
  return true;
}

// Settings are appended in script order and repeats are not looked for here, so the same
// identifier may appear more than once in the list.
bool Set(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!BeforeFirstPage(state, "set", message)) return false;
  std::optional<Setting> setting;
  if (words.size() == 2 && !words[0].quoted && !words[1].quoted)
    setting = ParseSetting(words[0].text, words[1].text);
  if (!setting) {
    message = "set takes a setting identifier and a value, both decimal: set ID VALUE";
    return false;
  }
  state.script.settings.push_back(*setting);
  return true;
}

// Called where a rop can no longer reach a drawing line of its page: at the next page line and at
// the end of the script.
bool NoPendingRop(const ParseState& state, std::string& message) {
  if (state.rop < 0) return true;
  message = "the rop of line " + std::to_string(state.ropLine) + " has no drawing line after it";
  return false;
}

bool Page(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!words.empty()) {
    message = "page takes nothing";
    return false;
  }
  if (!NoPendingRop(state, message)) return false;
  // Later commands reach the current page as pages.back(), so adding one here is what ends the
  // page before it.
  state.script.pages.push_back(JobPage{state.line, {}});
  // The clip is the only drawing state dropped here; a clip path's records are freed with it.
  state.clip = DC_TRIVIAL;
  state.clipPath.clear();
  return true;
}

// The value 0-15 of a hex digit in either case, or -1, which callers use as the test for a bad
// character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// PASSTHROUGH's input: the byte count as 16 bits, then the bytes.
bool PassThrough(ParseState& state, std::span<const Word> words, std::string& message) {
  // The bytes may be split into words for reading.
  std::string digits;
  // Plain words are never empty, so one word is enough to guarantee at least one digit, and the
  // even count below then means at least one byte.
  bool good = !words.empty();
  for (const Word& w : words) {
    good = good && !w.quoted;
    digits += w.text;
  }
  // Only the joined digits must pair up, not each word: 1 B45 and 1B 45 give the same two bytes.
  good = good && digits.size() % 2 == 0;
  constexpr size_t kMaxBytes = 0xFFFF;
  for (char c : digits) good = good && HexDigit(c) >= 0;
  if (!good) {
    message = "escape passthrough takes page data as pairs of hex digits";
    return false;
  }
  // The count has to fit the 16 bits written in front of the data.
  if (digits.size() / 2 > kMaxBytes) {
    message = "escape passthrough takes at most " + std::to_string(kMaxBytes) + " bytes";
    return false;
  }
  const size_t count = digits.size() / 2;
  JobStep step;
  step.kind = JobStep::Kind::Escape;
  step.escape = PASSTHROUGH;
  step.line = state.line;
  step.input.reserve(count + 2);
  // Low byte first: 258 bytes of data give 02 01 and then the data.
  step.input.push_back(static_cast<BYTE>(count & 0xFF));
  step.input.push_back(static_cast<BYTE>(count >> 8));
  for (size_t i = 0; i < digits.size(); i += 2)
    step.input.push_back(static_cast<BYTE>(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1])));
  // Added directly and not through AddStep, so the step takes no brush, pen or clip from the
  // state, and a waiting rop stays for the next drawing line.
  state.script.pages.back().steps.push_back(std::move(step));
  return true;
}

bool Escape(ParseState& state, std::span<const Word> words, std::string& message) {
  if (words.empty() || words[0].quoted || words[0].text != "passthrough") {
    message = words.empty() || words[0].quoted
                  ? "escape takes an escape name: escape passthrough HEX"
                  : "unknown escape '" + words[0].text + "'";
    return false;
  }
  // PassThrough adds its step to pages.back(), which needs a page to exist.
  if (state.script.pages.empty()) {
    message = "escape outside a page";
    return false;
  }
  return PassThrough(state, words.subspan(1), message);
}

// ---- drawing ----

// Page coordinates stay well inside 32 bits so sums of them never wrap.
constexpr int64_t kMaxCoordinate = 1 << 20;
// Bounds the dash and gap lengths as well as the width.
constexpr int64_t kMaxPenWidth = 10000;
// The largest picture read: its bitmap in the engine's layout.
constexpr uint64_t kMaxImageBytes = uint64_t{64} << 20;
// With both sides held to this, the size sums in ReadPnm stay far below 64 bits, so they can be
// worked out first and compared with the limits afterwards.
constexpr int64_t kMaxImageSide = 65535;

// Accepts a plain decimal word within low to high, both included. The whole word must be used up,
// so 12x fails, and from_chars takes a minus sign but no plus sign. On failure value may already
// have been written, so callers must not use it.
bool Integer(const Word& word, int64_t low, int64_t high, int64_t& value) {
  if (word.quoted || word.text.empty()) return false;
  const char* first = word.text.data();
  const char* last = first + word.text.size();
  auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc{} && end == last && value >= low && value <= high;
}

// Drawing commands call this before anything else, because AddStep writes to pages.back() without
// looking again.
bool OnPage(const ParseState& state, std::string_view command, std::string& message) {
  if (!state.script.pages.empty()) return true;
  message = std::string(command) + " outside a page";
  return false;
}

// Three words 0-255 as a colour of the engine's order, red lowest.
bool Colour(std::span<const Word> words, ULONG& colour) {
  // Reads exactly the first three words without checking that they exist, so callers test the
  // count first; words after them are ignored, which lets Pen pass its options along. For example
  // 255 128 0 gives 0x0080FF.
  int64_t r, g, b;
  if (!Integer(words[0], 0, 255, r) || !Integer(words[1], 0, 255, g) ||
      !Integer(words[2], 0, 255, b))
    return false;
  colour = static_cast<ULONG>(r | (g << 8) | (b << 16));
  return true;
}

// The raster operations of a pen or brush with the page alone, each at
// the place of its two-operand code (R2_BLACK 1 to R2_WHITE 16) less one.
constexpr int kPenRops[16] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                              0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};

// The common end of the drawing commands. It uses up a waiting rop, copies the brush, pen and clip
// details into the step and puts it on the current page. The step thus owns its state, and later
// brush, pen or clip lines do not change it. Colours and pen width are set by the callers, since
// they differ by kind.
bool AddStep(ParseState& state, JobStep step, std::string& message) {
  if (state.rop >= 0) {
    const std::string which = "the rop of line " + std::to_string(state.ropLine);
    if (step.kind == JobStep::Kind::Line || step.kind == JobStep::Kind::Path) {
      // A line or path has no source: the engine hands it a mix of the
      // two-operand code, the same one for foreground and background.
      const auto* found = std::find(std::begin(kPenRops), std::end(kPenRops), state.rop);
      // Only the sixteen codes whose result does not depend on a source are in the table, so any
      // other code cannot be expressed for a line or path.
      if (found == std::end(kPenRops)) {
        message = which +
                  " uses a source, which a line or path has not (00 05 0A 0F 50 55 5A 5F A0 A5 "
                  "AA AF F0 F5 FA FF mix the pen or brush with the page)";
        return false;
      }
      // 5A sits at index 6 of the table, so rop2 is 7 and the step gets 0x0707, the same mix in
      // both bytes.
      const int rop2 = static_cast<int>(found - std::begin(kPenRops)) + 1;
      step.rop = static_cast<ROP4>(rop2 | rop2 << 8);
    } else if (step.kind == JobStep::Kind::Rect ||
               (step.kind == JobStep::Kind::Image && !step.stretch)) {
      // A rectangle or unstretched image keeps the three-operand code itself, doubled for
      // foreground and background: 5A becomes 0x5A5A.
      step.rop = static_cast<ROP4>(state.rop | state.rop << 8);
    } else {
      // A stretched image goes through a call that takes no raster operation.
      message = which + " stands before a stretched image";
      return false;
    }
    step.ropSet = true;
    // A rop holds for one drawing line only; without this reset it would apply to the following
    // ones too.
    state.rop = -1;
  }
  step.line = state.line;
  step.brushHatch = state.brushHatch;
  step.brushPattern = state.brushPattern;
  step.penJoin = state.penJoin;
  step.penCap = state.penCap;
  step.penDash = state.penDash;
  step.clip = state.clip;
  step.clipRect = state.clipRect;
  // The records are copied only for a path clip, the one kind that needs them; clip and clipRect
  // are cheap and always copied.
  if (state.clip == DC_COMPLEX) step.clipPath = state.clipPath;
  state.script.pages.back().steps.push_back(std::move(step));
  return true;
}

// A PNM header's next number, after blanks and comments.
bool PnmNumber(std::string_view data, size_t& at, uint64_t& value) {
  // Goes round again after each comment, since more blanks or another comment may follow it.
  for (;;) {
    while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    // The comment is skipped up to its line end, which the next round then takes as a blank.
    if (at < data.size() && data[at] == '#') {
      while (at < data.size() && data[at] != '\n' && data[at] != '\r') ++at;
      continue;
    }
    break;
  }
  const size_t start = at;
  value = 0;
  // Stops after ten digits so that the value cannot overflow however long the number in the file
  // is.
  while (at < data.size() && data[at] >= '0' && data[at] <= '9' && at - start < 10)
    value = value * 10 + static_cast<uint64_t>(data[at++] - '0');
  // Needs at least one digit, and fails when an eleventh follows, so a long number is refused and
  // not cut short.
  return at > start && (at >= data.size() || !(data[at] >= '0' && data[at] <= '9'));
}

// A binary PNM picture (P4, P5 or P6, 8-bit samples) into the engine's
// bitmap layout. Every size is checked against the bytes in the file.
bool ReadPnm(std::string_view data, JobImage& image, std::string& message) {
  if (data.size() < 2 || data[0] != 'P' || (data[1] != '4' && data[1] != '5' && data[1] != '6')) {
    message = "is not a binary PNM picture (P4, P5 or P6)";
    return false;
  }
  const char kind = data[1];
  size_t at = 2;
  uint64_t width = 0, height = 0, maxval = 1;
  // P4 has no maximum value in its header, so reading one there would eat into the picture's
  // bytes; maxval stays 1.
  if (!PnmNumber(data, at, width) || !PnmNumber(data, at, height) ||
      (kind != '4' && !PnmNumber(data, at, maxval))) {
    message = "has a bad PNM header";
    return false;
  }
  if (at >= data.size() || !std::isspace(static_cast<unsigned char>(data[at]))) {
    message = "has a bad PNM header";
    return false;
  }
  // Exactly one blank separates the header from the samples. Skipping more would lose samples
  // whose bytes happen to look like blanks.
  ++at;
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
    message = "has a size outside 1-" + std::to_string(kMaxImageSide) + " pixels a side";
    return false;
  }
  if (maxval == 0 || maxval > 255) {
    message = "has samples over 8 bits (maximum value " + std::to_string(maxval) + ")";
    return false;
  }
  const uint64_t depth = kind == '4' ? 1 : kind == '5' ? 8 : 24;
  const uint64_t fileRow = kind == '4' ? (width + 7) / 8 : width * depth / 8;
  // Bitmap rows are padded to whole 32-bit words, the file's rows only to bytes. A P6 picture 10
  // pixels wide has 30 bytes a row in the file and (240 + 31) / 32 * 4 = 32 here.
  const uint64_t stride = (width * depth + 31) / 32 * 4;
  if (stride * height > kMaxImageBytes) {
    message = "is over " + std::to_string(kMaxImageBytes) + " bytes as a bitmap";
    return false;
  }
  // at is no larger than the data size after the header checks, so the subtraction cannot wrap.
  // Bytes beyond the picture are accepted and ignored.
  if (data.size() - at < fileRow * height) {
    message = "is shorter than its picture";
    return false;
  }
  image.format = kind == '4' ? BMF_1BPP : kind == '5' ? BMF_8BPP : BMF_24BPP;
  image.width = static_cast<LONG>(width);
  image.height = static_cast<LONG>(height);
  image.stride = static_cast<LONG>(stride);
  // Filled with zeros, so the padding at the end of each row has a fixed value.
  image.bits.assign(stride * height, 0);
  auto scale = [maxval](unsigned char v) {
    // Stretches samples to the full 0-255: with a maximum of 100, a sample of 50 becomes 127. A
    // sample above the stated maximum counts as the maximum, which keeps the result within a byte.
    return static_cast<BYTE>(std::min<uint64_t>(v, maxval) * 255 / maxval);
  };
  for (uint64_t y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const unsigned char*>(data.data() + at + y * fileRow);
    BYTE* out = image.bits.data() + y * stride;
    if (kind == '4') {
      // A P4 row already holds eight pixels a byte with the leftmost in the high bit, so it is
      // copied as it is.
      std::copy(in, in + fileRow, out);
    } else if (kind == '5') {
      for (uint64_t x = 0; x < width; ++x) out[x] = scale(in[x]);
    } else {
      for (uint64_t x = 0; x < width; ++x) {
        // The file has red first, the 24-bit bitmap blue first, so the outer two samples change
        // places.
        out[3 * x] = scale(in[3 * x + 2]);
        out[3 * x + 1] = scale(in[3 * x + 1]);
        out[3 * x + 2] = scale(in[3 * x]);
      }
    }
  }
  return true;
}

// A PNM picture named by the script, relative to its folder.
bool ReadPicture(const ParseState& state, const std::string& name, JobImage& image,
                 std::string& message) {
  // An absolute name replaces the folder, as path joining does; a relative one is looked up beside
  // the script.
  const std::filesystem::path path = std::filesystem::path(state.folder) / name;
  if (std::string why = CannotOpen(path.string()); !why.empty()) {
    message = why;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string data;
  char buffer[65536];
  // The last read is usually short and fails the stream, but gcount still tells how many bytes it
  // brought, so the loop handles those before it ends.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    // Checked before the append, so memory use stays bounded for a file of any length. The extra
    // 4096 bytes leave room for the header and its comments.
    if (data.size() + static_cast<size_t>(in.gcount()) > kMaxImageBytes + 4096) {
      message = path.string() + " is over " + std::to_string(kMaxImageBytes) + " bytes";
      return false;
    }
    data.append(buffer, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) {
    message = "cannot read " + path.string();
    return false;
  }
  if (!ReadPnm(data, image, message)) {
    // ReadPnm words its messages to follow a file name, which is put in front here.
    message = path.string() + " " + message;
    return false;
  }
  return true;
}

bool Image(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!OnPage(state, "image", message)) return false;
  int64_t x, y, w = 0, h = 0;
  // Five words are what marks a stretched image; even a size equal to the picture's own counts as
  // one, and then no rop may stand before it.
  const bool stretch = words.size() == 5;
  if ((words.size() != 3 && !stretch) || !Integer(words[0], -kMaxCoordinate, kMaxCoordinate, x) ||
      !Integer(words[1], -kMaxCoordinate, kMaxCoordinate, y) || words[2].text.empty() ||
      (stretch && (!Integer(words[3], 1, kMaxCoordinate, w) || !Integer(words[4], 1, kMaxCoordinate, h)))) {
    message = "image takes a position and a file, and a size for a stretched one: "
              "image X Y FILE [W H] (W and H 1-" + std::to_string(kMaxCoordinate) + ")";
    return false;
  }
  JobStep step;
  step.kind = JobStep::Kind::Image;
  if (!ReadPicture(state, words[2].text, step.image, message)) return false;
  step.stretch = stretch;
  // Without a size the picture's own is used, one picture pixel to a page pixel, which is known
  // only after the file is read.
  if (!stretch) w = step.image.width, h = step.image.height;
  // Right and bottom are one past the last pixel: image 10 20 with a 100 x 50 picture gives 10,
  // 20, 110, 70.
  step.rect = {static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + w),
               static_cast<LONG>(y + h)};
  return AddStep(state, std::move(step), message);
}

// The hatch styles by name, in the engine's order (HS_HORIZONTAL first).
constexpr std::string_view kHatches[] = {"horizontal", "vertical", "fdiagonal",
                                         "bdiagonal",  "cross",    "diagcross"};

// A hatch as an 8 x 8 bilevel picture, 1 where its lines are.
std::shared_ptr<const JobImage> HatchPicture(LONG style) {
  auto image = std::make_shared<JobImage>();
  image->format = BMF_1BPP;
  image->width = image->height = 8;
  // Eight pixels of one bit need one byte, padded to four; the other three bytes of each row stay
  // zero.
  image->stride = 4;
  image->bits.assign(32, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool h = y == 7, v = x == 7, f = x == y, b = x + y == 7;
      const bool on = style == 0   ? h
                      : style == 1 ? v
                      : style == 2 ? f
                      : style == 3 ? b
                      : style == 4 ? h || v
                                   : f || b;
      // The leftmost pixel is the high bit: fdiagonal has 0x80 in row 0 and 0x01 in row 7.
      if (on) image->bits[static_cast<size_t>(y) * 4] |= static_cast<BYTE>(0x80 >> x);
    }
  return image;
}

bool Brush(ParseState& state, std::span<const Word> words, std::string& message) {
  // A missing or quoted first word becomes an empty kind, which matches no form and ends at the
  // message below. The state changes only in a form that is wholly good.
  const std::string kind = !words.empty() && !words[0].quoted ? words[0].text : std::string();
  ULONG colour = 0;
  if (kind == "solid" && words.size() == 4 && Colour(words.subspan(1), colour)) {
    state.brush = colour;
    state.brushHatch = -1;
    state.brushPattern = nullptr;
    return true;
  }
  if (kind == "hatch" && words.size() == 5 && Colour(words.subspan(2), colour)) {
    // The index of the name is the style number itself, so the order of kHatches must stay the
    // engine's.
    for (size_t i = 0; i < std::size(kHatches); ++i)
      if (!words[1].quoted && words[1].text == kHatches[i]) {
        state.brush = colour;
        state.brushHatch = static_cast<LONG>(i);
        state.brushPattern = HatchPicture(state.brushHatch);
        return true;
      }
  }
  if (kind == "pattern" && words.size() == 2 && !words[1].text.empty()) {
    auto image = std::make_shared<JobImage>();
    if (!ReadPicture(state, words[1].text, *image, message)) return false;
    // The limit is for brushes alone, so it is checked here after the general limits of
    // ReadPicture.
    if (image->width > 256 || image->height > 256) {
      message = words[1].text + " is over 256 pixels a side for a brush";
      return false;
    }
    // The first number after the six named styles. The brush colour is left as the last solid or
    // hatch line set it.
    state.brushHatch = 6;
    state.brushPattern = std::move(image);
    return true;
  }
  message = "brush takes solid R G B, hatch STYLE R G B (STYLE horizontal, vertical, "
            "fdiagonal, bdiagonal, cross or diagcross; each part 0-255) or pattern FILE";
  return false;
}

bool Rect(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!OnPage(state, "rect", message)) return false;
  int64_t x, y, w, h;
  // The count is tested first because the words are then read by index.
  if (words.size() != 4 || !Integer(words[0], -kMaxCoordinate, kMaxCoordinate, x) ||
      !Integer(words[1], -kMaxCoordinate, kMaxCoordinate, y) ||
      !Integer(words[2], 1, kMaxCoordinate, w) || !Integer(words[3], 1, kMaxCoordinate, h)) {
    message = "rect takes a position and a size: rect X Y W H (W and H 1-" +
              std::to_string(kMaxCoordinate) + ")";
    return false;
  }
  JobStep step;
  step.kind = JobStep::Kind::Rect;
  step.rect = {static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + w),
               static_cast<LONG>(y + h)};
  // A rectangle is filled with the brush; the pen's colour and width are not passed on.
  step.colour = state.brush;
  return AddStep(state, std::move(step), message);
}

// The most dash and gap lengths a pen takes.
constexpr size_t kMaxDashes = 16;

bool Pen(ParseState& state, std::span<const Word> words, std::string& message) {
  int64_t width = 0;
  ULONG colour = 0;
  // Options left out return to these defaults and are not taken from the pen before, so each pen
  // line describes the whole pen.
  ULONG join = JOIN_ROUND, cap = ENDCAP_ROUND;
  std::vector<LONG> dash;
  bool good = words.size() >= 4 && Integer(words[0], 1, kMaxPenWidth, width) &&
              Colour(words.subspan(1), colour);
  bool joinSeen = false, capSeen = false, dashSeen = false;
  // The index moves inside the branches, since join and cap take two words and dash takes as many
  // as fit.
  for (size_t i = 4; good && i < words.size();) {
    const std::string& word = words[i].quoted ? std::string() : words[i].text;
    // Empty when the value is missing or quoted, which then fails the test for join and cap; the
    // loop stops there, so the step of two past the end does no harm.
    const std::string value = i + 1 < words.size() && !words[i + 1].quoted ? words[i + 1].text : "";
    if (word == "join" && !joinSeen) {
      joinSeen = true;
      good = value == "round" || value == "bevel" || value == "miter";
      join = value == "bevel" ? JOIN_BEVEL : value == "miter" ? JOIN_MITER : JOIN_ROUND;
      i += 2;
    } else if (word == "cap" && !capSeen) {
      capSeen = true;
      good = value == "round" || value == "square" || value == "butt";
      cap = value == "square" ? ENDCAP_SQUARE : value == "butt" ? ENDCAP_BUTT : ENDCAP_ROUND;
      i += 2;
    } else if (word == "dash" && !dashSeen) {
      dashSeen = true;
      // Takes lengths up to the first word that is not one, and leaves that word to be read as the
      // next option. In pen 3 0 0 0 dash 10 5 cap butt the dash is 10 5 and cap follows. A length
      // out of range also ends the run and then fails as an unknown option.
      for (++i; i < words.size(); ++i) {
        int64_t length;
        if (!Integer(words[i], 1, kMaxPenWidth, length)) break;
        dash.push_back(static_cast<LONG>(length));
      }
      good = !dash.empty() && dash.size() <= kMaxDashes;
    } else {
      good = false;
    }
  }
  if (!good) {
    message = "pen takes a width of 1-" + std::to_string(kMaxPenWidth) +
              " pixels and a colour, each part 0-255, then optionally join round|bevel|miter, "
              "cap round|square|butt and dash with 1-" + std::to_string(kMaxDashes) +
              " lengths of 1-" + std::to_string(kMaxPenWidth) + ": pen WIDTH R G B [join J] "
              "[cap C] [dash L ...]";
    return false;
  }
  // Reached only when the whole line is good, so a refused pen line leaves the old pen untouched.
  state.pen = colour;
  state.penWidth = static_cast<LONG>(width);
  state.penJoin = join;
  state.penCap = cap;
  state.penDash = std::move(dash);
  return true;
}

bool Line(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!OnPage(state, "line", message)) return false;
  int64_t v[4];
  bool good = words.size() == 4;
  for (size_t i = 0; good && i < 4; ++i)
    good = Integer(words[i], -kMaxCoordinate, kMaxCoordinate, v[i]);
  if (!good) {
    message = "line takes its two ends: line X1 Y1 X2 Y2";
    return false;
  }
  JobStep step;
  step.kind = JobStep::Kind::Line;
  // Holds the two ends as given, not a box: left and top are the first point, right and bottom the
  // second, and either may be the larger.
  step.rect = {static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[2]),
               static_cast<LONG>(v[3])};
  step.colour = state.pen;
  step.penWidth = state.penWidth;
  return AddStep(state, std::move(step), message);
}

// ---- path blocks ----

bool PathBlock(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!OnPage(state, "path", message)) return false;
  if (!words.empty()) {
    message = "path takes nothing; its lines follow until end";
    return false;
  }
  // Lines are counted from 1, so a value other than 0 both marks the block as open and names its
  // line in messages. The path ended before it stays in lastPath until this block ends.
  state.pathLine = state.line;
  state.path.clear();
  state.clipBlock = false;
  return true;
}

bool Clip(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!OnPage(state, "clip", message)) return false;
  // As in Brush, a missing or quoted word becomes an empty kind that no form matches.
  const std::string kind = !words.empty() && !words[0].quoted ? words[0].text : std::string();
  if (kind == "none" && words.size() == 1) {
    state.clip = DC_TRIVIAL;
    state.clipPath.clear();
    return true;
  }
  if (kind == "path" && words.size() == 1) {
    // Only opens a block, as PathBlock does; the clip in force changes when End sees clipBlock.
    state.pathLine = state.line;
    state.path.clear();
    state.clipBlock = true;
    return true;
  }
  int64_t x, y, w, h;
  if (kind == "rect" && words.size() == 5 &&
      Integer(words[1], -kMaxCoordinate, kMaxCoordinate, x) &&
      Integer(words[2], -kMaxCoordinate, kMaxCoordinate, y) &&
      Integer(words[3], 1, kMaxCoordinate, w) && Integer(words[4], 1, kMaxCoordinate, h)) {
    // Each clip line replaces the one before; the two are not intersected.
    state.clip = DC_RECT;
    state.clipRect = {static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + w),
                      static_cast<LONG>(y + h)};
    state.clipPath.clear();
    return true;
  }
  message = "clip takes rect X Y W H (W and H 1-" + std::to_string(kMaxCoordinate) +
            "), path (a block to its end) or none";
  return false;
}

// Refuses the block commands when no block is open. The opposite case, other commands within a
// block, is stopped by ParseJobScript through the table's inPath.
bool InPath(const ParseState& state, std::string_view command, std::string& message) {
  if (state.pathLine != 0) return true;
  message = std::string(command) + " outside a path block";
  return false;
}

// Points in page pixels as 28.4; false for a bad word.
bool PathPoints(std::span<const Word> words, size_t count, std::vector<POINTFIX>& points) {
  if (words.size() != 2 * count) return false;
  for (size_t i = 0; i < count; ++i) {
    int64_t x, y;
    if (!Integer(words[2 * i], -kMaxCoordinate, kMaxCoordinate, x) ||
        !Integer(words[2 * i + 1], -kMaxCoordinate, kMaxCoordinate, y))
      return false;
    // 28.4 numbers carry four fraction bits, so pixel 100 is 1600. The largest coordinate, 1 <<
    // 20, becomes 1 << 24 and fits.
    points.push_back({static_cast<FIX>(x * 16), static_cast<FIX>(y * 16)});
  }
  return true;
}

// Marks the last record as the end of its figure. Doing so twice changes nothing, so it may follow
// Close, and with no records it does nothing.
void EndSubpath(std::vector<JobStep::Record>& path) {
  if (!path.empty()) path.back().flags |= PD_ENDSUBPATH;
}

// The open figure's record for more segments of one kind: the last
// record when it takes them, else a new one.
bool Segments(ParseState& state, std::string_view command, bool beziers, std::string& message,
              std::vector<POINTFIX>&& points) {
  // A move, two lineto lines and a bezier give two records: the first with three points, then one
  // with PD_BEZIERS and three points. A bezier straight after the move joins the move's record
  // instead, which then has four.
  std::vector<JobStep::Record>& path = state.path;
  if (path.empty() || (path.back().flags & PD_ENDSUBPATH) != 0) {
    message = std::string(command) + " needs a move first (a closed figure takes a new move)";
    return false;
  }
  // Valid only until the push_back below, which may move the records; the points are therefore
  // added through path.back() and not through this reference.
  JobStep::Record& last = path.back();
  const bool lastBeziers = (last.flags & PD_BEZIERS) != 0;
  // A figure's first record holds its start point; with nothing after it
  // yet it takes either kind.
  if ((last.flags & PD_BEGINSUBPATH) != 0 && last.points.size() == 1) {
    if (beziers) last.flags |= PD_BEZIERS;
  } else if (lastBeziers != beziers) {
    path.push_back({beziers ? PD_BEZIERS : 0u, {}});
  }
  std::vector<POINTFIX>& to = path.back().points;
  to.insert(to.end(), points.begin(), points.end());
  return true;
}

bool Move(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!InPath(state, "move", message)) return false;
  std::vector<POINTFIX> points;
  if (!PathPoints(words, 1, points)) {
    message = "move takes a point: move X Y";
    return false;
  }
  // A new move ends the figure before it without closing it; only a close line adds the joining
  // segment.
  EndSubpath(state.path);
  state.path.push_back({PD_BEGINSUBPATH, std::move(points)});
  return true;
}

bool LineTo(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!InPath(state, "lineto", message)) return false;
  std::vector<POINTFIX> points;
  if (!PathPoints(words, 1, points)) {
    message = "lineto takes a point: lineto X Y";
    return false;
  }
  return Segments(state, "lineto", false, message, std::move(points));
}

bool Bezier(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!InPath(state, "bezier", message)) return false;
  std::vector<POINTFIX> points;
  if (!PathPoints(words, 3, points)) {
    message = "bezier takes two control points and an end: bezier X1 Y1 X2 Y2 X3 Y3";
    return false;
  }
  return Segments(state, "bezier", true, message, std::move(points));
}

bool Close(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!InPath(state, "close", message)) return false;
  if (!words.empty()) {
    message = "close takes nothing";
    return false;
  }
  if (state.path.empty() || (state.path.back().flags & PD_ENDSUBPATH) != 0) {
    message = "close needs an open figure";
    return false;
  }
  // The end flag makes Segments refuse further points until a new move starts another figure.
  state.path.back().flags |= PD_CLOSEFIGURE | PD_ENDSUBPATH;
  return true;
}

bool End(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!InPath(state, "end", message)) return false;
  if (!words.empty()) {
    message = "end takes nothing";
    return false;
  }
  if (state.path.empty()) {
    message = "the path block has no move";
    return false;
  }
  // The last figure need not have been closed, but its last record must carry the end flag.
  EndSubpath(state.path);
  if (state.clipBlock) {
    state.clip = DC_COMPLEX;
    // Takes effect for the drawing lines after the block. lastPath is not touched, so a path ended
    // earlier on the page can be painted under this clip.
    state.clipPath = std::move(state.path);
  } else {
    state.lastPath = std::move(state.path);
    state.lastPathPage = state.script.pages.size();
  }
  // Cleared because a moved-from vector has no promised content; the next block must start empty.
  state.path.clear();
  state.pathLine = 0;
  state.clipBlock = false;
  return true;
}

// Shared by fill, stroke and strokefill, which differ in the paint value, the name in messages and
// whether a fill mode is allowed.
bool PaintPath(ParseState& state, std::span<const Word> words, JobStep::Paint paint,
               std::string_view command, std::string& message) {
  if (!OnPage(state, command, message)) return false;
  if (state.lastPath.empty() || state.lastPathPage != state.script.pages.size()) {
    message = std::string(command) + " needs a path block before it on the page";
    return false;
  }
  FLONG mode = FP_ALTERNATEMODE;
  bool good = words.empty();
  // A stroke has no inside to choose, so a fill mode after it is refused; for the others the
  // default is alternate.
  if (paint != JobStep::Paint::Stroke && words.size() == 1 && !words[0].quoted) {
    good = words[0].text == "winding" || words[0].text == "alternate";
    mode = words[0].text == "winding" ? FP_WINDINGMODE : FP_ALTERNATEMODE;
  }
  if (!good) {
    message = paint == JobStep::Paint::Stroke
                  ? std::string("stroke takes nothing")
                  : std::string(command) + " takes at most a fill mode: " + std::string(command) +
                        " [winding|alternate]";
    return false;
  }
  JobStep step;
  step.kind = JobStep::Kind::Path;
  // Copied and not moved, so the same path can be painted again, for example with fill and then
  // stroke.
  step.path = state.lastPath;
  step.paint = paint;
  step.fillMode = mode;
  // Pen and brush colours are both passed whatever the paint is; paint tells which of them apply.
  step.colour = state.pen;
  step.penWidth = state.penWidth;
  step.fillColour = state.brush;
  return AddStep(state, std::move(step), message);
}

bool Fill(ParseState& state, std::span<const Word> words, std::string& message) {
  return PaintPath(state, words, JobStep::Paint::Fill, "fill", message);
}
bool Stroke(ParseState& state, std::span<const Word> words, std::string& message) {
  return PaintPath(state, words, JobStep::Paint::Stroke, "stroke", message);
}
bool StrokeFill(ParseState& state, std::span<const Word> words, std::string& message) {
  return PaintPath(state, words, JobStep::Paint::StrokeFill, "strokefill", message);
}

bool Rop(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!OnPage(state, "rop", message)) return false;
  int value = -1;
  // Exactly two digits are needed, so F and 0x5A are refused. 5A gives 5 * 16 + 10 = 90.
  if (words.size() == 1 && !words[0].quoted && words[0].text.size() == 2 &&
      HexDigit(words[0].text[0]) >= 0 && HexDigit(words[0].text[1]) >= 0)
    value = HexDigit(words[0].text[0]) * 16 + HexDigit(words[0].text[1]);
  if (value < 0) {
    message = "rop takes a raster operation as two hex digits: rop HEX (00-FF)";
    return false;
  }
  // Only noted here; AddStep checks it against the kind of the next drawing line, which decides
  // whether the code can be used.
  state.rop = value;
  state.ropLine = state.line;
  return true;
}

// ---- text ----

// A size in points with at most two decimals, in hundredths.
bool Points(const Word& word, LONG& hundredths) {
  if (word.quoted || word.text.empty() || word.text.size() > 12) return false;
  const std::string& t = word.text;
  const size_t dot = t.find('.');
  // With no dot the position is npos and substr takes the whole word.
  const std::string whole = t.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? std::string() : t.substr(dot + 1);
  // A dot needs a digit on both sides, so .5 and 10. are refused. The digit and length checks also
  // keep stoll below from throwing.
  if (whole.empty() || fraction.size() > 2 || (dot != std::string::npos && fraction.empty()) ||
      whole.find_first_not_of("0123456789") != std::string::npos ||
      fraction.find_first_not_of("0123456789") != std::string::npos || whole.size() > 5)
    return false;
  int64_t value = std::stoll(whole) * 100;
  // One decimal counts tenths, two count hundredths: 10.5 gives 1000 + 50 = 1050 and 10.05 gives
  // 1000 + 5 = 1005.
  if (!fraction.empty()) value += std::stoll(fraction) * (fraction.size() == 1 ? 10 : 1);
  if (value <= 0 || value > int64_t{kMaxFontPoints} * 100) return false;
  hundredths = static_cast<LONG>(value);
  return true;
}

bool Font(ParseState& state, std::span<const Word> words, std::string& message) {
  // A new object for each font line, so bold, italic and angle do not carry over, and earlier text
  // steps keep the font they were given.
  auto font = std::make_shared<JobFont>();
  bool good = words.size() >= 2 && !words[0].text.empty() &&
              Points(words[1], font->hundredthsOfPoint);
  bool boldSeen = false, italicSeen = false, angleSeen = false;
  for (size_t i = 2; good && i < words.size(); ++i) {
    const std::string& word = words[i].quoted ? std::string() : words[i].text;
    if (word == "bold" && !boldSeen) {
      // Sets the style and notes that the word was seen, so a repeated bold falls through to the
      // failure below.
      boldSeen = font->bold = true;
    } else if (word == "italic" && !italicSeen) {
      italicSeen = font->italic = true;
    } else if (word == "angle" && !angleSeen && i + 1 < words.size()) {
      angleSeen = true;
      int64_t degrees = 0;
      good = Integer(words[++i], -359, 359, degrees);
      // Brought into 0-359 degrees and given in tenths: -90 becomes 270 and then 2700.
      font->angle = static_cast<LONG>((degrees + 360) % 360 * 10);
    } else {
      good = false;
    }
  }
  if (good) {
    for (unsigned char c : words[0].text) good = good && c >= 0x20 && c != 0x7F;
    // The family is known not to be empty here, so an empty conversion means it is not UTF-8.
    good = good && words[0].text.size() < 64 && !Wide(words[0].text).empty();
  }
  if (!good) {
    message = "font takes a family (quoted when it has blanks, under 64 bytes) and a size of "
              "0.01-" + std::to_string(kMaxFontPoints) + " points, then optionally bold, italic "
              "and angle DEG (-359 to 359): font FAMILY SIZE [bold] [italic] [angle DEG]";
    return false;
  }
  font->family = words[0].text;
  font->line = state.line;
  state.font = std::move(font);
  return true;
}

bool Text(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!OnPage(state, "text", message)) return false;
  int64_t x, y;
  // The text must be quoted even when it is a single word, unlike the file name of an image.
  if (words.size() != 3 || !Integer(words[0], -kMaxCoordinate, kMaxCoordinate, x) ||
      !Integer(words[1], -kMaxCoordinate, kMaxCoordinate, y) || !words[2].quoted) {
    message = "text takes its baseline origin and quoted text: text X Y \"STRING\"";
    return false;
  }
  if (state.font == nullptr) {
    message = "text needs a font line before it";
    return false;
  }
  for (unsigned char c : words[2].text)
    if (c < 0x20 || c == 0x7F) {
      message = "a control character in the text";
      return false;
    }
  JobStep step;
  step.kind = JobStep::Kind::Text;
  step.text = Wide(words[2].text);
  // The two differ only when bytes were there and the conversion gave nothing, so empty text
  // passes on to the length message below.
  if (step.text.empty() != words[2].text.empty()) {
    message = "the text is not UTF-8";
    return false;
  }
  if (step.text.empty() || step.text.size() > kMaxTextChars) {
    message = "the text has 1-" + std::to_string(kMaxTextChars) + " characters";
    return false;
  }
  // Only the origin is known here, so the rectangle has no width or height; the extent depends on
  // the font.
  step.rect = {static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x),
               static_cast<LONG>(y)};
  // Text takes the brush colour, not the pen's.
  step.colour = state.brush;
  step.font = state.font;
  return AddStep(state, std::move(step), message);
}

// One entry of the command table. The words given to parse leave out the command name, and a false
// result must come with a message.
struct Command {
  std::string_view name;
  CommandFn parse;
  // Only commands with this set are allowed while a block is open, so path and clip blocks cannot
  // be nested and a page cannot end within one.
  bool inPath = false;  // stands inside a path block
};

// Text commands join this table.
constexpr Command kCommands[] = {
    {"document", Document}, {"set", Set},   {"page", Page}, {"escape", Escape},
    {"image", Image},       {"brush", Brush}, {"rect", Rect}, {"pen", Pen},
    {"line", Line},         {"path", PathBlock},
    {"move", Move, true},   {"lineto", LineTo, true}, {"bezier", Bezier, true},
    {"close", Close, true}, {"end", End, true},
    {"fill", Fill},         {"stroke", Stroke},       {"strokefill", StrokeFill},
    {"clip", Clip},         {"rop", Rop},
    {"font", Font},         {"text", Text},
};

}  // namespace

// Reads the text line by line into a fresh script and stops at the first error, with line and
// message telling where and why. On false the script may be partly filled and should not be used.
bool ParseJobScript(std::string_view text, JobScript& script, int& line, std::string& message,
                    const std::string& folder) {
  script = JobScript{};
  ParseState state{script, 0, folder};
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its line break.
    if (end == std::string_view::npos) end = text.size();
    std::string_view content = text.substr(start, end - start);
    start = end + 1;
    // Counted before the line is looked at, so blank and comment lines count too and the numbers
    // match those of an editor.
    line = ++state.line;
    // Lets scripts with CR LF line ends read the same; any other CR stays part of the line.
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    if (content.find('\0') != std::string_view::npos) {
      message = "a NUL byte in the line";
      return false;
    }
    std::vector<Word> words;
    if (!SplitWords(content, words, message)) return false;
    if (words.empty()) continue;
    const Command* command = nullptr;
    // A quoted first word is never taken as a command, even when its text matches one.
    if (!words[0].quoted)
      for (const Command& c : kCommands)
        if (c.name == words[0].text) command = &c;
    if (command == nullptr) {
      message = "unknown command '" + words[0].text + "'";
      return false;
    }
    if (state.pathLine != 0 && !command->inPath) {
      message = words[0].text + " inside the path block of line " + std::to_string(state.pathLine);
      return false;
    }
    if (!command->parse(state, std::span<const Word>(words).subspan(1), message)) return false;
  }
  if (state.pathLine != 0) {
    // The fault is noticed at the end of the text but reported at the line that opened the block.
    line = state.pathLine;
    message = "the path block has no end";
    return false;
  }
  if (!NoPendingRop(state, message)) return false;
  return true;
}

// Loads the whole file before parsing, and puts the path and line number in front of a parse
// message, in the form path:12: message.
bool ReadJobScript(const std::string& path, JobScript& script, std::string& error) {
  if (std::string why = CannotOpen(path); !why.empty()) {
    error = why;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    // Checked before the append, so a file over the limit is given up early and not read in full.
    if (text.size() + static_cast<size_t>(in.gcount()) > kMaxJobScriptBytes) {
      error = path + ": a job script is at most " + std::to_string(kMaxJobScriptBytes) + " bytes";
      return false;
    }
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  int line = 0;
  std::string message;
  // Pictures named in the script are looked up from this folder, not from the current directory,
  // so a script can be run from anywhere.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (ParseJobScript(text, script, line, message, folder)) return true;
  error = path + ":" + std::to_string(line) + ": " + message;
  return false;
}

}  // namespace drvhost
