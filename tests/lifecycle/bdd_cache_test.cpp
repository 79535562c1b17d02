// The compiled description cache: which form a load takes, when each form
// is current, what is written, and how damaged or stale forms are rebuilt.
#include "library/compiled/bdd_cache.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "library/compiled/bdd_image.h"
#include "library/compiled/description_data.h"
#include "library/system/memblock.h"
#include "lifecycle/support/bdd_test_printer.h"
#include "support/spooler_fixture.h"

namespace {

namespace A = BddArrayIndex;
using bddtest::OwnRecord;
using bddtest::SamplePrinter;
using bddtest::Snapshot;

constexpr char16_t kBddData[] = u"BDD_Data";
constexpr char16_t kBddTime[] = u"BDD_Time";
constexpr char16_t kPddTime[] = u"PDD_Time";

// A description block of its own, laid out as the block setup leaves it.
class Block {
 public:
  Block() {
    handle_ = GlobalAlloc(GHND, sizeof(BddHeader));
    if (auto* record = static_cast<BddHeader*>(GlobalLock(handle_))) {
      LayoutBddBlocks(*record);
      ClearBddSections(*record);
      GlobalUnlock(handle_);
    }
  }
  ~Block() {
    if (auto* record = static_cast<BddHeader*>(GlobalLock(handle_))) {
      UnlockBddArrays(record->Arrays, BddArrayCount);
      FreeBddArrays(record->Arrays, BddArrayCount);
      GlobalUnlock(handle_);
    }
    GlobalFree(handle_);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  HGLOBAL handle() const { return handle_; }
  // The record's bytes and contents; the paper ids left out where asked.
  std::vector<uint8_t> Contents(int skipArray = -1) const {
    auto* record = static_cast<BddHeader*>(GlobalLock(handle_));
    std::vector<uint8_t> bytes = Snapshot(*record, skipArray);
    GlobalUnlock(handle_);
    return bytes;
  }
  // The cache file image of the record as it stands.
  std::vector<uint8_t> FileImage() const {
    auto* record = static_cast<BddHeader*>(GlobalLock(handle_));
    size_t length = 0;
    uint8_t* image = BuildBddFileImage(record, &length);
    GlobalUnlock(handle_);
    std::vector<uint8_t> bytes(image, image + (image != nullptr ? length : 0));
    FreeLockedBlock(image);
    return bytes;
  }
  template <typename Fn>
  auto With(Fn fn) const {
    auto* record = static_cast<BddHeader*>(GlobalLock(handle_));
    auto result = fn(*record);
    GlobalUnlock(handle_);
    return result;
  }

 private:
  HGLOBAL handle_ = nullptr;
};

void PutI32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

int64_t Now() {
  return static_cast<int64_t>(std::time(nullptr));
}

class BddCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(printer_.ready()); }

  // OS kind 13: the cache file form.
  static void UseCacheFile() { WinPlatTestSetOsVersion(VER_PLATFORM_WIN32_NT, 6, 1); }

  int Load(const Block& block, BYTE* flags) {
    return LoadDescription(block.handle(), printer_.handle(), u"Sample", flags);
  }
  int Load(const Block& block) {
    BYTE flags = 0;
    return Load(block, &flags);
  }
  SamplePrinter printer_;
};

// ---- the printer data form (OS kinds 7, 8, 10, 11, 12) ----

TEST_F(BddCacheTest, FirstLoadBuildsAndStoresAllThreeValues) {
  Block block;
  ASSERT_EQ(Load(block), 1);
  EXPECT_EQ(LastDescriptionSource(), DescriptionSource::Built);
  DWORD type = 0;
  const std::vector<uint8_t> data = printer_.Value(kBddData, &type);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_GT(data.size(), BddPrinterDataPrefix);
  EXPECT_EQ(data[152] | (data[153] << 8), 362);
  const uint64_t sum = block.With([](BddHeader& r) {
    uint64_t total = 0;
    for (const BddArray& a : r.Arrays) total += static_cast<uint64_t>(a.TotalBytes);
    return total;
  });
  EXPECT_EQ(data.size(), BddPrinterDataPrefix + sum);
  EXPECT_NEAR(static_cast<double>(printer_.Dword(kBddTime)), static_cast<double>(Now()), 5);
  EXPECT_EQ(printer_.Dword(kPddTime), static_cast<DWORD>(printer_.describedModified()));
  // The printer data form writes no file.
  EXPECT_LT(bddtest::Modified(printer_.cacheFile()), 0);
}

TEST_F(BddCacheTest, CurrentPrinterDataIsReadBackAndFixedUp) {
  Block first;
  ASSERT_EQ(Load(first), 1);
  const std::vector<uint8_t> stored = printer_.Value(kBddData);
  Block second;
  ASSERT_EQ(Load(second), 1);
  EXPECT_EQ(LastDescriptionSource(), DescriptionSource::PrinterData);
  // The same description; the paper ids may differ, since the first load
  // added the spooler forms the second one matches.
  EXPECT_EQ(second.Contents(A::PaperIds), first.Contents(A::PaperIds));
  EXPECT_TRUE(second.With([](BddHeader& r) {
    for (const BddArray& a : r.Arrays)
      if (a.PendingFixup != BddFixupNone) return false;
    return true;
  }));
  // A read writes nothing.
  EXPECT_EQ(printer_.Value(kBddData), stored);
}

TEST_F(BddCacheTest, AChangedDescriptionIsRebuiltAndAllThreeValuesRewritten) {
  Block first;
  ASSERT_EQ(Load(first), 1);
  const std::vector<uint8_t> before = printer_.Value(kBddData);
  // A new throughput, dated a minute later (still in the past).
  const std::vector<uint8_t> original = bddtest::ReadAll(printer_.description());
  std::string text(original.begin(), original.end());
  const size_t at = text.find("*Throughput: 40");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 15, "*Throughput: 41");
  bddtest::WriteAll(printer_.description(), std::vector<uint8_t>(text.begin(), text.end()));
  const int64_t changed = printer_.describedModified() + 60;
  bddtest::SetModified(printer_.description(), changed);
  printer_.SetValue(kBddTime, REG_DWORD, {1, 0, 0, 0});

  Block second;
  ASSERT_EQ(Load(second), 1);
  EXPECT_EQ(LastDescriptionSource(), DescriptionSource::Built);
  EXPECT_EQ(second.With([](BddHeader& r) { return r.Throughput; }), 41);
  const std::vector<uint8_t> after = printer_.Value(kBddData);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_NE(after, before);
  EXPECT_EQ(after[96], 41);
  EXPECT_EQ(printer_.Dword(kPddTime), static_cast<DWORD>(changed));
  EXPECT_NEAR(static_cast<double>(printer_.Dword(kBddTime)), static_cast<double>(Now()), 5);
  // And the next load takes the new value.
  Block third;
  ASSERT_EQ(Load(third), 1);
  EXPECT_EQ(LastDescriptionSource(), DescriptionSource::PrinterData);
  EXPECT_EQ(third.With([](BddHeader& r) { return r.Throughput; }), 41);
}

TEST_F(BddCacheTest, AMissingTimeValueRebuilds) {
  for (const char16_t* name : {kBddTime, kPddTime}) {
    SCOPED_TRACE(name == kBddTime ? "BDD_Time" : "PDD_Time");
    Block first;
    ASSERT_EQ(Load(first), 1);
    ASSERT_EQ(DeletePrinterDataW(printer_.handle(), name), ERROR_SUCCESS);
    Block second;
    ASSERT_EQ(Load(second), 1);
    EXPECT_EQ(LastDescriptionSource(), DescriptionSource::Built);
    EXPECT_TRUE(printer_.HasValue(name));
    Block third;
    ASSERT_EQ(Load(third), 1);
    EXPECT_EQ(LastDescriptionSource(), DescriptionSource::PrinterData);
  }
}

// Damage to a stored value, applied to the good one.
struct StoredDamage {
  const char* name;
  const char16_t* value;
  DWORD type;
  std::function<void(std::vector<uint8_t>&)> apply;
};

size_t Stored(int k, size_t field) {
  return 362 + 20 * static_cast<size_t>(k) + field;
}

TEST_F(BddCacheTest, DamagedStoredValuesAreRebuiltAndOverwritten) {
  const std::vector<StoredDamage> damages = {
      {"short", kBddData, REG_BINARY, [](std::vector<uint8_t>& b) { b.resize(1000); }},
      {"cut inside the arrays", kBddData, REG_BINARY,
       [](std::vector<uint8_t>& b) { b.resize(b.size() - 3); }},
      {"header length 400", kBddData, REG_BINARY,
       [](std::vector<uint8_t>& b) {
         b[152] = 144;
         b[153] = 1;
       }},
      {"total off by one", kBddData, REG_BINARY,
       [](std::vector<uint8_t>& b) { b[Stored(A::PaperNames, 8)] ^= 1; }},
      {"negative count", kBddData, REG_BINARY,
       [](std::vector<uint8_t>& b) { PutI32(b, Stored(A::SlotNames, 0), -5); }},
      {"default out of range", kBddData, REG_BINARY,
       [](std::vector<uint8_t>& b) { PutI32(b, Stored(A::Resolutions, 12), 1000); }},
      {"fix-up mark 7", kBddData, REG_BINARY,
       [](std::vector<uint8_t>& b) { PutI32(b, Stored(A::PaperDisplayNames, 16), 7); }},
      {"not binary", kBddData, REG_SZ, [](std::vector<uint8_t>&) {}},
      {"time of two bytes", kPddTime, REG_DWORD, [](std::vector<uint8_t>& b) { b.resize(2); }},
      {"time not a number", kBddTime, REG_BINARY, [](std::vector<uint8_t>&) {}},
  };
  Block first;
  ASSERT_EQ(Load(first), 1);
  for (const StoredDamage& damage : damages) {
    SCOPED_TRACE(damage.name);
    DWORD type = 0;
    const std::vector<uint8_t> good = printer_.Value(damage.value, &type);
    std::vector<uint8_t> bad = good;
    damage.apply(bad);
    printer_.SetValue(damage.value, damage.type, bad);
    Block block;
    ASSERT_EQ(Load(block), 1);
    EXPECT_EQ(LastDescriptionSource(), DescriptionSource::Built);
    EXPECT_EQ(block.Contents(A::PaperIds), first.Contents(A::PaperIds));
    DWORD rewrittenType = 0;
    const std::vector<uint8_t> rewritten = printer_.Value(damage.value, &rewrittenType);
    EXPECT_EQ(rewrittenType, type);
    if (damage.value == kBddTime) {
      EXPECT_EQ(rewritten.size(), 4u);
    } else {
      EXPECT_EQ(rewritten, good);
    }
  }
}

TEST_F(BddCacheTest, UnwritablePrinterDataBuildsOnEveryLoad) {
  WinPlatTestRefusePrinterData(ERROR_ACCESS_DENIED);
  for (int i = 0; i < 2; ++i) {
    Block block;
    ASSERT_EQ(Load(block), 1);
    EXPECT_EQ(LastDescriptionSource(), DescriptionSource::Built);
  }
  EXPECT_FALSE(printer_.HasValue(kBddData));
  WinPlatTestRefusePrinterData(0);
  Block stored;
  ASSERT_EQ(Load(stored), 1);
  Block read;
  ASSERT_EQ(Load(read), 1);
  EXPECT_EQ(LastDescriptionSource(), DescriptionSource::PrinterData);
}

TEST_F(BddCacheTest, ARecordWithoutArraysIsNotWritten) {
  OwnRecord empty;
  empty->Version = BddFormatVersion;
  empty->FirstArrayOffset = BddFirstArrayOffset;
  EXPECT_EQ(WriteBddPrinterData(printer_.handle(), empty.get(), printer_.description().c_str()), 0);
  EXPECT_FALSE(printer_.HasValue(kBddData));
  EXPECT_FALSE(printer_.HasValue(kBddTime));
  EXPECT_FALSE(printer_.HasValue(kPddTime));
  EXPECT_EQ(ReadBddPrinterData(printer_.handle(), empty.get()), 0);
  EXPECT_EQ(IsBddPrinterDataCurrent(printer_.handle(), printer_.description().c_str()), 0);
}

TEST_F(BddCacheTest, UnresolvedPaperIdsWithoutAMarkAreNotWritten) {
  OwnRecord record;
  const std::u16string path = bddtest::Wide(printer_.description());
  ASSERT_EQ(BuildCompiledDescription(printer_.handle(), record.get(), path.c_str()), 1);
  record->Arrays[A::PaperIds].PendingFixup = BddFixupNone;
  EXPECT_EQ(WriteBddPrinterData(printer_.handle(), record.get(), printer_.description().c_str()),
            0);
  EXPECT_FALSE(printer_.HasValue(kBddData));
  // With its mark the same record is written, with all three values.
  record->Arrays[A::PaperIds].PendingFixup = BddFixupPaperIds;
  EXPECT_EQ(WriteBddPrinterData(printer_.handle(), record.get(), printer_.description().c_str()),
            1);
  EXPECT_TRUE(printer_.HasValue(kBddData));
  EXPECT_EQ(IsBddPrinterDataCurrent(printer_.handle(), printer_.description().c_str()), 1);
  OwnRecord read;
  ASSERT_EQ(ReadBddPrinterData(printer_.handle(), read.get()), 1);
  EXPECT_EQ(Snapshot(*read.get()), Snapshot(*record.get()));
}

TEST_F(BddCacheTest, CurrencyNeedsTheDescriptionFile) {
  Block block;
  ASSERT_EQ(Load(block), 1);
  EXPECT_EQ(IsBddPrinterDataCurrent(printer_.handle(), printer_.description().c_str()), 1);
  EXPECT_EQ(IsBddPrinterDataCurrent(printer_.handle(), (printer_.folder() + "/none.pdd").c_str()),
            0);
  EXPECT_EQ(IsBddPrinterDataCurrent(printer_.handle(), nullptr), 0);
  bddtest::SetModified(printer_.description(), printer_.describedModified() - 1);
  EXPECT_EQ(IsBddPrinterDataCurrent(printer_.handle(), printer_.description().c_str()), 0);
}

// ---- the cache file form (all other OS kinds) ----

TEST_F(BddCacheTest, FirstLoadBuildsWritesTheFileAndSetsTheFlag) {
  UseCacheFile();
  Block block;
  BYTE flags = 0x1;
  ASSERT_EQ(Load(block, &flags), 1);
  EXPECT_EQ(LastDescriptionSource(), DescriptionSource::Built);
  EXPECT_EQ(flags, 0x3);
  const std::vector<uint8_t> file = bddtest::ReadAll(printer_.cacheFile());
  ASSERT_GT(file.size(), BddHeaderSize);
  EXPECT_EQ(file[0] | (file[1] << 8), 37);
  EXPECT_FALSE(printer_.HasValue(kBddData));
  // The file holds the fixed-up record: no marks.
  for (int k = 0; k < BddArrayCount; ++k) EXPECT_EQ(file[362 + 37 * k + 16], 0) << k;
}

TEST_F(BddCacheTest, AFlaggedLoadReadsTheNewerFile) {
  UseCacheFile();
  Block first;
  BYTE flags = 0;
  ASSERT_EQ(Load(first, &flags), 1);
  Block second;
  ASSERT_EQ(Load(second, &flags), 1);
  EXPECT_EQ(LastDescriptionSource(), DescriptionSource::CacheFile);
  EXPECT_EQ(second.Contents(), first.Contents());
}

TEST_F(BddCacheTest, WithoutTheFlagTheFileIsIgnoredAndRewritten) {
  UseCacheFile();
  Block first;
  BYTE flags = 0;
  ASSERT_EQ(Load(first, &flags), 1);
  const std::vector<uint8_t> good = bddtest::ReadAll(printer_.cacheFile());
  std::vector<uint8_t> other = good;
  other[96] ^= 0x55;  // a valid file with another throughput
  bddtest::WriteAll(printer_.cacheFile(), other);
  BYTE unflagged = 0x80;
  Block second;
  ASSERT_EQ(Load(second, &unflagged), 1);
  EXPECT_EQ(LastDescriptionSource(), DescriptionSource::Built);
  EXPECT_EQ(unflagged, 0x82);
  // Rewritten from the new build (whose paper ids match the forms the first
  // build added).
  EXPECT_EQ(second.Contents(A::PaperIds), first.Contents(A::PaperIds));
  EXPECT_EQ(bddtest::ReadAll(printer_.cacheFile()), second.FileImage());
  EXPECT_NE(bddtest::ReadAll(printer_.cacheFile()), other);
}

TEST_F(BddCacheTest, AFileOfTheDescriptionsTimeIsNotNewer) {
  UseCacheFile();
  Block first;
  BYTE flags = 0;
  ASSERT_EQ(Load(first, &flags), 1);
  bddtest::SetModified(printer_.cacheFile(), printer_.describedModified());
  Block second;
  ASSERT_EQ(Load(second, &flags), 1);
  EXPECT_EQ(LastDescriptionSource(), DescriptionSource::Built);
  EXPECT_GT(bddtest::Modified(printer_.cacheFile()), printer_.describedModified());
  Block third;
  ASSERT_EQ(Load(third, &flags), 1);
  EXPECT_EQ(LastDescriptionSource(), DescriptionSource::CacheFile);
}

TEST_F(BddCacheTest, EmptyCutOrDamagedFilesAreRebuiltAndRewritten) {
  UseCacheFile();
  const std::vector<std::pair<const char*, std::function<void(std::vector<uint8_t>&)>>> damages = {
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
      {"cut in the header", [](std::vector<uint8_t>& b) { b.resize(2000); }},
      {"cut inside the arrays", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
      {"header length 0", [](std::vector<uint8_t>& b) { b[152] = b[153] = 0; }},
      {"negative count", [](std::vector<uint8_t>& b) { PutI32(b, 362 + 37 * A::BinNames, -1); }},
      {"default out of range",
       [](std::vector<uint8_t>& b) { PutI32(b, 362 + 37 * A::PaperNames + 12, 99); }},
      {"fix-up mark 7",
       [](std::vector<uint8_t>& b) { PutI32(b, 362 + 37 * A::SlotNames + 16, 7); }},
  };
  Block first;
  BYTE flags = 0;
  ASSERT_EQ(Load(first, &flags), 1);
  const std::vector<uint8_t> good = bddtest::ReadAll(printer_.cacheFile());
  for (const auto& [name, apply] : damages) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bad = good;
    apply(bad);
    bddtest::WriteAll(printer_.cacheFile(), bad);
    Block block;
    ASSERT_EQ(Load(block, &flags), 1);
    EXPECT_EQ(LastDescriptionSource(), DescriptionSource::Built);
    EXPECT_EQ(block.Contents(A::PaperIds), first.Contents(A::PaperIds));
    const std::vector<uint8_t> rewritten = bddtest::ReadAll(printer_.cacheFile());
    EXPECT_EQ(rewritten, block.FileImage());
    EXPECT_EQ(rewritten.size(), good.size());
  }
}

TEST_F(BddCacheTest, TheOsKindChoosesTheForm) {
  UseCacheFile();
  struct Case {
    DWORD platform, major, minor;
    bool file;
  };
  for (const Case& c : {Case{2, 6, 1, true}, Case{2, 6, 0, false}, Case{2, 5, 1, false},
                        Case{2, 4, 0, false}, Case{1, 4, 10, true}, Case{2, 3, 51, true}}) {
    SCOPED_TRACE(testing::Message() << c.platform << ":" << c.major << "." << c.minor);
    std::remove(printer_.cacheFile().c_str());
    DeletePrinterDataW(printer_.handle(), kBddData);
    WinPlatTestSetOsVersion(c.platform, c.major, c.minor);
    Block block;
    BYTE flags = 0;
    ASSERT_EQ(Load(block, &flags), 1);
    EXPECT_EQ(bddtest::Modified(printer_.cacheFile()) >= 0, c.file);
    EXPECT_EQ(printer_.HasValue(kBddData), !c.file);
    EXPECT_EQ(flags, c.file ? BddCacheFileFlag : 0);
  }
}

TEST_F(BddCacheTest, ADescriptionPathUnderThreeCharactersFailsTheFilePath) {
  UseCacheFile();
  ASSERT_TRUE(AddTestPrinter(u"Short", u"ab", 3, u"FILE:", u"Sample Driver"));
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Short", &printer, nullptr));
  Block block;
  BYTE flags = 0;
  EXPECT_EQ(LoadDescriptionViaFile(block.handle(), printer, u"Short", &flags), 0);
  EXPECT_EQ(LoadDescription(block.handle(), printer, u"Short", &flags), 0);
  ClosePrinter(printer);
  EXPECT_EQ(LastDescriptionSource(), DescriptionSource::None);
  EXPECT_EQ(flags, 0);
}

// ---- the pieces ----

TEST_F(BddCacheTest, MakeBddFileNameReplacesTheLastThreeCharacters) {
  struct Case {
    std::u16string source;
    size_t capacity;
    int result;
    std::u16string name;
  };
  const Case cases[] = {
      {u"C:\\drivers\\SO6000.PDD", 260, 1, u"C:\\drivers\\SO6000.bdd"},
      {u"abc", 260, 1, u"bdd"},
      {u"model.pdd", 6, 0, u"model"},  // a cut name would name another file
      {u"ab", 260, 0, u"ab"},
      {u"", 260, 0, u""},
      {u"abcdef", 3, 0, u"ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source.begin(), c.source.end()));
    WCHAR dest[260];
    EXPECT_EQ(MakeBddFileName(c.source.c_str(), dest, c.capacity), c.result);
    EXPECT_EQ(std::u16string(dest), c.name);
  }
  WCHAR dest[4];
  EXPECT_EQ(MakeBddFileName(nullptr, dest, 4), 0);
  EXPECT_EQ(MakeBddFileName(u"abc", nullptr, 4), 0);
  EXPECT_EQ(MakeBddFileName(u"abc", dest, 0), 0);
}

TEST_F(BddCacheTest, IsFileNewerComparesTimesAndNeedsAFilledNewerFile) {
  bddtest::TempFolder folder;
  const std::string older = folder.path() + "/a.pdd", newer = folder.path() + "/a.bdd";
  const std::string empty = folder.path() + "/e.bdd", missing = folder.path() + "/m.bdd";
  bddtest::WriteAll(older, {1});
  bddtest::WriteAll(newer, {1});
  bddtest::WriteAll(empty, {});
  const int64_t t = Now() - 100;
  bddtest::SetModified(older, t);
  bddtest::SetModified(empty, t + 10);
  struct Case {
    int64_t newerTime;
    const std::string* first;
    const std::string* second;
    int result;
  };
  const Case cases[] = {
      {t + 1, &older, &newer, 1}, {t, &older, &newer, 0},       {t - 1, &older, &newer, 0},
      {t + 1, &older, &empty, 0}, {t + 1, &older, &missing, 0}, {t + 1, &missing, &newer, 0},
  };
  for (const Case& c : cases) {
    bddtest::SetModified(newer, c.newerTime);
    EXPECT_EQ(IsFileNewer(c.first->c_str(), c.second->c_str()), c.result)
        << *c.first << " " << *c.second << " " << c.newerTime - t;
  }
  EXPECT_EQ(IsFileNewer(nullptr, newer.c_str()), 0);
  EXPECT_EQ(IsFileNewer(older.c_str(), ""), 0);
}

TEST_F(BddCacheTest, GetDescriptionFilePathNeedsPrinterDestinationAndCapacity) {
  WCHAR path[MAX_PATH] = u"x";
  EXPECT_EQ(GetDescriptionFilePath(printer_.handle(), nullptr, path, MAX_PATH), 1);
  EXPECT_EQ(std::u16string(path), bddtest::Wide(printer_.description()));
  EXPECT_EQ(GetDescriptionFilePath(nullptr, u"Sample", path, MAX_PATH), 0);
  EXPECT_EQ(GetDescriptionFilePath(printer_.handle(), u"Sample", nullptr, MAX_PATH), 0);
  EXPECT_EQ(GetDescriptionFilePath(printer_.handle(), u"Sample", path, 0), 0);
}

TEST_F(BddCacheTest, BuildCompiledDescriptionLeavesNoParseStateBehind) {
  OwnRecord record;
  const std::u16string good = bddtest::Wide(printer_.description());
  const std::u16string missing = bddtest::Wide(printer_.folder() + "/NONE.PDD");
  EXPECT_EQ(BuildCompiledDescription(printer_.handle(), record.get(), missing.c_str()), 0);
  EXPECT_FALSE(record.HasBlocks());
  EXPECT_EQ(BYVAL(record->ParseState), nullptr);
  ASSERT_EQ(BuildCompiledDescription(printer_.handle(), record.get(), good.c_str()), 1);
  EXPECT_EQ(BYVAL(record->ParseState), nullptr);
  EXPECT_EQ(BYVAL(record->Arrays[A::PaperIds].PendingFixup), BddFixupPaperIds);
  EXPECT_EQ(BuildCompiledDescription(printer_.handle(), nullptr, good.c_str()), 0);
  EXPECT_EQ(BuildCompiledDescription(printer_.handle(), record.get(), nullptr), 0);
}

TEST_F(BddCacheTest, LoadsWithoutABlockOrADescriptionFail) {
  BYTE flags = 0;
  EXPECT_EQ(LoadDescription(nullptr, printer_.handle(), u"Sample", &flags), 0);
  EXPECT_EQ(LoadDescriptionViaPrinterData(nullptr, printer_.handle(), u"Sample", &flags), 0);
  EXPECT_EQ(LoadDescriptionViaFile(nullptr, printer_.handle(), u"Sample", &flags), 0);
  std::remove(printer_.description().c_str());
  Block block;
  EXPECT_EQ(Load(block, &flags), 0);
  EXPECT_EQ(LastDescriptionSource(), DescriptionSource::None);
  EXPECT_FALSE(block.With([](BddHeader& r) {
    for (const BddArray& a : r.Arrays)
      if (a.Handle != nullptr) return true;
    return false;
  }));
}

TEST_F(BddCacheTest, LoadBddFromFileRefusesMissingNames) {
  OwnRecord record;
  EXPECT_EQ(LoadBddFromFile(record.get(), nullptr), 0);
  EXPECT_EQ(LoadBddFromFile(record.get(), u""), 0);
  EXPECT_EQ(LoadBddFromFile(nullptr, u"x.bdd"), 0);
  const std::u16string missing = bddtest::Wide(printer_.folder() + "/none.bdd");
  EXPECT_EQ(LoadBddFromFile(record.get(), missing.c_str()), 0);
  EXPECT_EQ(WriteBddFile(record.get(), ""), 0);
  EXPECT_EQ(WriteBddFile(nullptr, "x.bdd"), 0);
  EXPECT_FALSE(record.HasBlocks());
}

// ---- a store that fails ----

struct StoreFault {
  const char* name;
  bool cacheFile;  // the cache file form, else the printer data form
  DWORD fault;
  DWORD error;
};
void PrintTo(const StoreFault& c, std::ostream* os) { *os << c.name; }


class BddCacheStoreTest : public BddCacheTest,
                          public ::testing::WithParamInterface<StoreFault> {};

// The load stands, but the caller learns that and why nothing was kept, and
// no empty or cut cache file is left for the next load.
TEST_P(BddCacheStoreTest, AFailedStoreIsToldAndLeavesNothing) {
  const StoreFault& f = GetParam();
  if (f.cacheFile) UseCacheFile();
  {
    // The forms the build adds are there before the disk fails.
    Block warm;
    BYTE flags = 0;
    ASSERT_EQ(Load(warm, &flags), 1);
  }
  std::remove(printer_.cacheFile().c_str());
  for (const char16_t* name : {kBddData, kBddTime, kPddTime}) {
    HANDLE h = printer_.handle();
    DeletePrinterDataW(h, name);
  }
  WinPlatTestSetDiskFault(f.fault);
  for (int i = 0; i < 2; ++i) {
    Block block;
    BYTE flags = 0;
    SetLastError(ERROR_SUCCESS);
    ASSERT_EQ(Load(block, &flags), 1);
    EXPECT_EQ(GetLastError(), f.error);
    EXPECT_EQ(LastDescriptionStoreError(), f.error);
    EXPECT_EQ(LastDescriptionSource(), DescriptionSource::Built);
    EXPECT_LT(bddtest::Modified(printer_.cacheFile()), 0) << "a cache file was left";
    EXPECT_FALSE(printer_.HasValue(kBddData));
  }
  WinPlatTestSetDiskFault(WINPLAT_DISK_OK);
  Block stored;
  BYTE flags = 0;
  ASSERT_EQ(Load(stored, &flags), 1);
  EXPECT_EQ(LastDescriptionStoreError(), static_cast<DWORD>(ERROR_SUCCESS));
  Block read;
  ASSERT_EQ(Load(read, &flags), 1);
  EXPECT_EQ(LastDescriptionSource(),
            f.cacheFile ? DescriptionSource::CacheFile : DescriptionSource::PrinterData);
}

const StoreFault kStoreFaults[] = {
    {"FullDiskCacheFile", true, WINPLAT_DISK_FULL, ERROR_DISK_FULL},
    {"ReadOnlyCacheFile", true, WINPLAT_DISK_READ_ONLY, ERROR_WRITE_PROTECT},
    {"FullDiskPrinterData", false, WINPLAT_DISK_FULL, ERROR_DISK_FULL},
    {"ReadOnlyPrinterData", false, WINPLAT_DISK_READ_ONLY, ERROR_WRITE_PROTECT},
};

INSTANTIATE_TEST_SUITE_P(Faults, BddCacheStoreTest, ::testing::ValuesIn(kStoreFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
