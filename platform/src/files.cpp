// Files over POSIX descriptors: CreateFile with the Windows dispositions and
// errors, reads and writes, the file pointer, sizes and times, and the
// simple whole-file operations (delete, copy, move, directories, attributes).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "internal/disk_faults.h"
#include "internal/fail.h"
#include "internal/files.h"
#include "internal/kobject.h"
#include "internal/state.h"
#include "internal/text.h"
#include "winplat/finalpath.h"
#include "winplat/kernel.h"

namespace winplat {

// Carries out the Windows file calls with POSIX ones: names are turned into host paths, and errno
// values into last-error codes. CreateFileW opens and checks a descriptor, wraps it in a shared
// File and registers that as a handle; the calls that take a handle look the File up again and
// test the access it was opened with. The descriptor is closed when the last reference to the File
// goes, and a delete-on-close file is then unlinked by its path. Deleting, copying, moving and
// reading attributes work on paths and need no handle.
File::~File() {
  if (fd >= 0) ::close(fd);
  if (deleteOnClose) ::unlink(path.c_str());
}

// Follows symbolic links. A path that can't be examined counts as not being a directory.
bool IsDirectoryPath(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenRegularFileForRead(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here before its type could be
  // checked.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after the close, which may change errno. CopyHostFile reads EINVAL as "there, but not a
    // regular file".
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

namespace {

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives the current directory.
std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Windows tells a missing file from a missing folder, while POSIX has ENOENT for both. Looking at
// the parent decides: if "/a" exists, a missing "/a/b" is ERROR_FILE_NOT_FOUND, otherwise
// ERROR_PATH_NOT_FOUND.
DWORD MissingPathError(const std::string& path) {
  return IsDirectoryPath(ParentOf(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD PathError(int error, const std::string& path) {
  if (error == ENOENT) return MissingPathError(path);
  return ErrorFromErrno(error);
}

}  // namespace winplat

using winplat::File;
using winplat::ObjectKind;

// The share mode, security attributes and template are accepted but have no effect.
WINAPI_DECL HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES,
                               DWORD disposition, DWORD flags, HANDLE) {
  if (name == nullptr || *name == 0) {
    SetLastError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool wantRead = (access & GENERIC_READ) != 0, wantWrite = (access & GENERIC_WRITE) != 0;
  // Access with neither generic right still opens read-only, but canRead stays false, so ReadFile
  // refuses such a handle.
  int mode = wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (disposition) {
    // O_EXCL makes the test for an existing file and the creation one step, so two callers can't
    // both succeed.
    case CREATE_NEW: mode |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: mode |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: mode |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!wantWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      mode |= O_TRUNC;
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  std::string path = winplat::ToHostPath(std::u16string(winplat::WideView(name)));
  // A handle that only names its file or folder (winplat/finalpath.h).
  const bool namesOnly = (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0 && !wantRead && !wantWrite &&
                         disposition == OPEN_EXISTING;
  // Directories can be opened only by a names-only request: backup semantics, no read or write
  // access, and OPEN_EXISTING.
  if (!namesOnly && winplat::IsDirectoryPath(path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  struct stat before;
  // Must come before the open, which may itself create the file; the answer is needed for the last
  // error at the end.
  bool existed = ::stat(path.c_str(), &before) == 0;
  // Opened without waiting, and kept only when it is a regular file: a FIFO
  // or a device at a file's place would block the reader or feed it
  // without end. A handle that only names its file or folder reads nothing.
  int fd = namesOnly ? ::open(path.c_str(), O_PATH | O_CLOEXEC)
                     : winplat::DiskOpen(path.c_str(), mode | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS
                 : errno == ENXIO ? ERROR_ACCESS_DENIED  // a FIFO nobody reads
                                  : winplat::PathError(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  struct stat opened;
  // Examines the descriptor rather than the path, so the check is about the very object that was
  // opened, even if the path has changed since.
  if (::fstat(fd, &opened) != 0 || (!namesOnly && !S_ISREG(opened.st_mode))) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Later reads and writes expect a blocking descriptor. An O_PATH descriptor has no such flag to
  // change, so it is skipped.
  if (!namesOnly) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto file = std::make_shared<File>();
  // From here the File owns the descriptor, so the error return below closes it through the
  // destructor.
  file->fd = fd;
  file->path = path;
  file->canRead = wantRead;
  file->canWrite = wantWrite;
  file->deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  HANDLE h = winplat::InsertObject(file);
  if (h == nullptr) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  bool reportsExisting = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  // The last error is set on success too. CREATE_ALWAYS and OPEN_ALWAYS return a valid handle with
  // ERROR_ALREADY_EXISTS when the file was there before.
  SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

WINAPI_DECL HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share,
                               LPSECURITY_ATTRIBUTES attrs, DWORD disposition, DWORD flags,
                               HANDLE templateFile) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string wide = winplat::AnsiToWide(name);
  return CreateFileW(wide.c_str(), access, share, attrs, disposition, flags, templateFile);
}

WINAPI_DECL BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
  if (read != nullptr) *read = 0;
  auto f = winplat::LookupAs<File>(file, ObjectKind::File);
  if (f == nullptr) return FALSE;
  if (!f->canRead) return winplat::FailWith(ERROR_ACCESS_DENIED);
  if (buffer == nullptr && toRead > 0) return winplat::FailWith(ERROR_NOACCESS);
  DWORD done = 0;
  // One read may return fewer bytes than asked, so it repeats until the request is filled or the
  // file ends. An interrupted read is simply tried again.
  while (done < toRead) {
    ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + done, toRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(ERROR_READ_FAULT);
      // The bytes that arrived before the failure are still reported.
      if (read != nullptr) *read = done;
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    done += static_cast<DWORD>(n);
  }
  if (read != nullptr) *read = done;
  return TRUE;
}

WINAPI_DECL BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*) {
  if (written != nullptr) *written = 0;
  auto f = winplat::LookupAs<File>(file, ObjectKind::File);
  if (f == nullptr) return FALSE;
  if (!f->canWrite) return winplat::FailWith(ERROR_ACCESS_DENIED);
  if (buffer == nullptr && toWrite > 0) return winplat::FailWith(ERROR_NOACCESS);
  DWORD done = 0;
  while (done < toWrite) {
    ssize_t n = winplat::DiskWrite(f->fd, static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure; going round again could loop without end.
    if (n <= 0) {
      SetLastError(n < 0 ? winplat::StoreErrorFromErrno(errno) : ERROR_WRITE_FAULT);
      if (written != nullptr) *written = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (written != nullptr) *written = done;
  return TRUE;
}

WINAPI_DECL DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
  auto f = winplat::LookupAs<File>(file, ObjectKind::File);
  if (f == nullptr) return INVALID_SET_FILE_POINTER;
  // With a high part, the two halves form one signed 64-bit distance. The low half goes through
  // uint32_t so its sign doesn't spill upwards: high 1 and low 0 is 4294967296, high -1 and low
  // -10 is -10. Without a high part, distance is signed by itself.
  int64_t move = distanceHigh != nullptr
                     ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                            static_cast<uint32_t>(distance))
                     : static_cast<int64_t>(distance);
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR
             : method == FILE_END   ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // The starting point is worked out first so that a target before the file's start can be refused
  // with the Windows error: base 100 and move -101 would land at -1.
  off_t base = whence == SEEK_SET ? 0 : ::lseek(f->fd, 0, whence);
  if (base < 0 || (move < 0 && base + move < 0)) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  off_t at = ::lseek(f->fd, base + move, SEEK_SET);
  if (at < 0) {
    SetLastError(winplat::ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  uint64_t pos = static_cast<uint64_t>(at);
  if (distanceHigh != nullptr) {
    *distanceHigh = static_cast<LONG>(pos >> 32);
  } else if (pos > 0xFFFFFFFEu) {  // not expressible without the high part
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // A position such as 0x1FFFFFFFF has a low half equal to the failure value. Clearing the last
  // error lets the caller tell the two apart.
  if (static_cast<DWORD>(pos) == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(pos);
}

// Makes the file end at the current file pointer: it is cut there, or extended with zeros if the
// pointer is past the end.
WINAPI_DECL BOOL SetEndOfFile(HANDLE file) {
  auto f = winplat::LookupAs<File>(file, ObjectKind::File);
  if (f == nullptr) return FALSE;
  if (!f->canWrite) return winplat::FailWith(ERROR_ACCESS_DENIED);
  off_t at = ::lseek(f->fd, 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(f->fd, at) != 0) {
    SetLastError(winplat::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

WINAPI_DECL DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  auto f = winplat::LookupAs<File>(file, ObjectKind::File);
  struct stat st;
  if (f == nullptr || ::fstat(f->fd, &st) != 0) {
    // errno means something only if fstat ran; for a bad handle it is left out.
    if (f != nullptr) SetLastError(winplat::ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
  // A size whose low half equals INVALID_FILE_SIZE is marked as a success by clearing the last
  // error. Without sizeHigh a caller sees only the low half, so 5 GiB reads as 1 GiB.
  if (static_cast<DWORD>(size) == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

namespace {

// 100-ns ticks since 1 January 1601 (UTC).
FILETIME ToFileTime(const timespec& t) {
  constexpr uint64_t kEpochDifference = 11644473600ull;  // seconds 1601 -> 1970
  // 1 January 1970 comes out as 116444736000000000. Times before 1970 have negative seconds, and
  // the unsigned sum still wraps to the right value back to 1601.
  uint64_t ticks = (static_cast<uint64_t>(t.tv_sec) + kEpochDifference) * 10000000ull +
                   static_cast<uint64_t>(t.tv_nsec) / 100u;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

WINAPI_DECL BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write) {
  auto f = winplat::LookupAs<File>(file, ObjectKind::File);
  if (f == nullptr) return FALSE;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(winplat::ErrorFromErrno(errno));
    return FALSE;
  }
  // The host keeps no creation time; the last status change is the nearest.
  if (creation != nullptr) *creation = ToFileTime(st.st_ctim);
  // Each of the three times is optional; a null pointer skips it.
  if (access != nullptr) *access = ToFileTime(st.st_atim);
  if (write != nullptr) *write = ToFileTime(st.st_mtim);
  return TRUE;
}

WINAPI_DECL BOOL FlushFileBuffers(HANDLE file) {
  auto f = winplat::LookupAs<File>(file, ObjectKind::File);
  if (f == nullptr) return FALSE;
  // As with WriteFile, a handle opened without write access is refused, although fsync itself
  // would take it.
  if (!f->canWrite) return winplat::FailWith(ERROR_ACCESS_DENIED);
  if (::fsync(f->fd) != 0) {
    SetLastError(winplat::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

WINAPI_DECL BOOL DeleteFileW(LPCWSTR name) {
  if (name == nullptr) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  std::string path = winplat::ToHostPath(std::u16string(winplat::WideView(name)));
  // Answers a directory with the Windows error before unlink is tried.
  if (winplat::IsDirectoryPath(path)) return winplat::FailWith(ERROR_ACCESS_DENIED);
  if (winplat::DiskUnlink(path.c_str()) != 0) {
    SetLastError(winplat::PathError(errno, path));
    return FALSE;
  }
  return TRUE;
}

WINAPI_DECL BOOL DeleteFileA(LPCSTR name) {
  if (name == nullptr) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  // The converted string lives until the full expression ends, so it outlasts the call.
  return DeleteFileW(winplat::AnsiToWide(name).c_str());
}

namespace {

// Copies the bytes of one open file into another.
bool CopyContents(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // A write may take only part of the buffer, so the rest is offered again from off before more
    // is read.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = winplat::DiskWrite(to, buffer + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      off += w;
    }
  }
}

bool CopyHostFile(const std::string& from, const std::string& to, bool failIfExists) {
  int in = winplat::OpenRegularFileForRead(from);
  if (in < 0) {
    // EINVAL comes from OpenRegularFileForRead when the source is a directory, FIFO or device.
    SetLastError(errno == EINVAL ? ERROR_ACCESS_DENIED : winplat::PathError(errno, from));
    return false;
  }
  struct stat st;
  if (::fstat(in, &st) != 0) {
    ::close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // The new file gets the source's permission bits, less the umask. O_EXCL refuses an existing
  // target, while O_TRUNC empties it.
  int out = winplat::DiskOpen(to.c_str(),
                              O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC),
                              st.st_mode & 0777);
  if (out < 0) {
    // Saved first, because closing the source may overwrite errno.
    int error = errno;
    ::close(in);
    SetLastError(error == EEXIST ? ERROR_FILE_EXISTS : winplat::PathError(error, to));
    return false;
  }
  bool ok = CopyContents(in, out);
  int error = ok ? 0 : errno;
  ::close(in);
  // Some file systems report a failed write only at close, so this result counts as well. An
  // earlier error is kept in preference to it.
  if (::close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // A target that was only partly written is removed rather than left looking complete.
  if (!ok) {
    ::unlink(to.c_str());
    SetLastError(winplat::StoreErrorFromErrno(error));
  }
  return ok;
}

}  // namespace

WINAPI_DECL BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  if (from == nullptr || to == nullptr) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  std::string src = winplat::ToHostPath(std::u16string(winplat::WideView(from)));
  std::string dst = winplat::ToHostPath(std::u16string(winplat::WideView(to)));
  return CopyHostFile(src, dst, failIfExists != FALSE) ? TRUE : FALSE;
}

WINAPI_DECL BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
  if (from == nullptr || to == nullptr) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  std::string src = winplat::ToHostPath(std::u16string(winplat::WideView(from)));
  std::string dst = winplat::ToHostPath(std::u16string(winplat::WideView(to)));
  struct stat st;
  // lstat looks at a link itself, so a link whose target is gone can still be moved.
  if (::lstat(src.c_str(), &st) != 0) {
    SetLastError(winplat::PathError(errno, src));
    return FALSE;
  }
  // rename would silently replace an existing target, but this call must fail, so the target is
  // tested first.
  if (::lstat(dst.c_str(), &st) == 0) return winplat::FailWith(ERROR_ALREADY_EXISTS);
  if (winplat::DiskRename(src.c_str(), dst.c_str()) == 0) return TRUE;
  // Only a move between file systems goes on to the copy. That takes regular files only, so a
  // directory ends there with ERROR_ACCESS_DENIED.
  if (errno != EXDEV) {
    SetLastError(winplat::PathError(errno, dst));
    return FALSE;
  }
  // Another file system: copy, then remove the original.
  if (!CopyHostFile(src, dst, true)) return FALSE;
  ::unlink(src.c_str());
  return TRUE;
}

WINAPI_DECL BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  if (name == nullptr || *name == 0) return winplat::FailWith(ERROR_PATH_NOT_FOUND);
  std::string path = winplat::ToHostPath(std::u16string(winplat::WideView(name)));
  if (winplat::DiskMkdir(path.c_str(), 0777) != 0) {
    // For a new directory, ENOENT means that a folder above it is missing.
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : winplat::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

WINAPI_DECL DWORD GetFileAttributesW(LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string path = winplat::ToHostPath(std::u16string(winplat::WideView(name)));
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    SetLastError(winplat::PathError(errno, path));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  // Looks at the owner's write bit alone, not at whether this process may write: a file with mode
  // 0444 is reported as archive and read-only.
  if ((st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}
