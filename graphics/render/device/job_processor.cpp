// Finding, loading and binding the job processor module. The module is
// loaded by full path only: a bare or relative name would let the loader
// pick whatever module of that name it finds first.
#include "graphics/render/device/job_processor.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "winplat/kernel.h"

namespace {

HMODULE g_module = nullptr;
JobProcessorEntries g_entries{};

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

char16_t Upper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(text[i]) != Upper(prefix[i])) return false;
  return true;
}

struct PathParts {
  std::u16string_view drive, directory, name, extension;
};

// Splits into drive, directory (with its last separator), stem and
// extension (from the last dot of the file name).
PathParts SplitPath(std::u16string_view path) {
  PathParts parts;
  if (path.size() >= 2 && path[1] == u':') {
    parts.drive = path.substr(0, 2);
    path.remove_prefix(2);
  }
  size_t slash = path.size();
  for (size_t i = path.size(); i-- > 0;)
    if (IsSeparator(path[i])) {
      slash = i;
      break;
    }
  std::u16string_view file = path;
  if (slash != path.size()) {
    parts.directory = path.substr(0, slash + 1);
    file = path.substr(slash + 1);
  }
  const size_t dot = file.rfind(u'.');
  parts.name = dot == std::u16string_view::npos ? file : file.substr(0, dot);
  parts.extension = dot == std::u16string_view::npos ? std::u16string_view{} : file.substr(dot);
  return parts;
}

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

}  // namespace

bool DeriveJobProcessorPath(const WCHAR* modulePath, WCHAR* out, size_t outChars) {
  if (out == nullptr || outChars == 0) return false;
  out[0] = u'\0';
  if (modulePath == nullptr) return false;
  const std::u16string_view path(modulePath);
  if (path.empty() || path.size() >= kModulePathChars) return false;
  const PathParts parts = SplitPath(path);
  for (std::u16string_view part : {parts.drive, parts.directory, parts.name, parts.extension})
    if (part.size() >= kPathPartChars) return false;
  // Only a module that knows its own directory may load from it.
  if (parts.directory.empty()) return false;
  for (std::u16string_view segment = parts.directory; !segment.empty();) {
    size_t end = 0;
    while (end < segment.size() && !IsSeparator(segment[end])) ++end;
    const std::u16string_view piece = segment.substr(0, end);
    if (piece == u"..") return false;
    segment.remove_prefix(std::min(end + 1, segment.size()));
  }

  std::u16string name;
  std::u16string_view extension = parts.extension;
  if (StartsWithIgnoringCase(parts.name, u"TORVA")) {
    name = u"MELSKO";
    name += parts.name.substr(5, 2);
  } else {
    name = parts.name;
    extension = u".UPD";
  }
  const std::u16string file = name + std::u16string(extension);
  if (name.empty() || file == u"." || file == u"..") return false;

  std::u16string result(parts.drive);
  result += parts.directory;
  result += file;
  if (result.size() >= kModulePathChars || result.size() >= outChars) return false;
  std::copy(result.begin(), result.end(), out);
  out[result.size()] = u'\0';
  return true;
}

HMODULE LoadJobProcessor(HMODULE instance) {
  WCHAR path[kModulePathChars] = {};
  const DWORD length = GetModuleFileNameW(instance, path, static_cast<DWORD>(kModulePathChars));
  // A path that filled the buffer may have been cut short.
  if (length == 0 || length >= kModulePathChars) return nullptr;
  WCHAR derived[kModulePathChars] = {};
  if (!DeriveJobProcessorPath(path, derived, kModulePathChars)) return nullptr;
  return LoadLibraryW(derived);
}

int BindJobProcessor(HMODULE module) {
  g_entries = {};
  if (module == nullptr) return 0;
  g_entries.DrvSplStartDoc = Lookup<DrvSplStartDocFn>(module, "DrvSplStartDoc");
  g_entries.DrvSplStartPage = Lookup<DrvSplJobFn>(module, "DrvSplStartPage");
  g_entries.DrvSplEndPage = Lookup<DrvSplJobFn>(module, "DrvSplEndPage");
  g_entries.DrvSplEndDoc = Lookup<DrvSplJobFn>(module, "DrvSplEndDoc");
  g_entries.DrvSplClose = Lookup<DrvSplCloseFn>(module, "DrvSplClose");
  g_entries.DrvSplAbort = Lookup<DrvSplJobFn>(module, "DrvSplAbort");
  g_entries.DrvSplWritePrinter = Lookup<DrvSplWritePrinterFn>(module, "DrvSplWritePrinter");
  return 1;
}

void UnloadJobProcessor(HMODULE module) {
  if (module != nullptr) FreeLibrary(module);
}

const JobProcessorEntries& JobProcessor() {
  return g_entries;
}

void EnsureJobProcessor(HMODULE instance) {
  if (g_module != nullptr) return;
  g_module = LoadJobProcessor(instance);
  BindJobProcessor(g_module);
}

void ReleaseJobProcessor() {
  UnloadJobProcessor(g_module);
  g_module = nullptr;
  BindJobProcessor(nullptr);
}

HMODULE JobProcessorModule() {
  return g_module;
}
