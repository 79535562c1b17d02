// The graphics module's loader of the compiled description: which persisted
// form each OS kind reads, the reuse of the process block, the refusal of
// short or damaged images, the paper-id fix-up that adds no form and the
// printer memory budget. The persisted forms are written by the library's
// own writers from the sample model, as the other modules leave them.
#include "graphics/render/description/description_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "graphics/render/device/pdev.h"
#include "library/compiled/bdd_cache.h"
#include "library/compiled/bdd_fixup.h"
#include "library/compiled/description_data.h"
#include "library/compiled/description_queries.h"
#include "library/settings/devmode_store.h"
#include "lifecycle/support/bdd_test_printer.h"

namespace {

using bddtest::OwnRecord;
using bddtest::SamplePrinter;
using bddtest::Wide;

constexpr char kModel[] = "Sample Office 6000";

// A zero-filled settings record for the sample printer.
std::unique_ptr<DriverDevmode> MakeSettings(HANDLE printer, int osKind, const char* model = kModel) {
  auto settings = std::make_unique<DriverDevmode>();
  std::memset(static_cast<void*>(settings.get()), 0, sizeof(DriverDevmode));
  settings->OsKind = static_cast<WORD>(osKind);
  settings->PrinterHandle = printer;
  // The field is not terminated when full, so a name of its whole size fits.
  std::memcpy(settings->ModelName, model, std::min(std::strlen(model), sizeof settings->ModelName));
  return settings;
}

// A device record that owns a settings record: zero-filled, with the
// description path at its fixed offset.
struct FakeDevice {
  explicit FakeDevice(const std::u16string& path) : path_(path) {
    device_.DescriptionPath = path_.data();
  }
  void* get() { return &device_; }
  std::u16string path_;
  PDEV device_{};
};

std::string ProductTextOf(HGLOBAL block) {
  BddHeader* record = LockDescriptionData(block);
  if (record == nullptr) return "<no record>";
  BddArray* product = &record->Arrays[BddArrayIndex::ProductName];
  std::string text = "<no text>";
  if (product->Handle != nullptr && LockBddArrays(product, 1) != 0) {
    std::span<uint8_t> element = BddElement(*product, 0);
    text.assign(reinterpret_cast<const char*>(element.data()),
                strnlen(reinterpret_cast<const char*>(element.data()), element.size()));
  }
  UnlockBddArrays(product, 1);
  UnlockDescriptionData(block);
  return text;
}

bool BlockHasArrays(HGLOBAL block) {
  BddHeader* record = LockDescriptionData(block);
  if (record == nullptr) return false;
  bool any = false;
  for (const BddArray& array : record->Arrays) any = any || array.Handle != nullptr;
  UnlockDescriptionData(block);
  return any;
}

DWORD FormCount(HANDLE printer) {
  DWORD needed = 0, returned = 0;
  EnumFormsW(printer, 1, nullptr, 0, &needed, &returned);
  std::vector<uint8_t> buffer(needed);
  if (needed != 0 && !EnumFormsW(printer, 1, buffer.data(), needed, &needed, &returned)) return 0;
  return returned;
}

class DescriptionLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer_.ready());
    ASSERT_EQ(InitDescriptionData(), 1);
    path_ = Wide(printer_.description());
  }
  void TearDown() override {
    DropLoaderCache();
    ShutdownDescriptionData();
  }

  // Replaces the description file's text (before anything is compiled).
  void EditDescription(const std::string& pattern, const std::string& replacement) {
    std::vector<uint8_t> bytes = bddtest::ReadAll(printer_.description());
    std::string text(bytes.begin(), bytes.end());
    text = std::regex_replace(text, std::regex(pattern), replacement);
    bddtest::WriteAll(printer_.description(), {text.begin(), text.end()});
    bddtest::SetModified(printer_.description(), printer_.describedModified());
  }

  // Compiles the description and stores "BDD_Data" (with its times) as the
  // library does on printer-data systems.
  void StorePrinterData() {
    OwnRecord record;
    ASSERT_EQ(BuildCompiledDescription(printer_.handle(), record.get(), path_.c_str()), 1);
    ASSERT_EQ(WritePrinterData(record), 1);
  }
  int WritePrinterData(OwnRecord& record) {
    return WriteBddPrinterData(printer_.handle(), record.get(), printer_.description().c_str());
  }

  // Compiles, fixes up and writes the cache file as the library does on the
  // other systems.
  void StoreCacheFile() {
    OwnRecord record;
    ASSERT_EQ(BuildCompiledDescription(printer_.handle(), record.get(), path_.c_str()), 1);
    ASSERT_EQ(RunBddFixups(record.get(), printer_.handle()), 1);
    ASSERT_EQ(WriteBddFile(record.get(), printer_.cacheFile().c_str()), 1);
  }

  // Back to a process without a description.
  void ForgetDescription() {
    ReleaseDescriptionData(nullptr, 1);
    DropLoaderCache();
  }

  SamplePrinter printer_;
  std::u16string path_;
};

// ---- which persisted form each OS kind reads ----

struct KindCase {
  int osKind;
  bool printerData;
};

TEST_F(DescriptionLoaderTest, EachOsKindReadsOnlyItsOwnForm) {
  const KindCase cases[] = {{7, true},   {8, true},  {10, true}, {11, true}, {12, true},
                            {1, false},  {4, false}, {5, false}, {6, false}, {9, false},
                            {13, false}, {0, false}};
  StoreCacheFile();
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.osKind);
    ForgetDescription();
    auto settings = MakeSettings(printer_.handle(), c.osKind);
    EXPECT_EQ(LoadPrinterDescription(settings.get(), path_.c_str()), c.printerData ? 0 : 1);
  }
  ForgetDescription();
  std::filesystem::remove(printer_.cacheFile());
  StorePrinterData();
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.osKind);
    ForgetDescription();
    auto settings = MakeSettings(printer_.handle(), c.osKind);
    EXPECT_EQ(LoadPrinterDescription(settings.get(), path_.c_str()), c.printerData ? 1 : 0);
  }
}

TEST_F(DescriptionLoaderTest, PrinterDataKindWithoutBddDataFailsEvenWithCacheFile) {
  StoreCacheFile();
  auto settings = MakeSettings(printer_.handle(), 10);
  EXPECT_EQ(LoadPrinterDescription(settings.get(), path_.c_str()), 0);
  EXPECT_FALSE(BlockHasArrays(ProcessDescriptionBlock()));
  EXPECT_FALSE(printer_.HasValue(u"BDD_Data"));  // nothing is ever written here
}

TEST_F(DescriptionLoaderTest, PrinterDataIsUsedWithoutLookingAtItsTimes) {
  StorePrinterData();
  ASSERT_EQ(DeletePrinterDataW(printer_.handle(), u"PDD_Time"), 0u);
  ASSERT_EQ(DeletePrinterDataW(printer_.handle(), u"BDD_Time"), 0u);
  bddtest::SetModified(printer_.description(), printer_.describedModified() + 7200);
  auto settings = MakeSettings(printer_.handle(), 10);
  ASSERT_EQ(LoadPrinterDescription(settings.get(), path_.c_str()), 1);
  EXPECT_EQ(settings->DescriptionHandle, ProcessDescriptionBlock());
  EXPECT_EQ(ProductTextOf(ProcessDescriptionBlock()), kModel);
}

TEST_F(DescriptionLoaderTest, CacheFileIsReadWhateverItsAge) {
  StoreCacheFile();
  // Older than the description, and then the description gone altogether.
  bddtest::SetModified(printer_.cacheFile(), printer_.describedModified() - 86400);
  auto settings = MakeSettings(printer_.handle(), 4);
  ASSERT_EQ(LoadPrinterDescription(settings.get(), path_.c_str()), 1);
  EXPECT_EQ(ProductTextOf(ProcessDescriptionBlock()), kModel);

  ForgetDescription();
  std::filesystem::remove(printer_.description());
  auto other = MakeSettings(printer_.handle(), 4);
  EXPECT_EQ(LoadPrinterDescription(other.get(), path_.c_str()), 1);
}

// ---- what a load leaves in the block ----

// The index of the paper whose display text begins with `prefix`, or -1.
int PaperIndexOf(const BddHeader& record, std::u16string_view prefix) {
  for (int i = 0; i < record.Arrays[BddArrayIndex::PaperDisplayNames].Count; ++i) {
    std::span<uint8_t> text = BddElement(record, BddArrayIndex::PaperDisplayNames, i);
    std::u16string_view name(reinterpret_cast<const char16_t*>(text.data()), text.size() / 2);
    if (name.substr(0, prefix.size()) == prefix) return i;
  }
  return -1;
}

TEST_F(DescriptionLoaderTest, PrinterDataLoadIsFixedUpWithoutAddingForms) {
  // A fresh spooler lists Letter and A4; most of the sample's papers match
  // neither, and the library's own fix-up would add forms for them.
  StorePrinterData();
  const DWORD forms = FormCount(printer_.handle());
  ASSERT_EQ(forms, 2u);
  auto settings = MakeSettings(printer_.handle(), 10);
  ASSERT_EQ(LoadPrinterDescription(settings.get(), path_.c_str()), 1);
  EXPECT_EQ(FormCount(printer_.handle()), forms);

  BddHeader* record = LockDescriptionData(ProcessDescriptionBlock());
  ASSERT_NE(record, nullptr);
  for (int k = 0; k < BddArrayCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(BYVAL(record->Arrays[k].PendingFixup), BddFixupNone);
  }
  ASSERT_EQ(LockBddArrays(record->Arrays, BddArrayCount), 1);
  // The texts are widened, so the display names read as UTF-16.
  const int letter = PaperIndexOf(*record, u"Letter 8.5 x 11 in");
  const int a4 = PaperIndexOf(*record, u"A4 210 x 297 mm");
  ASSERT_GE(letter, 0);
  ASSERT_GE(a4, 0);
  EXPECT_EQ(BddWordAt(*record, BddArrayIndex::PaperIds, letter, 0), 1);  // form 1
  EXPECT_EQ(BddWordAt(*record, BddArrayIndex::PaperIds, a4, 0), 2);      // form 2
  const int custom = BYVAL(record->CustomPage.PaperIndex);
  const int alias = BYVAL(record->CustomPage.AliasIndex);
  EXPECT_EQ(BddWordAt(*record, BddArrayIndex::PaperIds, custom, 0), 256);
  EXPECT_EQ(BddWordAt(*record, BddArrayIndex::PaperIds, alias, 0), 257);
  // Every other paper matched no form and is numbered from 258 on.
  uint16_t next = 258;
  const int papers = BYVAL(record->Arrays[BddArrayIndex::PaperIds].Count);
  EXPECT_EQ(papers, 15);
  for (int i = 0; i < papers; ++i) {
    if (i == letter || i == a4 || i == custom || i == alias) continue;
    SCOPED_TRACE(i);
    EXPECT_EQ(BddWordAt(*record, BddArrayIndex::PaperIds, i, 0), next++);
  }
  UnlockBddArrays(record->Arrays, BddArrayCount);
  UnlockDescriptionData(ProcessDescriptionBlock());
}

// ---- reuse of the process block ----

TEST_F(DescriptionLoaderTest, SecondDeviceOfTheSameModelReusesWithoutReading) {
  StorePrinterData();
  auto first = MakeSettings(printer_.handle(), 10);
  ASSERT_EQ(LoadPrinterDescription(first.get(), path_.c_str()), 1);
  HGLOBAL block = ProcessDescriptionBlock();
  ASSERT_EQ(DeletePrinterDataW(printer_.handle(), u"BDD_Data"), 0u);

  // Same model, no path: reused although nothing could be read any more.
  auto second = MakeSettings(printer_.handle(), 10);
  EXPECT_EQ(LoadPrinterDescription(second.get(), nullptr), 1);
  EXPECT_EQ(second->DescriptionHandle, block);
  EXPECT_EQ(ProductTextOf(block), kModel);

  // Another model and another path must load, and can't.
  auto other = MakeSettings(printer_.handle(), 10, "Other Model");
  EXPECT_EQ(LoadPrinterDescription(other.get(), u"/elsewhere/OTHER.PDD"), 0);
  EXPECT_FALSE(BlockHasArrays(ProcessDescriptionBlock()));
  // The failed load dropped the cached names: the first model loads again.
  EXPECT_EQ(LoadPrinterDescription(first.get(), path_.c_str()), 0);
}

TEST_F(DescriptionLoaderTest, CacheFileDeviceOfTheSameModelReusesWithoutReading) {
  StoreCacheFile();
  auto first = MakeSettings(printer_.handle(), 4);
  ASSERT_EQ(LoadPrinterDescription(first.get(), path_.c_str()), 1);
  std::filesystem::remove(printer_.cacheFile());
  auto second = MakeSettings(printer_.handle(), 4);
  EXPECT_EQ(LoadPrinterDescription(second.get(), u"/elsewhere/OTHER.PDD"), 1);
  EXPECT_EQ(second->DescriptionHandle, ProcessDescriptionBlock());
}

TEST_F(DescriptionLoaderTest, EmptyModelNameReusesOnlyThroughThePath) {
  StoreCacheFile();
  auto first = MakeSettings(printer_.handle(), 4);
  ASSERT_EQ(LoadPrinterDescription(first.get(), path_.c_str()), 1);
  std::filesystem::remove(printer_.cacheFile());

  // The path matches without regard to letter case.
  std::u16string upper = path_;
  for (char16_t& c : upper) c = (c >= u'a' && c <= u'z') ? c - u'a' + u'A' : c;
  auto samePath = MakeSettings(printer_.handle(), 4, "");
  EXPECT_EQ(LoadPrinterDescription(samePath.get(), upper.c_str()), 1);
  EXPECT_EQ(samePath->DescriptionHandle, ProcessDescriptionBlock());

  // No model and no path: nothing to reuse by, nothing to load.
  auto noPath = MakeSettings(printer_.handle(), 4, "");
  EXPECT_EQ(LoadPrinterDescription(noPath.get(), nullptr), 0);
  EXPECT_FALSE(BlockHasArrays(ProcessDescriptionBlock()));
}

TEST_F(DescriptionLoaderTest, OwningDevicePathIsUsedAndReused) {
  StoreCacheFile();
  FakeDevice device(path_);
  auto settings = MakeSettings(printer_.handle(), 4, "");
  settings->OwnerContext = device.get();
  EXPECT_EQ(OwnerDescriptionPath(settings.get()), device.path_.c_str());
  ASSERT_EQ(LoadPrinterDescription(settings.get(), nullptr), 1);
  std::filesystem::remove(printer_.cacheFile());
  // Without a model name the queries' loader still reuses through the
  // owner's path.
  EXPECT_EQ(MakeGraphicsDescriptionCurrent(settings.get()), 1);
  EXPECT_EQ(settings->DescriptionHandle, ProcessDescriptionBlock());
}

TEST_F(DescriptionLoaderTest, QueriesLoadThroughTheGraphicsLoader) {
  StorePrinterData();
  SetDescriptionCurrentFn(MakeGraphicsDescriptionCurrent);
  FakeDevice device(path_);
  auto settings = MakeSettings(printer_.handle(), 10);
  settings->OwnerContext = device.get();
  char version[41] = {};
  EXPECT_EQ(GetDescriptionVersion(settings.get(), version), 40);
  EXPECT_STREQ(version, "2.10");
  EXPECT_EQ(GetPrinterFontCount(settings.get()), 80);
  EXPECT_EQ(settings->DescriptionHandle, ProcessDescriptionBlock());
  SetDescriptionCurrentFn(nullptr);
}

TEST_F(DescriptionLoaderTest, DescriptionWithoutProductNeverCountsAsLoaded) {
  EditDescription(R"(\*Product: [^\r\n]*)", "*% no product");
  StorePrinterData();
  auto settings = MakeSettings(printer_.handle(), 10);
  EXPECT_EQ(LoadPrinterDescription(settings.get(), path_.c_str()), 0);
  EXPECT_FALSE(BlockHasArrays(ProcessDescriptionBlock()));
  // Nothing was cached, so the same model is loaded (and refused) again.
  ASSERT_EQ(DeletePrinterDataW(printer_.handle(), u"BDD_Data"), 0u);
  EXPECT_EQ(LoadPrinterDescription(settings.get(), path_.c_str()), 0);
}

// ---- images that are refused ----

TEST_F(DescriptionLoaderTest, CacheFileShorterThanTheRecordLeavesNoBlock) {
  StoreCacheFile();
  std::vector<uint8_t> whole = bddtest::ReadAll(printer_.cacheFile());
  ASSERT_GT(whole.size(), BddHeaderSize + 16);
  for (size_t length : {size_t{0}, size_t{100}, BddHeaderSize - 1, BddHeaderSize,
                        BddHeaderSize + 16, whole.size() - 1}) {
    SCOPED_TRACE(length);
    bddtest::WriteAll(printer_.cacheFile(), {whole.begin(), whole.begin() + length});
    auto settings = MakeSettings(printer_.handle(), 4);
    EXPECT_EQ(MapBddFile(settings.get(), path_.c_str()), 0);
    EXPECT_EQ(ProcessDescriptionBlock(), nullptr);
    EXPECT_EQ(settings->DescriptionHandle, nullptr);
  }
  bddtest::WriteAll(printer_.cacheFile(), whole);
  auto settings = MakeSettings(printer_.handle(), 4);
  EXPECT_EQ(MapBddFile(settings.get(), path_.c_str()), 1);
  EXPECT_EQ(ProductTextOf(ProcessDescriptionBlock()), kModel);
}

TEST_F(DescriptionLoaderTest, ShortPathGivesNoCacheFileName) {
  auto settings = MakeSettings(printer_.handle(), 4);
  EXPECT_EQ(MapBddFile(settings.get(), u"ab"), 0);
  EXPECT_EQ(LoadPrinterDescription(settings.get(), u"ab"), 0);
}

// Puts a 32-bit value into a copy of the image.
std::vector<uint8_t> Patched(std::vector<uint8_t> image, size_t offset, int32_t value) {
  if (offset + 4 <= image.size()) std::memcpy(image.data() + offset, &value, 4);
  return image;
}

TEST_F(DescriptionLoaderTest, CorruptBddDataIsRefusedWithoutCrash) {
  StorePrinterData();
  const std::vector<uint8_t> good = printer_.Value(u"BDD_Data");
  ASSERT_GT(good.size(), size_t{1422});
  // Descriptor k starts at 362 + 20 k: count, element size, total, default, fix-up.
  const size_t paperIds = 362 + 20 * BddArrayIndex::PaperIds;
  std::vector<uint8_t> badHeader = good;
  badHeader[152] = 0x60;  // H 352 instead of 362
  const std::vector<std::vector<uint8_t>> corrupt = {
      {0x00, 0x11, 0x22, 0x33},
      {good.begin(), good.begin() + 1421},
      {good.begin(), good.end() - 1},
      badHeader,
      Patched(good, paperIds, -1),
      Patched(good, paperIds + 8, 0x7FFFFFFF),
      Patched(good, paperIds + 12, 1000),
      Patched(good, paperIds + 16, 7),
  };
  for (size_t i = 0; i < corrupt.size(); ++i) {
    SCOPED_TRACE(i);
    ForgetDescription();
    printer_.SetValue(u"BDD_Data", REG_BINARY, corrupt[i]);
    auto settings = MakeSettings(printer_.handle(), 10);
    EXPECT_EQ(LoadBddFromPrinterData(settings.get(), nullptr), 0);
    EXPECT_FALSE(BlockHasArrays(ProcessDescriptionBlock()));
    EXPECT_EQ(LoadPrinterDescription(settings.get(), path_.c_str()), 0);
  }
  // A value of another type is not taken for the image.
  ForgetDescription();
  printer_.SetValue(u"BDD_Data", REG_DWORD, good);
  auto settings = MakeSettings(printer_.handle(), 10);
  EXPECT_EQ(LoadBddFromPrinterData(settings.get(), nullptr), 0);
  printer_.SetValue(u"BDD_Data", REG_BINARY, good);
  EXPECT_EQ(LoadBddFromPrinterData(settings.get(), nullptr), 1);
}

// ---- file views ----

TEST_F(DescriptionLoaderTest, MapFileReadOnlyGivesTheWholeFile) {
  const std::string name = printer_.folder() + "/view.bin";
  const std::u16string wide = Wide(name);
  const void* view = nullptr;
  size_t size = 0;
  EXPECT_EQ(MapFileReadOnly(wide.c_str(), &view, &size), 0);  // missing
  EXPECT_EQ(view, nullptr);
  bddtest::WriteAll(name, {});
  EXPECT_EQ(MapFileReadOnly(wide.c_str(), &view, &size), 0);  // empty
  bddtest::WriteAll(name, {1, 2, 3, 4, 5});
  ASSERT_EQ(MapFileReadOnly(wide.c_str(), &view, &size), 1);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::memcmp(view, "\1\2\3\4\5", 5), 0);
  // The view outlives the file's handles and even its name.
  std::filesystem::remove(name);
  EXPECT_EQ(static_cast<const uint8_t*>(view)[4], 5);
  EXPECT_TRUE(UnmapViewOfFile(view));
}

// ---- printer memory ----

struct MemoryCase {
  const char* line;
  int expected;
};

TEST_F(DescriptionLoaderTest, PrinterMemoryIsTheEnvironmentNumber) {
  const MemoryCase cases[] = {
      {"*Environment PrinterMemory: 512", 512},
      {"*Environment PrinterMemory: 0", -1},
      {"*Environment PrinterMemory: 4096", 4096},
      {"*Environment PrinterMemory: 2048KB", 2048},
      {"*Environment PrinterMemory: none", -1},
      {"*% no printer memory", -1},
  };
  const std::vector<uint8_t> original = bddtest::ReadAll(printer_.description());
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.line);
    ForgetDescription();
    bddtest::WriteAll(printer_.description(), original);
    EditDescription(R"(\*Environment PrinterMemory: [^\r\n]*)", c.line);
    StorePrinterData();
    auto settings = MakeSettings(printer_.handle(), 10);
    ASSERT_EQ(LoadPrinterDescription(settings.get(), path_.c_str()), 1);
    EXPECT_EQ(GetPrinterMemory(settings.get()), c.expected);
  }
}

TEST_F(DescriptionLoaderTest, PrinterMemoryWithoutDescriptionIsNoBudget) {
  auto settings = MakeSettings(printer_.handle(), 10);
  EXPECT_EQ(GetPrinterMemory(settings.get()), -1);
}

// ---- stored settings ----

TEST_F(DescriptionLoaderTest, DefaultDevmodeIsThePrintersStoredRecord) {
  // No stored record: none, and this module builds and stores no defaults.
  EXPECT_EQ(GetDefaultDevmodeForPdev(printer_.handle(), path_.c_str(), u"Sample"), nullptr);
  {
    DWORD needed = 0;
    GetPrinterW(printer_.handle(), 2, nullptr, 0, &needed);
    std::vector<uint8_t> buffer(needed);
    ASSERT_TRUE(GetPrinterW(printer_.handle(), 2, buffer.data(), needed, &needed));
    EXPECT_EQ(reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pDevMode, nullptr);
  }

  auto stored = MakeSettings(nullptr, 10);
  stored->Public.dmSize = DevmodePublicSize;
  stored->Public.dmDriverExtra = DriverDevmodeSize - DevmodePublicSize;
  stored->PrivateSize = DriverDevmodeSize;
  PRINTER_INFO_2W info{};
  info.pDevMode = reinterpret_cast<LPDEVMODEW>(stored.get());
  ASSERT_TRUE(SetPrinterW(printer_.handle(), 2, reinterpret_cast<LPBYTE>(&info), 0));

  // The device name plays no part.
  DriverDevmode* copy = GetDefaultDevmodeForPdev(printer_.handle(), path_.c_str(), u"Another");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy->ModelName), kModel);
  EXPECT_EQ(copy->PrinterHandle, printer_.handle());
  // Attached with the printer's own name.
  WCHAR device[CCHDEVICENAME] = {};
  std::memcpy(device, copy->Public.dmDeviceName, sizeof device);
  EXPECT_EQ(std::u16string(device), u"Sample");
  FreeDevmodeCopy(copy);
}

TEST_F(DescriptionLoaderTest, ReadBddFileNeedsBlockAndName) {
  StoreCacheFile();
  const std::u16string cache = Wide(printer_.cacheFile());
  HGLOBAL block = ResetDescriptionData();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ReadBddFile(nullptr, cache.c_str()), 0);
  EXPECT_EQ(ReadBddFile(block, u""), 0);
  EXPECT_EQ(ReadBddFile(block, nullptr), 0);
  EXPECT_EQ(ReadBddFile(block, u"/no/such/file.bdd"), 0);
  EXPECT_FALSE(BlockHasArrays(block));
  EXPECT_EQ(ReadBddFile(block, cache.c_str()), 1);
  EXPECT_EQ(ProductTextOf(block), kModel);
}

}  // namespace
