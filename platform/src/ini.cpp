// Private profile (INI) files: 8-bit text in the ANSI page, sections and
// keys matched without regard to case, Windows' buffer rules, and writes
// that replace the file atomically.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/files.h"
#include "internal/state.h"
#include "internal/text.h"
#include "winplat/kernel.h"

namespace {

constexpr off_t kMaxIniBytes = 16 * 1024 * 1024;  // larger files are not INI files

using Text = std::u16string;
using TextView = std::u16string_view;

// One lock for every profile operation of the process, so a read never sees
// half of another thread's update.
std::mutex g_iniLock;

TextView Trim(TextView s) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// "name" of a "[name]" line.
std::optional<TextView> SectionOf(TextView line) {
  TextView t = Trim(line);
  if (t.empty() || t.front() != u'[') return std::nullopt;
  t.remove_prefix(1);
  size_t close = t.find(u']');
  return Trim(close == TextView::npos ? t : t.substr(0, close));
}

struct Entry {
  TextView key;
  TextView value;
};

// The key and value of a line inside a section; a line without "=" is a key
// with an empty value; blank lines and ";" comments are none.
std::optional<Entry> EntryOf(TextView line) {
  TextView t = Trim(line);
  if (t.empty() || t.front() == u';' || t.front() == u'[') return std::nullopt;
  size_t eq = t.find(u'=');
  if (eq == TextView::npos) return Entry{t, TextView()};
  return Entry{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

std::string IniHostPath(LPCWSTR file) {
  TextView name = winplat::WideView(file);
  if (name.find_first_of(u"\\/") == TextView::npos)
    return winplat::ToHostPath(winplat::FromUtf8(winplat::WindowsDirectory()) + u"/" + Text(name));
  return winplat::ToHostPath(Text(name));
}

// The lines of the file (without line ends); none when it cannot be read.
bool ReadLines(const std::string& path, std::vector<Text>* lines) {
  int fd = winplat::OpenRegularFileForRead(path);
  if (fd < 0) return false;
  struct stat st;
  std::string bytes;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxIniBytes;
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  if (!ok) return false;
  Text all = winplat::AnsiToWide(bytes);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(u'\n', start);
    if (end == Text::npos) end = all.size();
    Text line = all.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    lines->push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

// Writes the lines to a new file beside `path` and renames it over `path`.
bool WriteLines(const std::string& path, const std::vector<Text>& lines) {
  static std::atomic<unsigned> serial{0};
  std::string bytes;
  for (const Text& line : lines) bytes += winplat::WideToAnsi(line) + "\r\n";
  std::string temp = path + ".~" + std::to_string(::getpid()) + "." + std::to_string(serial++);
  struct stat st;
  mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0666;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : winplat::ErrorFromErrno(errno));
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == bytes.size();
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    SetLastError(ERROR_WRITE_FAULT);
  }
  return ok;
}

// [first, end) of the lines of the first section named `section`: the header
// line and the lines up to the next header. first == npos when missing.
struct Range {
  size_t header = Text::npos;
  size_t end = 0;
};
Range FindSection(const std::vector<Text>& lines, TextView section) {
  Range r;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::optional<TextView> name = SectionOf(lines[i]);
    if (!name) continue;
    if (r.header != Text::npos) {
      r.end = i;
      return r;
    }
    if (winplat::EqualFolded(*name, section)) r.header = i;
  }
  r.end = lines.size();
  return r;
}

size_t FindKey(const std::vector<Text>& lines, Range r, TextView key) {
  if (r.header == Text::npos) return Text::npos;
  for (size_t i = r.header + 1; i < r.end; ++i) {
    std::optional<Entry> e = EntryOf(lines[i]);
    if (e && winplat::EqualFolded(e->key, key)) return i;
  }
  return Text::npos;
}

// A value in matching quotes loses them, as Windows reads it.
TextView Unquote(TextView v) {
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Copies one text with Windows' rule: cut to size - 1 and terminated.
DWORD CopyText(TextView text, LPWSTR buffer, DWORD size) {
  size_t n = text.size() < size ? text.size() : size - 1;
  if (n > 0) std::memcpy(buffer, text.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
  return static_cast<DWORD>(n);
}

// Copies a list of texts, each terminated, plus a final terminator; a list
// that does not fit is cut so that it still ends in two terminators, and
// the answer is then size - 2.
DWORD CopyList(const std::vector<TextView>& items, LPWSTR buffer, DWORD size) {
  Text all;
  for (TextView item : items) {
    all += item;
    all += u'\0';
  }
  if (all.size() + 1 <= size) {
    if (!all.empty()) std::memcpy(buffer, all.data(), all.size() * sizeof(WCHAR));
    buffer[all.size()] = 0;
    if (all.empty() && size > 1) buffer[1] = 0;
    return static_cast<DWORD>(all.size());
  }
  if (size <= 2) {
    buffer[0] = 0;
    if (size == 2) buffer[1] = 0;
    return 0;
  }
  std::memcpy(buffer, all.data(), (size - 2) * sizeof(WCHAR));
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  SetLastError(ERROR_MORE_DATA);
  return size - 2;
}

}  // namespace

WINAPI_DECL DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText,
                                           LPWSTR buffer, DWORD size, LPCWSTR file) {
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (file == nullptr || *file == 0) {
    buffer[0] = 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path = IniHostPath(file);
  std::vector<Text> lines;
  std::lock_guard guard(g_iniLock);
  ReadLines(path, &lines);
  SetLastError(ERROR_SUCCESS);
  if (section == nullptr) {
    std::vector<TextView> names;
    for (const Text& line : lines)
      if (std::optional<TextView> name = SectionOf(line)) names.push_back(*name);
    return CopyList(names, buffer, size);
  }
  Range r = FindSection(lines, winplat::WideView(section));
  if (key == nullptr) {
    std::vector<TextView> keys;
    if (r.header != Text::npos)
      for (size_t i = r.header + 1; i < r.end; ++i)
        if (std::optional<Entry> e = EntryOf(lines[i])) keys.push_back(e->key);
    if (r.header == Text::npos) SetLastError(ERROR_FILE_NOT_FOUND);
    return CopyList(keys, buffer, size);
  }
  size_t at = FindKey(lines, r, winplat::WideView(key));
  if (at != Text::npos) return CopyText(Unquote(EntryOf(lines[at])->value), buffer, size);
  // The default, without its trailing blanks.
  TextView fallback = winplat::WideView(defaultText);
  while (!fallback.empty() && fallback.back() == u' ') fallback.remove_suffix(1);
  DWORD n = CopyText(fallback, buffer, size);
  SetLastError(ERROR_FILE_NOT_FOUND);
  return n;
}

WINAPI_DECL UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue,
                                       LPCWSTR file) {
  if (section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
  WCHAR text[64];
  DWORD n = GetPrivateProfileStringW(section, key, u"", text, 64, file);
  if (n == 0) return static_cast<UINT>(defaultValue);
  // The leading decimal number, as a standard string-to-integer reads it.
  TextView t = Trim(TextView(text, n));
  bool negative = !t.empty() && t.front() == u'-';
  if (!t.empty() && (t.front() == u'-' || t.front() == u'+')) t.remove_prefix(1);
  uint64_t value = 0;
  for (char16_t c : t) {
    if (c < u'0' || c > u'9') break;
    value = value * 10 + static_cast<uint64_t>(c - u'0');
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
  }
  uint32_t low = static_cast<uint32_t>(value);
  return negative ? 0u - low : low;
}

WINAPI_DECL BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR text,
                                            LPCWSTR file) {
  if (section == nullptr) {
    // All three missing asks to flush the cache, which this side has none of.
    if (key == nullptr && text == nullptr) return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (file == nullptr || *file == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path = IniHostPath(file);
  std::vector<Text> lines;
  std::lock_guard guard(g_iniLock);
  ReadLines(path, &lines);
  Range r = FindSection(lines, winplat::WideView(section));
  if (key == nullptr) {  // remove the whole section
    if (r.header == Text::npos) return TRUE;
    lines.erase(lines.begin() + static_cast<ptrdiff_t>(r.header),
                lines.begin() + static_cast<ptrdiff_t>(r.end));
    return WriteLines(path, lines) ? TRUE : FALSE;
  }
  size_t at = FindKey(lines, r, winplat::WideView(key));
  if (text == nullptr) {  // remove the key
    if (at == Text::npos) return TRUE;
    lines.erase(lines.begin() + static_cast<ptrdiff_t>(at));
    return WriteLines(path, lines) ? TRUE : FALSE;
  }
  if (at != Text::npos) {  // keep the stored spelling of the key
    Text stored(EntryOf(lines[at])->key);
    lines[at] = stored + u"=" + Text(winplat::WideView(text));
  } else {
    Text line = Text(winplat::WideView(key)) + u"=" + Text(winplat::WideView(text));
    if (r.header == Text::npos) {
      lines.push_back(u"[" + Text(winplat::WideView(section)) + u"]");
      lines.push_back(line);
    } else {
      size_t last = r.header;  // after the section's last non-blank line
      for (size_t i = r.header + 1; i < r.end; ++i)
        if (!Trim(lines[i]).empty()) last = i;
      lines.insert(lines.begin() + static_cast<ptrdiff_t>(last + 1), line);
    }
  }
  return WriteLines(path, lines) ? TRUE : FALSE;
}
