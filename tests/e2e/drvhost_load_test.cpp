// drvhost's `printer load` on the installed sample model, run as separate
// processes on a temporary spooler state: the first load builds the compiled
// description and stores "BDD_Data", "BDD_Time" and "PDD_Time"; later loads
// take the stored form until the description changes or the stored form is
// damaged; the cache file serves the OS kinds without printer data; and a
// plug-in that is not inside the printer-driver directory is never loaded.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/support/sample_printer.h"
#include "winplat/host.h"
#include "winplat/spooler.h"

namespace {

using e2e::Result;
using e2e::Slurp;

namespace fs = std::filesystem;

using e2e::kBuiltModules;
using e2e::kBuiltSamples;
const std::string kPrinter = "Sample Office 6000";
constexpr size_t kStoredHeaderBytes = 362 + 53 * 20;  // header and descriptors of "BDD_Data"

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// The temporary paths are ASCII.
std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

int64_t ModificationTime(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

void SetModificationTime(const std::string& path, int64_t seconds) {
  timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class DrvhostLoadTest : public e2e::DrvhostTest {
 protected:
  void SetUp() override {
    for (const char* f : {"SO6000.PDD", "COMMON.PDD", "SO6000.DLL"})
      ASSERT_TRUE(fs::exists(kBuiltSamples + "/" + f)) << "sample model not built: " << f;
    ASSERT_NO_FATAL_FAILURE(DrvhostTest::SetUp());
  }

  Result Run(std::vector<std::string> args, const std::string& osVersion = {}) {
    if (!osVersion.empty()) args.insert(args.begin(), {"--os-version", osVersion});
    return DrvhostTest::Run(std::move(args));
  }

  // The sample installed; the compiled description that the install's own
  // load persisted is taken away again, so each test starts from a printer
  // whose description was never loaded.
  void AddSample() {
    Result add = AddSamplePrinter(kPrinter, kBuiltModules);
    ASSERT_EQ(add.exit, 0) << add.err;
    ForgetCompiledDescription();
  }
  void ForgetCompiledDescription() {
    std::error_code ec;
    fs::remove(Installed("SO6000.bdd"), ec);
    ASSERT_TRUE(WinPlatSetStateDirectory(state_.c_str()));
    HANDLE printer = nullptr;
    const std::u16string name(kPrinter.begin(), kPrinter.end());
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (OpenPrinterW(name.c_str(), &printer, &defaults)) {
      for (const char16_t* value : {u"BDD_Data", u"BDD_Time", u"PDD_Time"})
        DeletePrinterDataW(printer, value);
      ClosePrinter(printer);
    }
    WinPlatSetStateDirectory(nullptr);
  }
  Result Load(const std::string& osVersion = {}) { return Run({"printer", "load", kPrinter}, osVersion); }

  // The value's bytes as `printer data NAME VALUE` shows them; empty when
  // the value is missing.
  std::vector<uint8_t> Value(const std::string& value) {
    Result shown = Run({"printer", "data", kPrinter, value});
    std::vector<uint8_t> bytes;
    if (shown.exit != 0) return bytes;
    std::istringstream lines(shown.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line.substr(line.find(' ') + 1));
      for (std::string hex; fields >> hex;) bytes.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
    }
    return bytes;
  }
  int64_t Dword(const std::string& value) {
    std::vector<uint8_t> b = Value(value);
    if (b.size() != 4) return -1;
    return int64_t{b[0]} | int64_t{b[1]} << 8 | int64_t{b[2]} << 16 | int64_t{b[3]} << 24;
  }
  std::string ValueList() { return Run({"printer", "data", kPrinter}).out; }

  std::string Installed(const std::string& file) const { return state_ + "/drivers/x64/3/" + file; }
  std::string BuiltLine() const {
    return "description of '" + kPrinter + "': built from " + Installed("SO6000.PDD") + "\n";
  }
  std::string PrinterDataLine() const {
    return "description of '" + kPrinter + "': printer data (BDD_Data)\n";
  }
  std::string CacheFileLine() const {
    return "description of '" + kPrinter + "': cache file " + Installed("SO6000.bdd") + "\n";
  }

};

TEST_F(DrvhostLoadTest, FirstLoadBuildsAndStoresTheThreeValues) {
  AddSample();
  EXPECT_EQ(ValueList().find("BDD_"), std::string::npos);

  Result load = Load();
  ASSERT_EQ(load.exit, 0) << load.err;
  EXPECT_EQ(load.out, BuiltLine());

  std::string list = ValueList();
  EXPECT_NE(list.find("BDD_Time\tdword\t4\n"), std::string::npos) << list;
  EXPECT_NE(list.find("PDD_Time\tdword\t4\n"), std::string::npos) << list;
  std::vector<uint8_t> data = Value("BDD_Data");
  ASSERT_GT(data.size(), kStoredHeaderBytes);
  EXPECT_EQ(data[152] | data[153] << 8, 362);  // the stored header length
  EXPECT_EQ(Dword("PDD_Time"), ModificationTime(Installed("SO6000.PDD")) & 0xFFFFFFFF);
  EXPECT_FALSE(fs::exists(Installed("SO6000.bdd")));  // printer data, no cache file
}

TEST_F(DrvhostLoadTest, SecondLoadTakesTheStoredForm) {
  AddSample();
  ASSERT_EQ(Load().exit, 0);
  std::vector<uint8_t> data = Value("BDD_Data");
  int64_t pddTime = Dword("PDD_Time");

  Result again = Load();
  ASSERT_EQ(again.exit, 0) << again.err;
  EXPECT_EQ(again.out, PrinterDataLine());
  EXPECT_TRUE(Value("BDD_Data") == data);
  EXPECT_EQ(Dword("PDD_Time"), pddTime);
}

TEST_F(DrvhostLoadTest, TouchedDescriptionIsRebuilt) {
  AddSample();
  ASSERT_EQ(Load().exit, 0);
  std::vector<uint8_t> data = Value("BDD_Data");
  const std::string description = Installed("SO6000.PDD");
  const int64_t touched = ModificationTime(description) - 3600;
  SetModificationTime(description, touched);

  Result load = Load();
  ASSERT_EQ(load.exit, 0) << load.err;
  EXPECT_EQ(load.out, BuiltLine());
  EXPECT_EQ(Dword("PDD_Time"), touched & 0xFFFFFFFF);
  EXPECT_TRUE(Value("BDD_Data") == data);  // the same file compiles the same
  EXPECT_EQ(Load().out, PrinterDataLine());
}

TEST_F(DrvhostLoadTest, MissingBddTimeRebuilds) {
  AddSample();
  ASSERT_EQ(Load().exit, 0);
  ASSERT_TRUE(WinPlatSetStateDirectory(state_.c_str()));
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  const std::u16string name(kPrinter.begin(), kPrinter.end());
  ASSERT_TRUE(OpenPrinterW(name.c_str(), &printer, &admin));
  EXPECT_EQ(DeletePrinterDataW(printer, u"BDD_Time"), ERROR_SUCCESS);
  ClosePrinter(printer);
  WinPlatSetStateDirectory(nullptr);
  ASSERT_EQ(ValueList().find("BDD_Time"), std::string::npos);

  Result load = Load();
  ASSERT_EQ(load.exit, 0) << load.err;
  EXPECT_EQ(load.out, BuiltLine());
  EXPECT_EQ(Value("BDD_Time").size(), 4u);
}

TEST_F(DrvhostLoadTest, DamagedBddDataIsRebuiltAndOverwritten) {
  AddSample();
  ASSERT_EQ(Load().exit, 0);
  const std::vector<uint8_t> good = Value("BDD_Data");
  ASSERT_GT(good.size(), kStoredHeaderBytes + 16);

  std::vector<uint8_t> cut(good.begin(), good.end() - 16);
  std::vector<uint8_t> hugeCount = good;  // array 0's count at H
  hugeCount[362] = hugeCount[363] = hugeCount[364] = 0xFF;
  hugeCount[365] = 0x7F;
  std::vector<uint8_t> badHeaderLength = good;
  badHeaderLength[152] = 0xFF;
  badHeaderLength[153] = 0x7F;
  const struct {
    const char* what;
    std::string hex;
  } cases[] = {
      {"four bytes", "00112233"},
      {"cut inside the arrays", Hex(cut)},
      {"count beyond the value", Hex(hugeCount)},
      {"header length beyond the value", Hex(badHeaderLength)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Run({"printer", "data", kPrinter, "BDD_Data", "--set", "binary", c.hex}).exit, 0);
    Result load = Load();
    ASSERT_EQ(load.exit, 0) << load.err;
    EXPECT_EQ(load.out, BuiltLine());
    EXPECT_TRUE(Value("BDD_Data") == good);
    EXPECT_EQ(Load().out, PrinterDataLine());
  }
}

TEST_F(DrvhostLoadTest, NewerWindowsKeepTheCacheFile) {
  AddSample();
  const std::string cache = Installed("SO6000.bdd");
  Result first = Load("6.1");
  ASSERT_EQ(first.exit, 0) << first.err;
  EXPECT_EQ(first.out, BuiltLine());
  ASSERT_TRUE(fs::exists(cache));
  const std::string image = Slurp(cache);
  EXPECT_GT(image.size(), 2371u);
  EXPECT_EQ(ValueList().find("BDD_Data"), std::string::npos);

  // The cache file was written a moment after the description was read, so
  // the two may share a second: make the description clearly older.
  SetModificationTime(Installed("SO6000.PDD"), ModificationTime(cache) - 10);
  Result second = Load("6.1");
  ASSERT_EQ(second.exit, 0) << second.err;
  EXPECT_EQ(second.out, CacheFileLine());

  fs::resize_file(cache, image.size() - 8);  // cut inside the arrays
  Result cut = Load("6.1");
  ASSERT_EQ(cut.exit, 0) << cut.err;
  EXPECT_EQ(cut.out, BuiltLine());
  EXPECT_EQ(fs::file_size(cache), image.size());  // written whole again
  SetModificationTime(Installed("SO6000.PDD"), ModificationTime(cache) - 10);
  EXPECT_EQ(Load("6.1").out, CacheFileLine());
}

TEST_F(DrvhostLoadTest, PluginOutsideTheDriverDirectoryIsNotLoaded) {
  AddSample();
  // Printers whose description, and so the plug-in beside it, is not a file
  // of the printer-driver directory: one elsewhere, one reached through "..".
  const std::string outside = (dir_ / "outside").string();
  fs::create_directories(outside);
  for (const char* f : {"SO6000.PDD", "COMMON.PDD", "SO6000.DLL"})
    fs::copy_file(kBuiltSamples + "/" + f, outside + "/" + f);
  const struct {
    std::u16string name;
    std::string description;
  } cases[] = {
      {u"Outside", outside + "/SO6000.PDD"},
      {u"Walks back", state_ + "/drivers/x64/3/../3/SO6000.PDD"},
  };
  ASSERT_TRUE(WinPlatSetStateDirectory(state_.c_str()));
  const std::u16string port = u"LPT1:", driver = u"Sample Office 6000";
  const std::u16string graphics = Utf16(Installed("TORVAqe.DLL"));
  const std::u16string config = Utf16(Installed("PRANDEqe.DLL"));
  for (const auto& c : cases) {
    const std::u16string data = Utf16(c.description);
    WINPLAT_PRINTER_SPEC spec{c.name.c_str(), port.c_str(),   driver.c_str(), graphics.c_str(),
                              data.c_str(),   config.c_str(), 3};
    ASSERT_TRUE(WinPlatAddPrinter(&spec));
  }
  WinPlatSetStateDirectory(nullptr);

  for (const auto& c : cases) {
    const std::string name(c.name.begin(), c.name.end());
    SCOPED_TRACE(name);
    Result load = Run({"printer", "load", name});
    EXPECT_EQ(load.exit, 1) << load.out;
    EXPECT_NE(load.err.find("no description loaded"), std::string::npos) << load.err;
    EXPECT_EQ(Run({"printer", "data", name}).out.find("BDD_"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(outside + "/SO6000.bdd"));
}

TEST_F(DrvhostLoadTest, UnknownPrinterAndBadUsage) {
  Result unknown = Run({"printer", "load", "Nobody"});
  EXPECT_EQ(unknown.exit, 1);
  EXPECT_NE(unknown.err.find("Nobody"), std::string::npos) << unknown.err;
  EXPECT_EQ(Run({"printer", "load"}).exit, 2);
  EXPECT_EQ(Run({"printer", "load", "A", "B"}).exit, 2);
  Result help = Run({"printer", "--help"});
  EXPECT_NE(help.out.find("printer load NAME"), std::string::npos);
}

// A "BDD_Time" of another type is not current for the library: the load
// rebuilds, and says so, though the rebuilt "BDD_Data" is the same bytes.
TEST_F(DrvhostLoadTest, BddTimeOfAnotherTypeIsReportedAsBuilt) {
  AddSample();
  ASSERT_EQ(Load().exit, 0);
  const std::vector<uint8_t> data = Value("BDD_Data");
  ASSERT_EQ(Run({"printer", "data", kPrinter, "BDD_Time", "--set", "string", "yesterday"}).exit, 0);
  Result load = Load();
  ASSERT_EQ(load.exit, 0) << load.err;
  EXPECT_EQ(load.out, BuiltLine());
  EXPECT_TRUE(Value("BDD_Data") == data);
  EXPECT_NE(ValueList().find("BDD_Time\tdword\t4\n"), std::string::npos);
  EXPECT_EQ(Load().out, PrinterDataLine());
}

// A cache file far over the library's size cap is never read whole, by the
// module or by drvhost: it is rebuilt. The child may allocate little, so a
// whole read of the file would end it.
TEST_F(DrvhostLoadTest, AHugeCacheFileIsNotReadWhole) {
  AddSample();
  const std::string cache = Installed("SO6000.bdd");
  SetModificationTime(Installed("SO6000.PDD"), ::time(nullptr) - 3600);
  {
    std::ofstream make(cache, std::ios::binary);
  }
  fs::resize_file(cache, uint64_t{1} << 30);  // sparse: no disk, no time
  std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
  asan += std::string(asan.empty() ? "" : ":") + "allocator_may_return_null=1:max_allocation_size_mb=32";
  std::vector<std::string> args{"--os-version", "6.1", "--state", state_, "printer", "load", kPrinter};
  Result load = e2e::RunDrvhost(args, dir_.string(), {{"ASAN_OPTIONS", asan}});
  ASSERT_EQ(load.exit, 0) << load.err;
  EXPECT_EQ(load.out, BuiltLine());
  EXPECT_LT(fs::file_size(cache), uint64_t{1} << 20);  // the rebuilt image
}

// The first build on a fresh printer adds the spooler forms its papers
// lack; it numbers the papers as the builds after it do, so the cache file
// (which holds the paper ids) is the same bytes when built again.
TEST_F(DrvhostLoadTest, TheFirstBuildNumbersPapersAsLaterBuilds) {
  AddSample();
  const std::string cache = Installed("SO6000.bdd");
  ASSERT_EQ(Load("6.1").out, BuiltLine());
  const std::string first = Slurp(cache);
  SetModificationTime(Installed("SO6000.PDD"), ModificationTime(cache) + 10);  // newer: rebuilt
  ASSERT_EQ(Load("6.1").out, BuiltLine());
  EXPECT_TRUE(Slurp(cache) == first);
}

}  // namespace
