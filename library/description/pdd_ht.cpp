// Threshold matrices of CustomDriverDither: a height, a width and height x
// width cells that may run over any number of the lines after the keyword.
#include <cstdint>
#include <limits>

#include "library/system/memblock.h"
#include "library/description/pdd_state.h"

namespace {

constexpr const char* kSource = "pdd_ht";
constexpr int kMaxHexDigits = 8;

// A matrix number: hexadecimal after 0x or 0X, else the leading decimal digits
// (0 when there are none), clamped to 32 bits. False for rejected hex.
bool ParseMatrixNumber(const char* token, int64_t* value) {
  if (token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    bool error = false;
    *value = ParseHexNumber(token + 2, &error);
    return !error;
  }
  const char* p = token;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    number = number * 10 + (*p - '0');
    if (number > std::numeric_limits<int32_t>::max()) number = std::numeric_limits<int32_t>::max();
  }
  *value = negative ? -number : number;
  return true;
}

void FreeMatrix(PddMatrixRecord* record) {
  if (record == nullptr) return;
  FreeLockedBlock(record->cells);
  FreeLockedBlock(record);
}

// Where the next word of the matrix comes from: the keyword line first, then
// the lines after it, read through the parse's own read-ahead.
struct MatrixReader {
  PddParseState* state;
  char* cursor;
  LockedBlock lineBuffer;

  // The next word, 0 with *code set when none can be had.
  char* Next(int* code) {
    for (;;) {
      if (char* word = PddNextWord(&cursor)) return word;
      if (!lineBuffer) {
        lineBuffer.reset(AllocLockedBlock(kPddLineBuffer));
        if (!lineBuffer) {
          *code = kPddErrorMemory;
          return nullptr;
        }
      }
      char* line = lineBuffer.as<char>();
      const int length =
          ReadDescriptionLine(&state->readAhead, line, kPddLineBuffer, state->file);
      if (length == 0) {
        *code = kPddErrorHalftone;
        return nullptr;
      }
      if (state->lineNumber < std::numeric_limits<int32_t>::max()) ++state->lineNumber;
      // A line too long for the buffer was skipped whole; its cells are lost.
      if (length < 0) {
        *code = kPddErrorLine;
        return nullptr;
      }
      // A keyword line ends the matrix early; it is not handled as a keyword.
      if (line[0] == '*') {
        *code = kPddErrorHalftone;
        return nullptr;
      }
      line[kPddLineBuffer - 1] = '\0';
      cursor = line;
    }
  }
};

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t ParseHexNumber(const char* digits, bool* error) {
  bool failed = digits == nullptr || *digits == '\0';
  uint32_t value = 0;
  int count = 0;
  for (const char* p = digits; !failed && *p != '\0'; ++p) {
    const int digit = HexDigitValue(*p);
    if (digit < 0 || ++count > kMaxHexDigits) {
      failed = true;
    } else {
      value = (value << 4) | static_cast<uint32_t>(digit);
    }
  }
  if (error != nullptr) *error = failed;
  return failed ? 0 : value;
}

int HandleCustomDriverDither(PddParseState* state) {
  char* name = PddNextToken(state, kPddColon);
  if (name != nullptr && (*name == '\0' || *name == '\r' || *name == '\n')) name = nullptr;
  if (name == nullptr) return PDD_ERROR(state, kPddErrorLine, kSource);
  PddOptionEntry* entry = AddOption(name, &state->driverDithers);
  if (entry == nullptr) return PDD_ERROR(state, kPddErrorLine, kSource);

  MatrixReader reader{state, PddRestOfLine(state), LockedBlock()};
  state->tokenCursor = nullptr;  // the matrix reads the rest of the line itself
  int32_t size[2] = {};           // height, then width
  for (int32_t& side : size) {
    int code = kPddOk;
    char* word = reader.Next(&code);
    if (word == nullptr) return PDD_ERROR(state, code, kSource);
    int64_t value = 0;
    if (!ParseMatrixNumber(word, &value)) return PDD_ERROR(state, kPddErrorHalftone, kSource);
    if (value <= 0 || value > kPddMaxMatrixSide) return PDD_ERROR(state, kPddErrorLine, kSource);
    side = static_cast<int32_t>(value);
  }
  const int32_t height = size[0];
  const int32_t width = size[1];

  LockedBlock recordBlock(sizeof(PddMatrixRecord));
  LockedBlock cellBlock(static_cast<size_t>(width) * static_cast<size_t>(height));
  if (!recordBlock || !cellBlock) return PDD_ERROR(state, kPddErrorMemory, kSource);
  auto* record = recordBlock.as<PddMatrixRecord>();
  record->width = width;
  record->height = height;
  record->cells = static_cast<uint8_t*>(cellBlock.release());
  FreeMatrix(static_cast<PddMatrixRecord*>(entry->attached));
  entry->attached = recordBlock.release();

  const int64_t cellCount = int64_t{width} * height;
  for (int64_t i = 0; i < cellCount; ++i) {
    int code = kPddOk;
    char* word = reader.Next(&code);
    if (word == nullptr) return PDD_ERROR(state, code, kSource);
    int64_t value = 0;
    // A rejected cell keeps its 0 and still takes its place.
    if (!ParseMatrixNumber(word, &value)) return PDD_ERROR(state, kPddErrorHalftone, kSource);
    record->cells[i] = static_cast<uint8_t>(value & 0xFF);
  }
  return kPddOk;
}
