// The driver install of `printer add`: the three modules, the description
// file, the files it includes and the files that share its stem (plug-in
// module, model INI) go into
// the driver directory's version-3 folder; the model INI also goes into the
// Windows directory when it is not there yet.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/drvhost/compile.h"
#include "host/drvhost/drvhost.h"
#include "winplat/host.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"
#include "winplat/spooler_state.h"

namespace drvhost {
namespace fs = std::filesystem;
namespace {

constexpr const char* kModules[] = {"PRANDEqe.DLL", "TORVAqe.DLL", "MELSKOqe.DLL"};
// The glyph server program the job processor starts from its own folder;
// installed with the modules when the build has it.
constexpr const char* kGlyphServer = "KVWMRK__.DLL";
constexpr size_t kMaxHeaderScan = 64 * 1024;  // the product line is near the top
constexpr int kShownErrors = 5;               // of a description that does not compile

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The file in `dir` named `name` in any letter case, or an empty text.
std::string FindNoCase(const std::string& dir, const std::string& name) {
  std::error_code ec;
  if (fs::is_regular_file(fs::path(dir) / name, ec)) return (fs::path(dir) / name).string();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (Lower(it->path().filename().string()) == Lower(name) && it->is_regular_file(ec))
      return it->path().string();
  }
  return {};
}

// Copied beside the target and renamed over it, so a module that a running
// process has mapped keeps its old file and no reader sees a partial copy.
bool CopyFileAtomic(const std::string& from, const std::string& to, std::string& error) {
  if (std::string reason = CannotOpen(from); !reason.empty()) {
    error = reason;
    return false;
  }
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = "cannot open " + from + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  ::fstat(in, &st);
  std::string temp = to + ".part-" + std::to_string(::getpid());
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
  }
  int failure = ok ? 0 : errno;
  ::close(in);
  if (out >= 0) {
    if (ok && ::fsync(out) != 0) ok = false, failure = errno;
    if (::close(out) != 0 && ok) ok = false, failure = errno;
  }
  if (ok && ::rename(temp.c_str(), to.c_str()) != 0) ok = false, failure = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    error = "cannot copy " + from + " to " + to + ": " + std::strerror(failure);
  }
  return ok;
}

// The description's product text ("*Product: "Name""), or nothing.
std::string ReadProductText(const std::string& description) {
  std::ifstream in(description, std::ios::binary);
  std::string line;
  size_t scanned = 0;
  while (scanned < kMaxHeaderScan && std::getline(in, line)) {
    scanned += line.size() + 1;
    size_t p = line.find_first_not_of(" \t", line.empty() || line[0] != '*' ? line.size() : 1);
    if (p == std::string::npos || line.compare(p, 8, "Product:") != 0) continue;
    std::string value = line.substr(p + 8);
    size_t start = value.find_first_not_of(" \t\"");
    if (start == std::string::npos) return {};
    size_t end = value.find_first_of("\"\r\n", start);
    value = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    return value;
  }
  return {};
}

// The files a description names in `Include:` lines, recursively: like the
// driver's own reader, a relative name is taken from the including file's
// folder. Only bare file names are installed (a driver install copies into one
// folder); a name with a directory part, or one that is missing, is left to
// the driver's reader to report.
void CollectIncludes(const fs::path& file, std::vector<fs::path>& found, int depth) {
  constexpr int kMaxDepth = 8;     // the reader's own nesting bound
  constexpr size_t kMaxFiles = 64;  // and its bound on included files
  if (depth >= kMaxDepth || found.size() >= kMaxFiles) return;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    size_t p = line.find_first_not_of(" \t", line.empty() || line[0] != '*' ? line.size() : 1);
    if (p == std::string::npos || line.compare(p, 8, "Include:") != 0) continue;
    std::string name = line.substr(p + 8);
    size_t start = name.find_first_not_of(" \t\"");
    if (start == std::string::npos) continue;
    name = name.substr(start, name.find_first_of(" \t\"\r\n", start) - start);
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." ||
        name == "..")
      continue;
    std::string path = FindNoCase(file.parent_path().empty() ? "." : file.parent_path().string(),
                                  name);
    if (path.empty()) continue;
    bool known = false;
    for (const fs::path& f : found) known = known || Lower(f.filename().string()) == Lower(name);
    if (known || found.size() >= kMaxFiles) continue;
    found.emplace_back(path);
    CollectIncludes(path, found, depth + 1);
  }
}

std::string DriverDirectory() {
  DWORD needed = 0;
  GetPrinterDriverDirectoryA(nullptr, nullptr, 1, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::string dir(needed, '\0');
  if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir.data()),
                                  needed, &needed))
    return {};
  dir.resize(dir.find('\0'));
  return dir;
}

std::string WindowsDirectory() {
  char buffer[4096];
  UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return {};
  return std::string(buffer, n);
}

// The spooler's own forms, which a real spooler has from the start. Every
// install makes sure they are all there: a state that lacks some (a first
// install killed midway, say) is completed, and forms already there are kept
// as they are.
struct BuiltInForm {
  const char16_t* name;
  LONG width, height;  // 1/1000 mm
};
constexpr BuiltInForm kBuiltInForms[] = {
    {u"Letter", 215900, 279400},      {u"Legal", 215900, 355600},
    {u"A4", 210000, 297000},          {u"A3", 297000, 420000},
    {u"A5", 148000, 210000},          {u"B5 (JIS)", 182000, 257000},
    {u"Executive", 184150, 266700},   {u"Envelope #10", 104775, 241300},
    {u"Envelope DL", 110000, 220000},
};

bool AddBuiltInForms(std::string& error) {
  std::vector<FORM_INFO_1W> forms;
  for (const BuiltInForm& f : kBuiltInForms) {
    forms.push_back(FORM_INFO_1W{FORM_BUILTIN, const_cast<LPWSTR>(f.name), {f.width, f.height},
                                 {0, 0, f.width, f.height}});
  }
  if (!WinPlatAddBuiltInForms(forms.data(), static_cast<DWORD>(forms.size()))) {
    error = "cannot add the spooler's built-in forms: " + ErrorReason(GetLastError());
    return false;
  }
  return true;
}

// One file of an install: from the source to the driver folder; `from` is
// emptied when the installed file is the same already.
struct PlannedCopy {
  fs::path from;
  fs::path to;
  bool modelFile;  // the model's own file, not one of the driver's modules
};

// True when the two files hold the same bytes; false with `error` empty when
// they differ, set when one cannot be read.
bool SameContent(const fs::path& a, const fs::path& b, std::string& error) {
  error.clear();
  std::error_code ec;
  const uintmax_t sizeA = fs::file_size(a, ec);
  if (ec) {
    error = "cannot read " + a.string() + ": " + ec.message();
    return false;
  }
  const uintmax_t sizeB = fs::file_size(b, ec);
  if (ec) {
    error = "cannot read " + b.string() + ": " + ec.message();
    return false;
  }
  if (sizeA != sizeB) return false;
  std::ifstream inA(a, std::ios::binary), inB(b, std::ios::binary);
  if (!inA || !inB) {
    error = "cannot read " + (inA ? b : a).string();
    return false;
  }
  std::vector<char> bufferA(65536), bufferB(65536);
  for (uintmax_t left = sizeA; left > 0;) {
    const std::streamsize n = static_cast<std::streamsize>(std::min<uintmax_t>(left, bufferA.size()));
    if (!inA.read(bufferA.data(), n) || !inB.read(bufferB.data(), n)) {
      error = "cannot read " + (inA ? b : a).string();
      return false;
    }
    if (std::memcmp(bufferA.data(), bufferB.data(), static_cast<size_t>(n)) != 0) return false;
    left -= static_cast<uintmax_t>(n);
  }
  return true;
}

// The model files each existing printer uses in the driver folder: its
// description, the files beside it with the same stem, and the files it
// includes; as (printer, file) pairs.
std::vector<std::pair<std::string, fs::path>> FilesOfPrinters(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> used;
  std::u16string list(WinPlatEnumPrinters(nullptr, 0), u'\0');
  WinPlatEnumPrinters(list.data(), static_cast<DWORD>(list.size()));
  for (const std::u16string& name : SplitList(list)) {
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(name.c_str(), &printer, &defaults)) continue;
    DWORD needed = 0;
    std::vector<uint8_t> buffer;
    if (!GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed) &&
        GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed >= sizeof(DRIVER_INFO_2W)) {
      buffer.resize(needed);
      if (!GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed)) buffer.clear();
    }
    ClosePrinter(printer);
    if (buffer.empty()) continue;
    DRIVER_INFO_2W info;
    std::memcpy(&info, buffer.data(), sizeof info);
    if (info.pDataFile == nullptr) continue;
    const fs::path dataFile(Narrow(info.pDataFile));
    const std::string owner = Narrow(name);
    const std::string stem = Lower(dataFile.stem().string());
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (Lower(it->path().stem().string()) == stem) used.emplace_back(owner, it->path());
    }
    std::vector<fs::path> includes;
    CollectIncludes(dataFile, includes, 0);
    for (const fs::path& file : includes) used.emplace_back(owner, file);
  }
  return used;
}

}  // namespace

bool CheckInstallSources(const InstallRequest& request, std::string& error) {
  if (std::string reason = CannotOpen(request.description); !reason.empty()) {
    error = reason;
    return false;
  }
  for (const char* module : kModules) {
    std::string path = FindNoCase(request.modulesDir, module);
    if (path.empty()) path = (fs::path(request.modulesDir) / module).string();
    if (std::string reason = CannotOpen(path); !reason.empty()) {
      error = reason + " (give --modules DIR or set DRVHOST_MODULES)";
      return false;
    }
  }
  return true;
}

bool CheckModel(const std::string& description, std::string& error) {
  CompiledRecord record;
  const CompileOutcome outcome = CompileForHost(description, record, false, kShownErrors);
  if (!outcome.read) {
    error = description + " is no description file that can be read";
    return false;
  }
  if (!outcome.compiled) {
    error = description + " does not compile (it needs resolutions, page sizes and input slots)";
    return false;
  }
  if (outcome.errors > 0) {
    error = description + " has " + std::to_string(outcome.errors) +
            (outcome.errors == 1 ? " error" : " errors") + " (drvhost check shows them all)";
    return false;
  }
  // The driver loads the plug-in module named as the description with its
  // last three characters "DLL"; a model whose plug-in can't load never works.
  const fs::path source(description);
  const std::string file = source.filename().string();
  const std::string pluginName = file.size() < 3 ? std::string() : file.substr(0, file.size() - 3) + "DLL";
  const std::string dir = source.parent_path().empty() ? "." : source.parent_path().string();
  std::string plugin = pluginName.empty() ? std::string() : FindNoCase(dir, pluginName);
  if (plugin.empty()) plugin = (fs::path(dir) / pluginName).string();
  if (std::string reason = CannotOpen(plugin); !reason.empty()) {
    error = "its plug-in module is missing: " + reason;
    return false;
  }
  HMODULE module = LoadLibraryW(Wide(plugin).c_str());
  if (module == nullptr) {
    const DWORD code = GetLastError();
    error = "its plug-in module " + plugin +
            (code == ERROR_DLL_INIT_FAILED ? " does not load: its entry point refused"
                                           : " does not load: it is no shared object this "
                                             "system can load");
    return false;
  }
  FreeLibrary(module);
  return true;
}

bool InstallDriverFiles(const InstallRequest& request, InstallResult& result, std::string& error) {
  if (!CheckInstallSources(request, error)) return false;
  std::string base = DriverDirectory();
  if (base.empty()) {
    error = "the printer-driver directory cannot be had";
    return false;
  }
  fs::path target = fs::path(base) / "3";
  std::error_code ec;
  fs::create_directories(target, ec);
  if (!fs::is_directory(target, ec)) {
    error = "cannot create " + target.string() + ": " + ec.message();
    return false;
  }

  // The driver's own modules serve every printer alike: a different build
  // of them replaces the installed one, as a driver update does.
  std::vector<PlannedCopy> plan;
  for (const char* module : kModules)
    plan.push_back({FindNoCase(request.modulesDir, module), target / module, false});
  if (std::string server = FindNoCase(request.modulesDir, kGlyphServer); !server.empty())
    plan.push_back({server, target / kGlyphServer, false});

  // The model: the description and its companions (same stem, any
  // extension, any case), not a compiled-description cache, which the
  // driver builds itself; and the files it includes.
  fs::path description(request.description);
  std::string stem = Lower(description.stem().string());
  fs::path sourceDir = description.parent_path().empty() ? fs::path(".") : description.parent_path();
  std::vector<fs::path> inis;
  for (fs::directory_iterator it(sourceDir, ec), end; !ec && it != end; it.increment(ec)) {
    fs::path name = it->path().filename();
    std::string ext = Lower(name.extension().string());
    if (!it->is_regular_file(ec) || Lower(name.stem().string()) != stem || ext == ".bdd") continue;
    plan.push_back({it->path(), target / name, true});
    if (ext == ".ini") inis.push_back(name);
  }
  if (ec) {
    error = "cannot list " + sourceDir.string() + ": " + ec.message();
    return false;
  }
  std::vector<fs::path> includes;
  CollectIncludes(description, includes, 0);
  for (const fs::path& file : includes) plan.push_back({file, target / file.filename(), true});

  // Checked whole before anything is copied, so a refused add changes
  // nothing; then only what differs is copied, so the descriptions of the
  // other printers keep their files and their times.
  const std::vector<std::pair<std::string, fs::path>> used = FilesOfPrinters(target);
  for (PlannedCopy& copy : plan) {
    const std::string installed = FindNoCase(target.string(), copy.to.filename().string());
    if (installed.empty()) continue;
    copy.to = installed;  // the one file the driver finds, whatever its letter case
    if (SameContent(copy.from, copy.to, error)) {
      copy.from.clear();
      continue;
    }
    if (!error.empty()) return false;
    if (!copy.modelFile) continue;
    for (const auto& [printer, file] : used) {
      if (Lower(file.filename().string()) != Lower(copy.to.filename().string())) continue;
      error = copy.from.string() + " differs from " + copy.to.string() + ", which printer '" +
              printer + "' uses; give this model's files other names, or remove that printer";
      return false;
    }
  }
  for (const PlannedCopy& copy : plan) {
    if (!copy.from.empty() && !CopyFileAtomic(copy.from.string(), copy.to.string(), error))
      return false;
  }

  std::string windows = WindowsDirectory();
  for (const fs::path& ini : inis) {
    if (windows.empty()) {
      error = "the Windows directory cannot be had";
      return false;
    }
    if (FindNoCase(windows, ini.string()).empty() &&
        !CopyFileAtomic(FindNoCase(target.string(), ini.string()), (fs::path(windows) / ini).string(),
                        error))
      return false;
  }

  if (!AddBuiltInForms(error)) return false;

  result.dataFile = FindNoCase(target.string(), description.filename().string());
  result.driverPath = (target / "TORVAqe.DLL").string();
  result.configFile = (target / "PRANDEqe.DLL").string();
  result.driverName = ReadProductText(request.description);
  if (result.driverName.empty()) result.driverName = description.stem().string();
  return true;
}

}  // namespace drvhost
