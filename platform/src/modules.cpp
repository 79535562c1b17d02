// Modules over dlopen: our own HMODULE table (the handle is the object's
// base address, as on Windows) with reference counts, the Windows search
// for a bare file name, exports through dlsym, and the registration a
// module's entry point makes while it is still being loaded.
//
// No dl* function is called with the table locked: a module's constructor
// runs inside dlopen and calls back into the table.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/files.h"
#include "internal/state.h"
#include "internal/text.h"
#include "winplat/kernel.h"
#include "winplat/module_entry.h"

namespace {

struct Module {
  std::string path;     // canonical host path
  void* dl = nullptr;   // our dlopen reference, if we hold one
  long refs = 0;        // LoadLibrary count; 0 for a module only registered
  bool attachFailed = false;
};

struct ModuleTable {
  std::mutex lock;
  std::map<uintptr_t, Module> modules;  // by base address
};

ModuleTable& Table() {
  static ModuleTable* table = new ModuleTable;
  return *table;
}

std::string CanonicalPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

uintptr_t BaseOfAddress(const void* address, std::string* file) {
  Dl_info info{};
  if (address == nullptr || ::dladdr(address, &info) == 0) return 0;
  if (file != nullptr) *file = info.dli_fname != nullptr ? info.dli_fname : "";
  return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

uintptr_t BaseOfHandle(void* dl) {
  link_map* map = nullptr;
  if (::dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return 0;
  return BaseOfAddress(map->l_ld, nullptr);
}

// The main program, found once when the library loads (before any thread
// can be inside dlopen).
// Both are constant-initialised, so the constructor below may run before
// the file's other initialisers.
uintptr_t g_mainBase = 0;
const std::string* g_mainPathText = nullptr;
__attribute__((constructor)) void FindMainProgram() {
  if (void* self = ::dlopen(nullptr, RTLD_NOW)) {
    g_mainBase = BaseOfHandle(self);
    ::dlclose(self);
  }
  g_mainPathText = new std::string(CanonicalPath("/proc/self/exe"));
}
const std::string& MainPath() { return *g_mainPathText; }

std::u16string FileNameOf(std::u16string_view path) {
  size_t slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// A name without an extension gets ".DLL"; a trailing "." means none.
std::u16string WithExtension(std::u16string name) {
  std::u16string file = FileNameOf(name);
  if (!file.empty() && file.back() == u'.')
    name.pop_back();
  else if (file.find(u'.') == std::u16string::npos)
    name += u".DLL";
  return name;
}

bool IsBareName(std::u16string_view name) {
  return name.find_first_of(u"\\/") == std::u16string_view::npos;
}

// The base of a table entry whose file name equals `file` ignoring case.
uintptr_t FindByFileName(ModuleTable& t, std::u16string_view file) {
  for (const auto& [base, m] : t.modules)
    if (winplat::EqualFolded(FileNameOf(winplat::FromUtf8(m.path)), file)) return base;
  return 0;
}

// Objects the dynamic linker has loaded: their path and an address inside.
struct Loaded {
  std::string path;
  const void* address;
};
std::vector<Loaded> LoadedObjects() {
  std::vector<Loaded> out;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name == nullptr || info->dlpi_name[0] == 0) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
          static_cast<std::vector<Loaded>*>(data)->push_back(
              {info->dlpi_name,
               reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr)});
          break;
        }
        return 0;
      },
      &out);
  return out;
}

// Registers an object without taking a reference; answers its base.
uintptr_t Register(uintptr_t base, const std::string& path) {
  if (base == 0) return 0;
  ModuleTable& t = Table();
  std::lock_guard guard(t.lock);
  auto [it, fresh] = t.modules.try_emplace(base);
  if (fresh || it->second.refs == 0) it->second.path = path;
  return base;
}

// A loaded object by file name (bare) or canonical path, registered.
uintptr_t FindLoadedObject(std::u16string_view name, bool bare) {
  for (const Loaded& o : LoadedObjects()) {
    std::string canonical = CanonicalPath(o.path);
    bool match = bare ? winplat::EqualFolded(FileNameOf(winplat::FromUtf8(canonical)), name) ||
                            winplat::EqualFolded(FileNameOf(winplat::FromUtf8(o.path)), name)
                      : canonical == winplat::ToUtf8(name);
    if (match) return Register(BaseOfAddress(o.address, nullptr), canonical);
  }
  return 0;
}

void EnsureMainRegistered() {
  if (g_mainBase != 0) Register(g_mainBase, MainPath());
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Takes one more reference on an already known module (bare-name hit).
HMODULE AddReference(uintptr_t base) {
  ModuleTable& t = Table();
  std::string path;
  {
    std::lock_guard guard(t.lock);
    auto it = t.modules.find(base);
    if (it == t.modules.end()) return nullptr;
    if (base == g_mainBase || it->second.dl != nullptr) {
      ++it->second.refs;
      return reinterpret_cast<HMODULE>(base);
    }
    path = it->second.path;
  }
  // Loaded by someone else: pin it with a reference of our own.
  void* dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (dl == nullptr) return nullptr;
  std::unique_lock guard(t.lock);
  auto it = t.modules.find(base);
  if (it == t.modules.end()) {
    guard.unlock();
    ::dlclose(dl);
    return nullptr;
  }
  ++it->second.refs;
  if (it->second.dl == nullptr) {
    it->second.dl = dl;
  } else {
    guard.unlock();
    ::dlclose(dl);
  }
  return reinterpret_cast<HMODULE>(base);
}

HMODULE LoadPath(const std::string& hostPath) {
  if (!IsRegularFile(hostPath)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string path = CanonicalPath(hostPath);
  void* dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    if (std::getenv("WINPLAT_TRACE_LOAD") != nullptr) std::fprintf(stderr, "winplat: %s\n", ::dlerror());
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  uintptr_t base = BaseOfHandle(dl);
  ModuleTable& t = Table();
  std::unique_lock guard(t.lock);
  auto [it, fresh] = t.modules.try_emplace(base);
  Module& m = it->second;
  if (fresh || m.refs == 0) m.path = path;
  if (m.dl == nullptr) {
    if (m.attachFailed) {  // the entry point refused: unload again
      t.modules.erase(it);
      guard.unlock();
      ::dlclose(dl);
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
    m.dl = dl;
    dl = nullptr;
  }
  ++m.refs;
  guard.unlock();
  if (dl != nullptr) ::dlclose(dl);  // we already hold one
  return reinterpret_cast<HMODULE>(base);
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

WINAPI_DECL HMODULE LoadLibraryExW(LPCWSTR name, HANDLE, DWORD) {
  if (name == nullptr || *name == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string wanted = WithExtension(std::u16string(winplat::WideView(name)));
  if (!IsBareName(wanted)) return LoadPath(winplat::ToHostPath(wanted));
  // A bare name: a module of that name already loaded, else the program's
  // folder, else the current folder.
  EnsureMainRegistered();
  uintptr_t known = 0;
  {
    ModuleTable& t = Table();
    std::lock_guard guard(t.lock);
    known = FindByFileName(t, wanted);
  }
  if (known == 0) known = FindLoadedObject(wanted, true);
  if (known != 0)
    if (HMODULE m = AddReference(known)) return m;
  for (const std::string& dir : {DirectoryOf(MainPath()), std::string(".")}) {
    std::string candidate = winplat::ToHostPath(winplat::FromUtf8(dir) + u"/" + wanted);
    if (IsRegularFile(candidate)) return LoadPath(candidate);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

WINAPI_DECL HMODULE LoadLibraryW(LPCWSTR name) { return LoadLibraryExW(name, nullptr, 0); }

WINAPI_DECL HMODULE LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryExW(winplat::AnsiToWide(name).c_str(), reserved, flags);
}

WINAPI_DECL HMODULE LoadLibraryA(LPCSTR name) { return LoadLibraryExA(name, nullptr, 0); }

WINAPI_DECL HMODULE GetModuleHandleW(LPCWSTR name) {
  EnsureMainRegistered();
  if (name == nullptr) return reinterpret_cast<HMODULE>(g_mainBase);
  std::u16string wanted = WithExtension(std::u16string(winplat::WideView(name)));
  bool bare = IsBareName(wanted);
  std::u16string canonical = bare ? wanted : winplat::FromUtf8(CanonicalPath(winplat::ToHostPath(wanted)));
  uintptr_t found = 0;
  {
    ModuleTable& t = Table();
    std::lock_guard guard(t.lock);
    if (bare) {
      found = FindByFileName(t, wanted);
    } else {
      for (const auto& [base, m] : t.modules)
        if (winplat::FromUtf8(m.path) == canonical) found = base;
    }
  }
  if (found == 0) found = FindLoadedObject(canonical, bare);
  if (found == 0) SetLastError(ERROR_MOD_NOT_FOUND);
  return reinterpret_cast<HMODULE>(found);
}

WINAPI_DECL void* GetProcAddress(HMODULE module, LPCSTR name) {
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) {  // ordinals are not served
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  EnsureMainRegistered();
  uintptr_t base = module == nullptr ? g_mainBase : reinterpret_cast<uintptr_t>(module);
  void* dl = nullptr;
  std::string path;
  {
    ModuleTable& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.modules.find(base);
    if (it == t.modules.end()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    dl = it->second.dl;
    path = it->second.path;
  }
  void* temporary = nullptr;
  if (dl == nullptr) {
    temporary = base == g_mainBase ? ::dlopen(nullptr, RTLD_NOW)
                                   : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    dl = temporary;
  }
  void* symbol = dl != nullptr ? ::dlsym(dl, name) : nullptr;
  if (temporary != nullptr) ::dlclose(temporary);
  // Only the module's own exports count, not those of what it links.
  if (symbol == nullptr || BaseOfAddress(symbol, nullptr) != base) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return symbol;
}

WINAPI_DECL BOOL FreeLibrary(HMODULE module) {
  uintptr_t base = reinterpret_cast<uintptr_t>(module);
  void* dl = nullptr;
  {
    ModuleTable& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.modules.find(base);
    if (it == t.modules.end()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    if (it->second.refs == 0 || base == g_mainBase) return TRUE;
    if (--it->second.refs > 0) return TRUE;
    dl = it->second.dl;
    it->second.dl = nullptr;
  }
  if (dl != nullptr) ::dlclose(dl);  // runs the detach when this was the last use
  ModuleTable& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.modules.find(base);
  if (it != t.modules.end() && it->second.refs == 0 && it->second.dl == nullptr)
    t.modules.erase(it);
  return TRUE;
}

WINAPI_DECL DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  EnsureMainRegistered();
  uintptr_t base = module == nullptr ? g_mainBase : reinterpret_cast<uintptr_t>(module);
  std::u16string path;
  {
    ModuleTable& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.modules.find(base);
    if (it == t.modules.end()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = winplat::FromUtf8(it->second.path);
  }
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {  // cut and terminated; the answer is the size
    std::memcpy(buffer, path.data(), (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(path.size());
}

WINAPI_DECL HMODULE WinPlatModuleFromAddress(const void* address) {
  std::string file;
  uintptr_t base = BaseOfAddress(address, &file);
  if (base == 0) return nullptr;
  if (base == g_mainBase) {
    EnsureMainRegistered();
    return reinterpret_cast<HMODULE>(base);
  }
  {
    ModuleTable& t = Table();
    std::lock_guard guard(t.lock);
    if (t.modules.count(base) != 0) return reinterpret_cast<HMODULE>(base);
  }
  return reinterpret_cast<HMODULE>(Register(base, CanonicalPath(file)));
}

WINAPI_DECL void WinPlatModuleAttached(HMODULE module, BOOL ok) {
  if (ok) return;
  ModuleTable& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.modules.find(reinterpret_cast<uintptr_t>(module));
  if (it != t.modules.end()) it->second.attachFailed = true;
}

WINAPI_DECL void WinPlatModuleDetached(HMODULE module) {
  ModuleTable& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.modules.find(reinterpret_cast<uintptr_t>(module));
  if (it != t.modules.end() && it->second.refs == 0 && it->second.dl == nullptr)
    t.modules.erase(it);
}
