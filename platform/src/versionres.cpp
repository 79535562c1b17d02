// Version resources: a module built here carries its VS_FIXEDFILEINFO in the
// ELF section ".winver". The file's section headers are read directly and
// every offset is checked against the file's size. The version block handed
// to callers has the Windows VS_VERSIONINFO shape: a header, the key
// "VS_VERSION_INFO" and the fixed record.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "internal/fail.h"
#include "internal/files.h"
#include "internal/state.h"
#include "internal/text.h"
#include "winplat/kernel.h"

namespace {

// Limits: the header tables of a reasonable object.
constexpr uint64_t kMaxSections = 65535;
// In bytes, 1 MiB; it bounds the string allocated for the section names, whose size comes from the
// file.
constexpr uint64_t kMaxNameTable = 1 << 20;

constexpr char16_t kKey[] = u"VS_VERSION_INFO";
// The layout is fixed by byte offsets: three WORDs take 6 bytes, the 15-character key with its
// terminator 32, and the padding 2, so Value starts at 40; its 52 bytes end the block at 92.
struct VersionBlock {
  WORD wLength;
  WORD wValueLength;
  WORD wType;
  WCHAR szKey[16];
  WORD Padding1;
  VS_FIXEDFILEINFO Value;
};
static_assert(offsetof(VersionBlock, Value) == 40);
static_assert(sizeof(VersionBlock) == 92);

// Owns one descriptor and closes it on every return path. Copying is disabled because two owners
// would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool ReadAt(int fd, uint64_t size, uint64_t offset, void* out, uint64_t bytes) {
  // Subtracting after the first test avoids the overflow that offset + bytes could have. With size
  // 100, offset 90 and 20 bytes, 20 > 10 is refused. A short read also fails, for instance when
  // the file shrank after its size was taken.
  if (offset > size || bytes > size - offset) return false;
  return ::pread(fd, out, bytes, static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes);
}

// Entries are e_shentsize apart, which may exceed the structure; only the leading part is read.
// For an index other than 0, the caller must first have checked the table's extent, so that the
// sum cannot wrap.
bool ReadSection(int fd, uint64_t size, const Elf64_Ehdr& eh, uint64_t index, Elf64_Shdr* out) {
  return ReadAt(fd, size, eh.e_shoff + index * eh.e_shentsize, out, sizeof *out);
}

// 0 and the fixed record, or the error code.
DWORD ReadFixedInfo(const std::string& path, VS_FIXEDFILEINFO* info) {
  Fd fd(winplat::OpenRegularFileForRead(path));
  if (fd.get() < 0)
    return errno == EINVAL ? ERROR_RESOURCE_TYPE_NOT_FOUND : winplat::PathError(errno, path);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_RESOURCE_TYPE_NOT_FOUND;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  Elf64_Ehdr eh;
  // The headers are read straight into structures, so only 64-bit little-endian files are
  // accepted. The entry size test keeps each header read within its own entry, and an e_shoff of 0
  // means there is no section table.
  if (!ReadAt(fd.get(), size, 0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_shentsize < sizeof(Elf64_Shdr) || eh.e_shoff == 0)
    return ERROR_RESOURCE_TYPE_NOT_FOUND;
  // Large section counts and name-table indices live in section 0.
  Elf64_Shdr first;
  if (!ReadSection(fd.get(), size, eh, 0, &first)) return ERROR_RESOURCE_TYPE_NOT_FOUND;
  uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : first.sh_size;
  uint64_t names = eh.e_shstrndx != SHN_XINDEX ? eh.e_shstrndx : first.sh_link;
  // The order matters: capping the count first keeps the product below 2^32 (at most 65535 *
  // 65535), and testing e_shoff against the size first keeps the subtraction from wrapping.
  if (count == 0 || count > kMaxSections || names >= count ||
      eh.e_shoff > size || count * eh.e_shentsize > size - eh.e_shoff)
    return ERROR_RESOURCE_TYPE_NOT_FOUND;
  Elf64_Shdr nameSection;
  // The size is checked before the table is allocated. A SHT_NOBITS section occupies no bytes in
  // the file, so its offset cannot be read as names.
  if (!ReadSection(fd.get(), size, eh, names, &nameSection) || nameSection.sh_size > kMaxNameTable ||
      nameSection.sh_type == SHT_NOBITS)
    return ERROR_RESOURCE_TYPE_NOT_FOUND;
  std::string table(nameSection.sh_size, '\0');
  if (!ReadAt(fd.get(), size, nameSection.sh_offset, table.data(), table.size()))
    return ERROR_RESOURCE_TYPE_NOT_FOUND;
  static constexpr char kSection[] = ".winver";
  // Section 0 is the reserved entry and has no name to match.
  for (uint64_t i = 1; i < count; ++i) {
    Elf64_Shdr sh;
    if (!ReadSection(fd.get(), size, eh, i, &sh)) return ERROR_RESOURCE_TYPE_NOT_FOUND;
    // The compared 8 bytes include the terminator, so ".winver2" does not match, nor does a name
    // cut off by the table's end. The range test comes first because compare throws on a position
    // past the end.
    if (sh.sh_name >= table.size() || table.compare(sh.sh_name, sizeof kSection, kSection, sizeof kSection) != 0)
      continue;
    // The first section of that name decides; a malformed one ends the search. `info` may already
    // be overwritten when the signature fails, so callers use it only after ERROR_SUCCESS.
    if (sh.sh_type != SHT_PROGBITS || sh.sh_size < sizeof *info ||
        !ReadAt(fd.get(), size, sh.sh_offset, info, sizeof *info) ||
        info->dwSignature != VS_FFI_SIGNATURE)
      return ERROR_RESOURCE_TYPE_NOT_FOUND;
    return ERROR_SUCCESS;
  }
  return ERROR_RESOURCE_TYPE_NOT_FOUND;
}

std::string HostPathOf(LPCWSTR file) { return winplat::ToHostPath(std::u16string(winplat::WideView(file))); }

}  // namespace

WINAPI_DECL DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle) {
  if (handle != nullptr) *handle = 0;
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  VS_FIXEDFILEINFO info;
  // The size returned is constant, but the record is read anyway so that a file without one is
  // reported here.
  if (DWORD error = ReadFixedInfo(HostPathOf(file), &info); error != ERROR_SUCCESS) {
    SetLastError(error);
    return 0;
  }
  return sizeof(VersionBlock);
}

// A buffer smaller than the block fails instead of receiving a cut block
// whose lengths would point past its end.
WINAPI_DECL BOOL GetFileVersionInfoW(LPCWSTR file, DWORD, DWORD size, LPVOID data) {
  if (file == nullptr || data == nullptr) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  // Zeroing the block keeps stray stack bytes out of the padding handed to the caller.
  VersionBlock block{};
  if (DWORD error = ReadFixedInfo(HostPathOf(file), &block.Value); error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  // Tested after the file is read, so a missing record is reported ahead of a small buffer. `data`
  // stays untouched on every failure.
  if (size < sizeof block) return winplat::FailWith(ERROR_INSUFFICIENT_BUFFER);
  block.wLength = sizeof block;
  block.wValueLength = sizeof(VS_FIXEDFILEINFO);
  block.wType = 0;
  std::memcpy(block.szKey, kKey, sizeof kKey);
  std::memcpy(data, &block, sizeof block);
  return TRUE;
}

WINAPI_DECL BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* out, UINT* length) {
  if (block == nullptr || subBlock == nullptr || out == nullptr)
    return winplat::FailWith(ERROR_INVALID_PARAMETER);
  VersionBlock header;
  // Only the 40 bytes before Value are copied, so header.Value stays unset and must not be read.
  // The caller passes no size, so at least those 40 bytes must be readable.
  std::memcpy(&header, block, offsetof(VersionBlock, Value));
  bool shaped = header.wLength >= sizeof(VersionBlock) &&
                header.wValueLength == sizeof(VS_FIXEDFILEINFO) &&
                std::memcmp(header.szKey, kKey, sizeof kKey) == 0;
  if (!shaped) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  if (winplat::WideView(subBlock) != u"\\") {  // only the root block is kept
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *out = static_cast<BYTE*>(const_cast<void*>(block)) + offsetof(VersionBlock, Value);
  // The length is in bytes. The pointer in `out` refers into the caller's own block and is valid
  // only as long as that block.
  if (length != nullptr) *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}

WINAPI_DECL DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle) {
  if (file == nullptr) {
    // The wide function, which clears the handle otherwise, is not reached on this path.
    if (handle != nullptr) *handle = 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return GetFileVersionInfoSizeW(winplat::AnsiToWide(file).c_str(), handle);
}

WINAPI_DECL BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data) {
  if (file == nullptr) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  return GetFileVersionInfoW(winplat::AnsiToWide(file).c_str(), handle, size, data);
}

WINAPI_DECL BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* out, UINT* length) {
  if (subBlock == nullptr) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  // The converted string lives until the call returns, which is enough because the result points
  // into `block`.
  return VerQueryValueW(block, winplat::AnsiToWide(subBlock).c_str(), out, length);
}
