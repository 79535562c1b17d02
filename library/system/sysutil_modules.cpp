// Module loading with the printer-driver directory fallbacks, and module
// versions from the version resource.
#include <cstring>
#include <string>

#include "library/system/memblock.h"
#include "library/system/sysutil.h"
#include "winplat/finalpath.h"

namespace {

bool UsesAnsiCalls(int kind) {
  return kind == 1 || kind == 4 || kind == 5 || kind == 9;
}
bool TriesVersion3Folder(int kind) {
  return kind == 8 || kind == 10 || kind == 11 || kind == 12;
}

// The file name and extension of a path (after the last "\" or "/").
template <typename Char>
std::basic_string<Char> FilePart(const std::basic_string<Char>& path) {
  const size_t cut = path.find_last_of(std::basic_string<Char>{Char('\\'), Char('/')});
  return cut == std::basic_string<Char>::npos ? path : path.substr(cut + 1);
}

// The printer-driver directory of the local machine and default environment,
// read into a block of the size the spooler asks for. Empty on failure.
template <typename Char, typename DirectoryCall>
std::basic_string<Char> DriverDirectory(DirectoryCall call) {
  DWORD needed = 0;
  call(nullptr, 0, &needed);
  if (needed == 0) return {};
  LockedBlock block(static_cast<size_t>(needed));
  if (!block) return {};
  DWORD used = 0;
  if (!call(block.as<BYTE>(), needed, &used)) return {};
  const Char* text = block.as<Char>();
  const size_t capacity = needed / sizeof(Char);
  size_t length = 0;
  while (length < capacity && text[length] != 0) ++length;
  return std::basic_string<Char>(text, length);
}

// Limits
// Final paths longer than this are not followed.
constexpr DWORD kMaxFinalPathChars = 32768;

std::u16string Slashed(std::u16string path) {
  for (WCHAR& c : path)
    if (c == u'\\') c = u'/';
  return path;
}

// Where `path` really leads, every link resolved, with "/" separators;
// empty when it can't be opened. Nothing is read from the file.
std::u16string FinalPathOf(const WCHAR* path) {
  HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::u16string text;
  const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  if (needed > 1 && needed <= kMaxFinalPathChars) {
    text.resize(needed);
    const DWORD length = GetFinalPathNameByHandleW(file, text.data(), needed, FILE_NAME_NORMALIZED);
    text.resize(length > 0 && length < needed ? length : 0);
  }
  CloseHandle(file);
  return Slashed(text);
}

std::u16string WideDriverDirectory() {
  return DriverDirectory<WCHAR>([](LPBYTE buffer, DWORD size, LPDWORD needed) {
    return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buffer, size, needed);
  });
}

template <typename Char>
std::u16string WideOf(const std::basic_string<Char>& text) {
  if constexpr (sizeof(Char) == sizeof(WCHAR)) {
    return std::u16string(text.begin(), text.end());
  } else {
    std::u16string wide(text.size(), u'\0');
    const int produced =
        text.empty() ? 0
                     : MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           wide.data(), static_cast<int>(wide.size()));
    wide.resize(produced > 0 ? static_cast<size_t>(produced) : 0);
    return wide;
  }
}

// The printer-driver directory steps for a file name and extension: the
// "3" folder for the kinds that have it, then "2", then the directory itself;
// the first module that loads. A load that fails falls through to the next.
template <typename Char, typename LoadCall, typename DirectoryCall>
HMODULE LoadFromDriverDirectory(const std::basic_string<Char>& file, bool tryVersion3, LoadCall load,
                                DirectoryCall directoryCall) {
  if (file.empty()) return nullptr;
  const std::basic_string<Char> directory = DriverDirectory<Char>(directoryCall);
  if (directory.empty()) return nullptr;
  const Char sep = Char('\\');
  // A candidate is loaded only when it really lies in the directory: a link
  // placed there could name a module anywhere.
  const auto loadInside = [&](const std::basic_string<Char>& path) -> HMODULE {
    const std::u16string wide = WideOf(path);
    if (!ResolvesInsideDriverDirectory(wide.c_str())) return nullptr;
    return load(path.c_str());
  };
  if (tryVersion3) {
    if (HMODULE module = loadInside(directory + sep + Char('3') + sep + file)) return module;
  }
  if (HMODULE module = loadInside(directory + sep + Char('2') + sep + file)) return module;
  return loadInside(directory + sep + file);
}

template <typename Char, typename LoadCall, typename DirectoryCall>
HMODULE LoadWithFallbacks(const std::basic_string<Char>& name, bool tryVersion3, LoadCall load,
                          DirectoryCall directoryCall) {
  if (HMODULE module = load(name.c_str())) return module;
  return LoadFromDriverDirectory(FilePart(name), tryVersion3, load, directoryCall);
}

// Loads `name` by the system calls of the OS kind: as given first unless
// `directoryOnly`, then by the printer-driver directory steps.
HMODULE LoadByKind(const WCHAR* name, bool directoryOnly) {
  const int kind = GetOsKind();
  const bool tryVersion3 = TriesVersion3Folder(kind);
  const auto loadA = [](const char* path) {
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  };
  const auto directoryA = [](LPBYTE buffer, DWORD size, LPDWORD needed) {
    return GetPrinterDriverDirectoryA(nullptr, nullptr, 1, buffer, size, needed);
  };
  const auto loadW = [](const WCHAR* path) {
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  };
  const auto directoryW = [](LPBYTE buffer, DWORD size, LPDWORD needed) {
    return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buffer, size, needed);
  };
  if (UsesAnsiCalls(kind)) {
    const int chars = lstrlenW(name) + 1;
    std::string ansi(static_cast<size_t>(chars), '\0');
    WideToAnsi(ansi.data(), name, chars);
    ansi.resize(std::strlen(ansi.c_str()));
    return directoryOnly ? LoadFromDriverDirectory<char>(ansi, tryVersion3, loadA, directoryA)
                         : LoadWithFallbacks<char>(ansi, tryVersion3, loadA, directoryA);
  }
  const std::u16string wide(name);
  return directoryOnly ? LoadFromDriverDirectory<WCHAR>(wide, tryVersion3, loadW, directoryW)
                       : LoadWithFallbacks<WCHAR>(wide, tryVersion3, loadW, directoryW);
}

// Fills the four numbers from the version resource in `data`; false when
// neither the product nor the file version is set.
bool TakeVersion(const VS_FIXEDFILEINFO& info, WORD* major, WORD* minor, WORD* build,
                 WORD* revision) {
  DWORD ms = info.dwProductVersionMS, ls = info.dwProductVersionLS;
  if (ms == 0) {
    ms = info.dwFileVersionMS;
    ls = info.dwFileVersionLS;
  }
  if (ms == 0) return false;
  *major = static_cast<WORD>(ms >> 16);
  *minor = static_cast<WORD>(ms & 0xFFFF);
  *build = static_cast<WORD>(ls >> 16);
  *revision = static_cast<WORD>(ls & 0xFFFF);
  return true;
}

// Reads the fixed version information through one family of calls; the root
// block must lie inside the data that was read.
template <typename SizeCall, typename ReadCall, typename QueryCall>
bool ReadFixedInfo(SizeCall sizeCall, ReadCall readCall, QueryCall queryCall,
                   VS_FIXEDFILEINFO* out) {
  DWORD handle = 0;
  const DWORD size = sizeCall(&handle);
  if (size == 0) return false;
  LockedBlock data(static_cast<size_t>(size));
  if (!data || !readCall(handle, size, data.get())) return false;
  void* root = nullptr;
  UINT length = 0;
  if (!queryCall(data.get(), &root, &length) || root == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO))
    return false;
  const auto* begin = data.as<BYTE>();
  const auto* at = static_cast<const BYTE*>(root);
  if (at < begin || at + sizeof(VS_FIXEDFILEINFO) > begin + size) return false;
  std::memcpy(out, at, sizeof *out);
  return true;
}

}  // namespace

int ResolvesInsideDriverDirectory(const WCHAR* path) {
  if (path == nullptr || path[0] == 0) return 0;
  const std::u16string file = FinalPathOf(path);
  if (file.empty()) return 0;
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return 0;
  const std::u16string directory = WideDriverDirectory();
  if (directory.empty()) return 0;
  const std::u16string root = FinalPathOf(directory.c_str());
  const size_t slash = file.find_last_of(u'/');
  if (root.empty() || slash == std::u16string::npos) return 0;
  const std::u16string folder = file.substr(0, slash);
  return folder == root || folder == root + u"/3" || folder == root + u"/2" ? 1 : 0;
}

HMODULE LoadDriverModule(const WCHAR* name) {
  if (name == nullptr || name[0] == 0) return nullptr;
  return LoadByKind(name, false);
}

HMODULE LoadDriverDirectoryModule(const WCHAR* fileName) {
  if (fileName == nullptr || fileName[0] == 0) return nullptr;
  const std::u16string file(fileName);
  if (file.find_first_of(u"\\/:") != std::u16string::npos || file == u"." || file == u"..")
    return nullptr;
  return LoadByKind(fileName, true);
}

int GetModuleVersion(const WCHAR* file, WORD* major, WORD* minor, WORD* build, WORD* revision) {
  WORD ignored[4];
  if (major == nullptr) major = &ignored[0];
  if (minor == nullptr) minor = &ignored[1];
  if (build == nullptr) build = &ignored[2];
  if (revision == nullptr) revision = &ignored[3];
  *major = *minor = *build = *revision = 0;
  if (file == nullptr || file[0] == 0) return 0;
  const int kind = GetOsKind();
  if (kind < 4 || kind > 12 || kind == 6) return 0;

  VS_FIXEDFILEINFO info;
  bool read = false;
  if (kind == 4 || kind == 5 || kind == 9) {
    const int chars = lstrlenW(file) + 1;
    std::string ansi(static_cast<size_t>(chars), '\0');
    WideToAnsi(ansi.data(), file, chars);
    const char* path = ansi.c_str();
    read = ReadFixedInfo([&](LPDWORD handle) { return GetFileVersionInfoSizeA(path, handle); },
                         [&](DWORD handle, DWORD size, void* data) {
                           return GetFileVersionInfoA(path, handle, size, data);
                         },
                         [](const void* data, void** root, UINT* length) {
                           return VerQueryValueA(data, "\\", root, length);
                         },
                         &info);
    // These systems expect the caller to keep its message queue moving.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  } else {
    read = ReadFixedInfo([&](LPDWORD handle) { return GetFileVersionInfoSizeW(file, handle); },
                         [&](DWORD handle, DWORD size, void* data) {
                           return GetFileVersionInfoW(file, handle, size, data);
                         },
                         [](const void* data, void** root, UINT* length) {
                           return VerQueryValueW(data, u"\\", root, length);
                         },
                         &info);
  }
  return (read && TakeVersion(info, major, minor, build, revision)) ? 1 : 0;
}
