// The spooler state on disk, shared by the spooler parts of the stand-in:
// the inter-process lock, atomic file writes, escaped folder names and the
// length-prefixed record format that every stored value uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winplat/types.h"

namespace winplat {

// ---- inter-process lock: flock on <state>/lock ----
// Every change takes the lock exclusive, every read shared. A fresh open file
// description per guard keeps threads of one process apart as well.
class StateLock {
 public:
  enum class Mode { Shared, Exclusive };
  explicit StateLock(Mode mode);
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  bool Held() const { return held_; }
  // Why the lock was not taken (a Windows code), else ERROR_SUCCESS.
  DWORD Error() const { return error_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  DWORD error_ = ERROR_SUCCESS;
};

// ---- files ----
using Bytes = std::vector<uint8_t>;

// Writes `data` to a new file beside `path`, flushes it to disk and renames it
// over `path`, so a reader sees the old bytes or the new ones, never a part.
bool WriteFileAtomic(const std::string& path, std::span<const uint8_t> data);
// Why this thread's last WriteFileAtomic or MakeDirectories failed:
// ERROR_DISK_FULL, ERROR_WRITE_PROTECT, ERROR_ACCESS_DENIED or
// ERROR_WRITE_FAULT.
DWORD StoreError();
// The whole file, or nothing when it is missing or unreadable.
std::optional<Bytes> ReadWholeFile(const std::string& path);
bool MakeDirectories(const std::string& path);  // mkdir -p
bool RemoveTree(const std::string& path);       // rm -rf; true when gone
bool PathExists(const std::string& path);
// The names in a folder, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);
// A name for a temporary sibling of `path` that no other writer uses.
std::string UniqueSibling(const std::string& path, std::string_view tag);

// ---- names ----
// Printer and value names compare without regard to case (ASCII and the
// Latin-1 letters, as the names the driver uses need).
std::u16string FoldCase(std::u16string_view text);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
// A file-system-safe folder or file name for a case-folded name: the hex of
// its UTF-8 bytes, shortened with a hash when too long for one component.
// The real name is stored inside the file, and readers compare it.
std::string EscapeName(std::u16string_view name);

// ---- record format ----
// A stored record is a 4-byte tag followed by fields, each a 32-bit little
// endian length and that many bytes. The reader checks every length against
// the bytes really there.
class RecordWriter {
 public:
  explicit RecordWriter(std::string_view tag);
  RecordWriter& Text(std::u16string_view text);  // stored as UTF-8
  RecordWriter& Number(uint32_t value);
  RecordWriter& Raw(std::span<const uint8_t> bytes);
  const Bytes& Data() const { return data_; }

 private:
  Bytes data_;
};

class RecordReader {
 public:
  RecordReader(std::span<const uint8_t> data, std::string_view tag);
  std::optional<std::u16string> Text();
  std::optional<uint32_t> Number();
  std::optional<std::span<const uint8_t>> Raw();
  // True when the tag matched and every field read so far was whole.
  bool Ok() const { return ok_; }
  bool AtEnd() const { return ok_ && pos_ == data_.size(); }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = false;
};

// ---- packing records with their strings into a caller's buffer ----
// Run once without a buffer to measure, then with the buffer to fill: each
// Put places its text (with terminator) or bytes behind the records and
// answers where it went (null while measuring).
class Packer {
 public:
  Packer(uint8_t* buffer, size_t start) : base_(buffer), offset_(start) {}
  WCHAR* Put(std::u16string_view text) {
    offset_ = (offset_ + 1) & ~size_t{1};  // texts after odd-sized bytes stay 2-aligned
    WCHAR* at = base_ == nullptr ? nullptr : reinterpret_cast<WCHAR*>(base_ + offset_);
    if (at != nullptr) {
      std::memcpy(at, text.data(), text.size() * sizeof(WCHAR));
      at[text.size()] = 0;
    }
    offset_ += (text.size() + 1) * sizeof(WCHAR);
    return at;
  }
  uint8_t* PutBytes(std::span<const uint8_t> bytes) {
    offset_ = (offset_ + 7) & ~size_t{7};  // records inside stay 8-aligned
    uint8_t* at = base_ == nullptr ? nullptr : base_ + offset_;
    if (at != nullptr && !bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    offset_ += bytes.size();
    return at;
  }
  size_t Size() const { return offset_; }

 private:
  uint8_t* base_;
  size_t offset_;
};

// Answers a size query or a short buffer the way the spooler does: FALSE,
// ERROR_INSUFFICIENT_BUFFER and *needed, leaving the buffer untouched. A null
// buffer with a size that claims room is ERROR_INVALID_PARAMETER.
bool CheckBuffer(size_t required, const void* buffer, DWORD size, LPDWORD needed);

// ---- printers ----
struct PrinterRecord {
  std::u16string name;
  std::u16string port;
  std::u16string driverName;
  std::u16string driverPath;
  std::u16string dataFile;
  std::u16string configFile;
  uint32_t driverVersion = 0;
};

// <state>/printers and the folder of one printer (not checked to exist).
std::string PrintersDirectory();
std::string PrinterFolder(std::u16string_view name);
// The printer of that name (case-insensitive), read under a lock the caller
// holds; nothing when it does not exist or its record is damaged.
std::optional<PrinterRecord> LoadPrinter(std::u16string_view name);

// The printer an entry of the printers folder holds; nothing when its record
// is missing, damaged, or names a printer that belongs in another folder.
// Caller holds the lock.
std::optional<PrinterRecord> LoadPrinterEntry(const std::string& entry);
// True when the folder of printer `name` is there but holds no whole record
// of that printer (spooler_damaged.cpp). Caller holds the lock.
bool IsDamagedPrinter(std::u16string_view name);

// The stored default settings record, or nothing when there is none or its
// sizes do not match the stored bytes. Caller holds the lock.
std::optional<Bytes> LoadPrinterDevmode(std::u16string_view name);

// Smallest and largest settings record the spooler keeps.
inline constexpr size_t kMinDevmodeSize = 72;  // through dmDriverExtra
inline constexpr size_t kMaxDevmodeTotal = 64 * 1024;
// The size a settings record claims (dmSize + dmDriverExtra), or 0 when the
// bytes do not hold a plausible one.
size_t ClaimedDevmodeSize(std::span<const uint8_t> bytes);

// ---- printer handles ----
// What OpenPrinterW hands out: the printer it names, the access granted and
// the job in progress. Handles are validated against the open set.
struct PrinterHandle {
  std::u16string name;  // as stored (real case)
  DWORD access = 0;
  std::mutex jobMutex;  // guards the job fields
  int jobFd = -1;
  DWORD jobId = 0;
};
std::shared_ptr<PrinterHandle> FindHandle(HANDLE handle);
inline bool HasAdminAccess(const PrinterHandle& handle) {
  return (handle.access & 0x4u) != 0;  // PRINTER_ACCESS_ADMINISTER
}

// ---- printer data (spooler_data.cpp) ----
std::string PrinterDataFolder(std::u16string_view printer);

// ---- job output (spooler_jobs.cpp) ----
// Ends the job of a handle being closed.
void EndJobOfHandle(PrinterHandle& handle);

// Writes `names` as a list of terminated names closed by one more
// terminator into `buffer` when `capacity` (in characters) holds it whole;
// answers the characters the list takes either way.
inline DWORD WriteNameList(const std::vector<std::u16string>& names, WCHAR* buffer,
                           DWORD capacity) {
  std::u16string list;
  for (const auto& n : names) {
    list += n;
    list += u'\0';
  }
  list += u'\0';
  if (buffer != nullptr && capacity >= list.size())
    std::memcpy(buffer, list.data(), list.size() * sizeof(WCHAR));
  return static_cast<DWORD>(list.size());
}

}  // namespace winplat
