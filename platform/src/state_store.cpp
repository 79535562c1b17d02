// The spooler state's storage primitives: the inter-process lock, atomic
// writes, escaped names and the length-prefixed record format.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>

#include "internal/disk_faults.h"
#include "internal/files.h"
#include "internal/state.h"
#include "internal/state_sweep.h"
#include "internal/text.h"
#include "spooler_store.h"

namespace winplat {
namespace {

// Limits on what a reader accepts from disk.
constexpr size_t kMaxStoredFile = 256u * 1024 * 1024;
// Longest escaped name kept whole; file-system components stop at 255 bytes.
constexpr size_t kMaxEscapedName = 200;

// Shared by all threads of the process. Together with the process id it keeps the names from
// UniqueSibling apart, both between threads and between running processes.
std::atomic<unsigned> g_siblingCounter{0};
// One per thread, so a failure in another thread cannot replace the reason before the caller asks
// for it.
thread_local DWORD t_storeError = ERROR_SUCCESS;

// Records why a store failed (from errno) and answers false.
bool StoreFailed(int error) {
  t_storeError = StoreErrorFromErrno(error);
  return false;
}

// Lowest byte first whatever the host's byte order: 300 is stored as 2C 01 00 00.
void AppendLe32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A write may take only part of the data, so the loop goes on from where it stopped. On failure
// errno holds the reason, which WriteFileAtomic reads.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = DiskWrite(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of nothing sets no errno, so one is supplied; looping on instead might never end.
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Flushes the folder entry, so that the rename itself survives a power loss. Failure is ignored
// because the new file is already in place by then.
void SyncDirectoryOf(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

const char kHex[] = "0123456789abcdef";

}  // namespace

// Waits until the lock is granted. As each guard opens the file anew, a thread that already holds
// a guard and asks for another would wait for itself if either is exclusive.
StateLock::StateLock(Mode mode) {
  std::string path = StateDirectory() + "/lock";
  fd_ = DiskOpen(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    // A read-only state still has its lock file to take (flock needs no
    // write access); a read-only state without one cannot change, so a
    // reader needs no lock at all.
    const int openError = errno;
    // errno was saved above because this second open overwrites it, and the first failure is the
    // one to report.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = StoreErrorFromErrno(openError);
      // Only a shared guard on a read-only file system counts as held without a descriptor; the
      // destructor then has nothing to close.
      held_ = mode == Mode::Shared && openError == EROFS;
      return;
    }
  }
  int rc;
  // A signal can interrupt the wait, which is no reason to give up the lock.
  do {
    rc = ::flock(fd_, mode == Mode::Exclusive ? LOCK_EX : LOCK_SH);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    error_ = ERROR_GEN_FAILURE;
    ::close(fd_);
    fd_ = -1;
    return;
  }
  held_ = true;
  // Whoever changes the state first clears what killed writers left.
  if (mode == Mode::Exclusive) SweepLeftovers();
}

StateLock::~StateLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the description releases the flock
}

DWORD StoreError() { return t_storeError; }

// For "/s/6870" with tag "add", process 41 and counter 3 the answer is "/s/.6870.add.41.3".
// Staying in the same folder lets a rename move it into place in one step, and the leading dot
// hides it from ListDirectory.
std::string UniqueSibling(const std::string& path, std::string_view tag) {
  std::filesystem::path p(path);
  // Appended piece by piece: a name built from the front copies every piece
  // again for each one put before it.
  std::string name(".");
  name += p.filename().string();
  name += '.';
  name += tag;
  name += '.';
  name += std::to_string(::getpid());
  name += '.';
  name += std::to_string(++g_siblingCounter);
  return (p.parent_path() / name).string();
}

bool WriteFileAtomic(const std::string& path, std::span<const uint8_t> data) {
  std::string temp = UniqueSibling(path, "new");
  // O_EXCL refuses a name that already exists, so bytes of another file are never mixed in.
  int fd = DiskOpen(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return StoreFailed(errno);
  int error = 0;
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on a file without its contents.
  bool ok = WriteAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  // Saved here, since the close and unlink below may change errno.
  if (!ok) error = errno;
  // Some file systems report a failed write only on close. An earlier error is kept, as it is the
  // first cause.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && DiskRename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return StoreFailed(error);
  }
  SyncDirectoryOf(path);
  return true;
}

std::optional<Bytes> ReadWholeFile(const std::string& path) {
  int fd = OpenRegularFileForRead(path);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Checked on the open descriptor, so the answer concerns the very file being read. The size
  // limit comes before the allocation below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxStoredFile) {
    ::close(fd);
    return std::nullopt;
  }
  // An empty file gives an empty vector, which is distinct from no value; a record parser then
  // refuses it for its missing tag.
  Bytes data(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != data.size()) return std::nullopt;  // changed under us: not a whole value
  return data;
}

bool MakeDirectories(const std::string& path) {
  std::error_code ec;
  // An existing folder succeeds before any write is tried, so readers also work on a read-only
  // state.
  if (std::filesystem::is_directory(path, ec)) return true;
  if (DiskFault() != 0) return StoreFailed(DiskFault());
  std::filesystem::create_directories(path, ec);
  // The folder's presence decides, not the result of the creation: another process may have made
  // it at the same moment.
  if (std::filesystem::is_directory(path, ec)) return true;
  return StoreFailed(ec ? ec.value() : EIO);
}

bool RemoveTree(const std::string& path) {
  std::error_code ec;
  if (DiskFault() == EROFS) return !PathExists(path);
  std::filesystem::remove_all(path, ec);
  return !std::filesystem::exists(path, ec) && !ec;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link still counts as taking the name.
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.empty() && name[0] != '.') names.push_back(name);  // skip writers' temporaries
  }
  return names;
}

std::u16string FoldCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    // Adds 0x20 to A-Z and to 0xC0-0xDE, so 0xC4 becomes 0xE4. 0xD7 is the multiplication sign,
    // not a letter. The length never changes, which is why EqualNoCase may compare sizes first.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 0x20;
  }
  return out;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && FoldCase(a) == FoldCase(b);
}

std::string EscapeName(std::u16string_view name) {
  // Folding comes before the hex, so every spelling of a name leads to one folder: "Hp" and "HP"
  // both give 6870.
  std::string utf8 = ToUtf8(FoldCase(name));
  if (utf8.empty()) return "-";  // the empty name still needs a component
  std::string hex;
  hex.reserve(utf8.size() * 2 + 1);
  for (unsigned char b : utf8) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  // A name of 100 UTF-8 bytes gives 200 digits and stays whole; 101 bytes give 202 and are cut to
  // 183 digits, a dash and 16 hash digits, again 200. The dash is no hex digit, so a cut name
  // cannot equal a whole one.
  if (hex.size() <= kMaxEscapedName) return hex;
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the whole name
  for (unsigned char b : utf8) h = (h ^ b) * 1099511628211ull;
  hex.resize(kMaxEscapedName - 17);
  hex += '-';
  for (int i = 15; i >= 0; --i) hex += kHex[(h >> (4 * i)) & 15];
  return hex;
}

RecordWriter::RecordWriter(std::string_view tag) { data_.assign(tag.begin(), tag.end()); }

RecordWriter& RecordWriter::Raw(std::span<const uint8_t> bytes) {
  AppendLe32(data_, static_cast<uint32_t>(bytes.size()));
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

RecordWriter& RecordWriter::Text(std::u16string_view text) {
  std::string utf8 = ToUtf8(text);
  // Raw copies the bytes before this local string goes away.
  return Raw({reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()});
}

// Stored as a field like the others, so it takes 8 bytes: the length 4, then the value.
RecordWriter& RecordWriter::Number(uint32_t value) {
  Bytes le;
  AppendLe32(le, value);
  return Raw(le);
}

// After a wrong tag ok_ stays false, so every read answers nothing and callers need no check of
// their own here.
RecordReader::RecordReader(std::span<const uint8_t> data, std::string_view tag) : data_(data) {
  ok_ = data.size() >= tag.size() &&
        std::equal(tag.begin(), tag.end(), reinterpret_cast<const char*>(data.data()));
  pos_ = ok_ ? tag.size() : 0;
}

std::optional<std::span<const uint8_t>> RecordReader::Raw() {
  // pos_ never passes the end, so the subtraction cannot wrap. One failure clears ok_ for good,
  // which lets a caller read all fields and test once at the end.
  if (!ok_ || data_.size() - pos_ < 4) {
    ok_ = false;
    return std::nullopt;
  }
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= uint32_t{data_[pos_ + i]} << (8 * i);
  pos_ += 4;
  // Compared with the bytes left rather than by adding to pos_, so a huge stored length cannot
  // overflow the check.
  if (length > data_.size() - pos_) {
    ok_ = false;
    return std::nullopt;
  }
  // A view into the caller's bytes, not a copy: they must outlive it. Text and Number convert at
  // once and do not depend on that.
  auto field = data_.subspan(pos_, length);
  pos_ += length;
  return field;
}

std::optional<std::u16string> RecordReader::Text() {
  auto field = Raw();
  if (!field) return std::nullopt;
  return FromUtf8({reinterpret_cast<const char*>(field->data()), field->size()});
}

std::optional<uint32_t> RecordReader::Number() {
  auto field = Raw();
  // A whole field of another length is an error too, and it stops all later reads.
  if (!field || field->size() != 4) {
    ok_ = false;
    return std::nullopt;
  }
  const auto& f = *field;
  return uint32_t{f[0]} | uint32_t{f[1]} << 8 | uint32_t{f[2]} << 16 | uint32_t{f[3]} << 24;
}

}  // namespace winplat
