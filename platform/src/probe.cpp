// IsBadWritePtr over the process's mapping table (/proc/self/maps): a range
// is writable when consecutive mappings with write permission cover it
// without a gap. The table is read, never the range itself, so the probe
// can neither fault nor change a byte; a mapping that changes after the
// answer is the caller's race, as on Windows.
#include "winplat/probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Limits
// The mapping table of a large process stays well below this; a larger one
// is refused rather than read without end.
constexpr size_t kMaxMapsBytes = 64u << 20;

bool ReadMappingTable(std::string* table) {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[16384];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (table->size() + static_cast<size_t>(got) > kMaxMapsBytes) {
      ok = false;
      break;
    }
    table->append(chunk, static_cast<size_t>(got));
  }
  ::close(fd);
  return ok;
}

bool ParseHex(std::string_view* text, uint64_t* value) {
  uint64_t v = 0;
  size_t used = 0;
  for (; used < text->size() && used < 16; ++used) {
    const char c = (*text)[used];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      break;
    v = (v << 4) | static_cast<uint64_t>(digit);
  }
  if (used == 0) return false;
  text->remove_prefix(used);
  *value = v;
  return true;
}

// One line "start-end perms ...": its range and whether it may be written.
bool ParseMapping(std::string_view line, uint64_t* start, uint64_t* end, bool* writable) {
  if (!ParseHex(&line, start) || line.empty() || line.front() != '-') return false;
  line.remove_prefix(1);
  if (!ParseHex(&line, end) || line.size() < 3 || line.front() != ' ') return false;
  *writable = line[2] == 'w';  // " rw-p": the second permission letter
  return *end > *start;
}

}  // namespace

WINAPI_DECL BOOL IsBadWritePtr(LPVOID lp, ULONG_PTR ucb) {
  if (ucb == 0) return FALSE;
  if (lp == nullptr) return TRUE;
  const uint64_t first = reinterpret_cast<uintptr_t>(lp);
  if (ucb > UINT64_MAX - first) return TRUE;
  const uint64_t last = first + ucb;  // one past the range
  std::string table;
  if (!ReadMappingTable(&table)) return TRUE;
  // The table lists mappings in address order: walk it, moving `covered` up
  // through writable mappings that touch it.
  uint64_t covered = first;
  size_t at = 0;
  while (at < table.size() && covered < last) {
    size_t newline = table.find('\n', at);
    if (newline == std::string::npos) newline = table.size();
    uint64_t start = 0, end = 0;
    bool writable = false;
    const bool parsed =
        ParseMapping(std::string_view(table).substr(at, newline - at), &start, &end, &writable);
    at = newline + 1;
    if (!parsed || end <= covered) continue;
    if (start > covered || !writable) return TRUE;  // a gap, or a byte it may not write
    covered = end;
  }
  return covered >= last ? FALSE : TRUE;
}
