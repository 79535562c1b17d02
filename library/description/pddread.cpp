// The description file reader: opens a file, checks its header, delivers it
// line by line through the parse's read-ahead, hands keyword lines to their
// handlers, follows Include: files and reports errors through the hook.
#include <cstdio>
#include <cstring>

#include "library/system/memblock.h"
#include "library/description/pdd_state.h"

namespace {

constexpr const char* kSource = "pddread";
constexpr const char* kIncludeDelimiters = "\r\n\"\t ";

bool IsLineEnd(int byte) { return byte == '\r' || byte == '\n'; }

// Keeps a parse state locked for one call.
class StateLock {
 public:
  explicit StateLock(HGLOBAL handle)
      : handle_(handle), state_(handle != nullptr ? static_cast<PddParseState*>(GlobalLock(handle))
                                                  : nullptr) {}
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  ~StateLock() {
    if (state_ != nullptr) GlobalUnlock(handle_);
  }
  PddParseState* get() const { return state_; }

 private:
  HGLOBAL handle_;
  PddParseState* state_;
};

// The next byte of the file, or -1 at its end or at a zero byte. A zero byte
// is left unread, so every later call ends there as well.
int NextByte(PddReadAhead* readAhead) {
  if (readAhead->cursor + 1 >= readAhead->end) {
    if (readAhead->file == nullptr) return -1;
    DWORD got = 0;
    const BOOL ok =
        ReadFile(readAhead->file, readAhead->buffer, sizeof(readAhead->buffer), &got, nullptr);
    readAhead->cursor = -1;
    readAhead->end = 0;
    if (!ok || got == 0) return -1;
    readAhead->end = static_cast<int32_t>(got < sizeof(readAhead->buffer) ? got
                                                                           : sizeof(readAhead->buffer));
  }
  const uint8_t byte = readAhead->buffer[++readAhead->cursor];
  if (byte == 0) {
    --readAhead->cursor;
    return -1;
  }
  return byte;
}

// Hands the read-ahead to another file. The file it leaves is moved back to
// the line end that ended its last delivered line, which a later read
// skips as a line end with no known predecessor, so the next line it
// delivers is the one after.
void SwitchFile(PddReadAhead* readAhead, HANDLE file) {
  if (readAhead->file != nullptr) {
    int64_t back = static_cast<int64_t>(readAhead->end) - (readAhead->cursor + 1);
    if (readAhead->pendingLineEnd != 0 && readAhead->cursor >= 0) ++back;
    if (back > 0) SetFilePointer(readAhead->file, static_cast<LONG>(-back), nullptr, FILE_CURRENT);
  }
  ResetReadAhead(readAhead);
  readAhead->file = file;
}

// The message of a code with the file name and line filled in; the answer
// is the length the whole message needs, as snprintf counts it.
int FormatMessageText(char* out, size_t capacity, int code, const char* name, int line) {
  switch (code) {
    case kPddErrorHeader:
      return std::snprintf(out, capacity, "Invalid PDD File (%s at line %d).\n", name, line);
    case kPddErrorMemory:
      return std::snprintf(out, capacity, "Memory Allocation Error (%s at line %d).\n", name, line);
    case kPddErrorOpen:
      return std::snprintf(out, capacity, "Unable to open PDD File.\n");
    case kPddErrorHalftone:
      return std::snprintf(out, capacity, "Error parsing halftone in %s at line %d\n", name, line);
    default:
      return std::snprintf(out, capacity, "Error in %s at line %d\n", name, line);
  }
}

// Hands one line to its keyword's handler; other lines are skipped.
void HandleLine(PddParseState* state, char* line) {
  if (line[0] != '*' || line[1] == '%' || IsLineEnd(line[1])) return;
  state->line = line;
  state->tokenCursor = line + 1;
  const char* keyword = PddNextToken(state, kPddWhiteSpace);
  const PddKeyword* row = FindKeyword(keyword);
  if (row != nullptr && row->handler != nullptr) {
    row->handler(state);
  } else if (row == nullptr && keyword != nullptr && state->unknownKeywordHook != nullptr) {
    state->unknownKeywordHook(keyword, state->fileName, state->lineNumber,
                              state->unknownKeywordContext);
  }
  state->line = nullptr;
  state->tokenCursor = nullptr;
}

bool IsAbsolutePath(const char* path, size_t length) {
  if (length > 0 && (path[0] == '/' || path[0] == '\\')) return true;
  const bool letter = length > 1 && ((path[0] >= 'A' && path[0] <= 'Z') ||
                                     (path[0] >= 'a' && path[0] <= 'z'));
  return letter && path[1] == ':';
}

// Builds the UTF-16 path of an included file: a relative path is taken from
// the folder of the including file. False when it does not fit.
bool BuildIncludePath(const WCHAR* including, const char* path, size_t length,
                      WCHAR (&out)[kPddIncludePathChars]) {
  size_t folder = 0;
  if (including != nullptr && !IsAbsolutePath(path, length)) {
    for (size_t i = 0; including[i] != 0; ++i) {
      if (including[i] == u'/' || including[i] == u'\\') folder = i + 1;
    }
  }
  // The ANSI page gives one UTF-16 unit per byte.
  if (folder + length + 1 > static_cast<size_t>(kPddIncludePathChars)) return false;
  if (folder > 0) std::memcpy(out, including, folder * sizeof(WCHAR));
  const int room = kPddIncludePathChars - 1 - static_cast<int>(folder);
  const int wide = MultiByteToWideChar(CP_ACP, 0, path, static_cast<int>(length), out + folder, room);
  if (wide <= 0) return false;
  out[folder + static_cast<size_t>(wide)] = 0;
  return true;
}

}  // namespace

void ResetReadAhead(PddReadAhead* readAhead) {
  if (readAhead == nullptr) return;
  readAhead->cursor = -1;
  readAhead->end = 0;
  readAhead->pendingLineEnd = 0;
  readAhead->file = nullptr;
}

// Delivers the next line with CR LF and a terminator after it (a last line
// without a line end comes without them). 0 when no line is left; -1 for a
// line that does not fit the buffer, whose bytes are skipped up to its line
// end and not delivered.
int ReadDescriptionLine(PddReadAhead* readAhead, char* buffer, int capacity, HANDLE file) {
  if (readAhead == nullptr || buffer == nullptr || capacity < 3) return 0;
  buffer[0] = '\0';
  if (file != nullptr && file != readAhead->file) SwitchFile(readAhead, file);

  int byte = NextByte(readAhead);
  if (byte >= 0 && IsLineEnd(byte)) {
    if (byte == readAhead->pendingLineEnd) {
      // A second line end of the same kind: it ends an empty line.
      readAhead->pendingLineEnd = 0;
    } else {
      // The second byte of a CR LF or LF CR pair, or a line end whose
      // predecessor is unknown (start of the file, a file resumed after an
      // include). In the latter case a whole pair is skipped, so a CR LF
      // file reads the same there as anywhere else.
      const bool unknown = readAhead->pendingLineEnd == 0;
      const int first = byte;
      byte = NextByte(readAhead);
      if (unknown && byte >= 0 && IsLineEnd(byte) && byte != first) byte = NextByte(readAhead);
    }
  }
  if (byte < 0) {
    readAhead->pendingLineEnd = 0;
    return 0;
  }

  const int limit = capacity - 3;  // room for CR, LF and the terminator
  int count = 0;
  bool overlong = false;
  while (byte >= 0 && !IsLineEnd(byte)) {
    if (count < limit) {
      buffer[count++] = static_cast<char>(byte);
    } else {
      overlong = true;
    }
    byte = NextByte(readAhead);
  }
  readAhead->pendingLineEnd = byte >= 0 ? static_cast<uint8_t>(byte) : 0;
  if (overlong) {
    buffer[0] = '\0';
    return -1;
  }
  if (byte < 0) {
    buffer[count] = '\0';
    return count;
  }
  buffer[count] = '\r';
  buffer[count + 1] = '\n';
  buffer[count + 2] = '\0';
  return count + 2;
}

bool IsDescriptionHeader(const char* line) {
  if (line == nullptr) return false;
  return std::strncmp(line, "*PDD-KVN:", 9) == 0 || std::strncmp(line, "*PDD-Corvinal:", 14) == 0;
}

int ReportParseError(PddParseState* state, int code, const char* sourceFile, int sourceLine) {
  if (state == nullptr || state->errorHook == nullptr || state->fileName == nullptr) return code;

  char emptyName[1] = {};
  LockedBlock nameBlock;
  const char* name = emptyName;
  const int nameBytes =
      WideCharToMultiByte(CP_ACP, 0, state->fileName, -1, nullptr, 0, nullptr, nullptr);
  if (nameBytes > 0) {
    nameBlock.reset(AllocLockedBlock(static_cast<size_t>(nameBytes)));
    if (nameBlock && WideCharToMultiByte(CP_ACP, 0, state->fileName, -1, nameBlock.as<char>(),
                                         nameBytes, nullptr, nullptr) > 0) {
      name = nameBlock.as<char>();
    }
  }

  // The message is sized to what it needs, so a long file name never cuts it.
  char shortMessage[256];
  LockedBlock messageBlock;
  char* message = shortMessage;
  const int needed = FormatMessageText(nullptr, 0, code, name, state->lineNumber);
  if (needed >= static_cast<int>(sizeof(shortMessage))) {
    messageBlock.reset(AllocLockedBlock(static_cast<size_t>(needed) + 1));
    if (messageBlock) message = messageBlock.as<char>();
  }
  const size_t capacity = message == shortMessage ? sizeof(shortMessage)
                                                  : static_cast<size_t>(needed) + 1;
  FormatMessageText(message, capacity, code, name, state->lineNumber);

  state->errorHook(message, code, state->fileName, state->lineNumber, sourceFile, sourceLine,
                   state->errorHookContext);
  return code;
}

int ParseDescriptionFile(HGLOBAL handle, const WCHAR* path) {
  StateLock lock(handle);
  PddParseState* state = lock.get();
  if (state == nullptr) return ReportParseError(nullptr, kPddErrorMemory, kSource, __LINE__);

  // The outermost file is named first, so even a failed line buffer is
  // reported against it. An included file takes over the name only once it
  // is open: until then a failure belongs to the Include: line that named it.
  const bool included = state->includeDepth > 0;
  if (!included) {
    state->fileName = path;
    state->lineNumber = 0;
  }
  LockedBlock lineBlock(static_cast<size_t>(kPddLineBuffer));
  if (!lineBlock) return PDD_ERROR(state, kPddErrorMemory, kSource);
  char* line = lineBlock.as<char>();

  HANDLE file = path != nullptr ? CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE || file == nullptr) {
    return PDD_ERROR(state, kPddErrorOpen, kSource);
  }
  if (included) {
    state->fileName = path;
    state->lineNumber = 0;
  }
  // The outermost file starts from an empty read-ahead; an include's was
  // set aside by HandleInclude.
  if (state->includeDepth == 0) ResetReadAhead(&state->readAhead);
  state->file = file;
  ApplyParseDefaults(state);

  auto finish = [&] {
    ResetReadAhead(&state->readAhead);
    CloseHandle(file);
    state->file = nullptr;
    state->line = nullptr;
    state->tokenCursor = nullptr;
  };

  const int first = ReadDescriptionLine(&state->readAhead, line, kPddLineBuffer, file);
  if (first != 0) state->lineNumber = 1;
  if (first <= 0 || !IsDescriptionHeader(line)) {
    finish();
    return PDD_ERROR(state, kPddErrorHeader, kSource);
  }

  for (;;) {
    const int length = ReadDescriptionLine(&state->readAhead, line, kPddLineBuffer, state->file);
    if (length == 0) break;
    if (state->lineNumber < INT32_MAX) ++state->lineNumber;
    if (length < 0) {
      PDD_ERROR(state, kPddErrorLine, kSource);
      continue;
    }
    HandleLine(state, line);
  }
  finish();

  if (state->includeDepth == 0) {
    NormalizeImageableAreas(state);
    CompletePagePixels(state);
  }
  return kPddOk;
}

// Include: <path> or Include: "<path>". Parses the file into the same state
// and resumes the including file at the line after.
int HandleInclude(PddParseState* state) {
  char* text = PddRestOfLine(state);
  state->tokenCursor = nullptr;
  while (text != nullptr && *text == '"') ++text;
  if (text == nullptr || *text == '\0') return PDD_ERROR(state, kPddErrorLine, kSource);
  text[std::strcspn(text, "\"")] = '\0';
  char* path = text + std::strspn(text, kIncludeDelimiters);
  if (*path == '\0') return PDD_ERROR(state, kPddErrorLine, kSource);
  const size_t length = std::strcspn(path, kIncludeDelimiters);

  // Depth alone does not bound the work: a file that includes itself on every
  // line would be read lines^depth times. Every parse reads at most
  // kPddMaxIncludeFiles included files.
  if (state->includeDepth >= kPddMaxIncludeDepth || state->includeCount >= kPddMaxIncludeFiles) {
    return PDD_ERROR(state, kPddErrorLine, kSource);
  }
  ++state->includeCount;
  WCHAR widePath[kPddIncludePathChars];
  if (!BuildIncludePath(state->fileName, path, length, widePath)) {
    return PDD_ERROR(state, kPddErrorLine, kSource);
  }

  // The including file keeps its own read-ahead while the other is read.
  const WCHAR* savedName = state->fileName;
  const int32_t savedLine = state->lineNumber;
  HANDLE savedFile = state->file;
  char* savedText = state->line;
  const PddReadAhead savedReadAhead = state->readAhead;
  ResetReadAhead(&state->readAhead);

  ++state->includeDepth;
  ParseDescriptionFile(state->ownHandle, widePath);
  --state->includeDepth;

  state->readAhead = savedReadAhead;
  state->fileName = savedName;
  state->lineNumber = savedLine;
  state->file = savedFile;
  state->line = savedText;
  state->tokenCursor = nullptr;
  return kPddOk;
}
