/*
 * Converts device modes between sizes and versions and checks both the bytes that arrive and the
 * bytes that must stay as they were. MakeRecord builds a driver record from a seed, so a copied
 * value tells which record it came from, and puts guard bytes behind it that GuardIntact looks at
 * after the call. The cases go from ConvertDevmode, which works on two records, to
 * DrvConvertDevMode with its size argument, and end with CopyDevmodeToCaller, which must leave
 * this process's values out. Records have to be checksummed after their last change, or their
 * private blocks no longer match.
 */
#include "interface/settings/devmode_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "interface/support/sample_printer.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "winplat/kernel.h"
#include "winplat/printer_events.h"

// EXPECT_EQ takes its arguments by reference. The cast makes a temporary of the field's plain
// type, so the check refers to a copy and not to a place inside the record.
#define BYVAL(field) (static_cast<std::remove_cvref_t<decltype(field)>>(field))

namespace {

using ifacetest::Plugin;
using ifacetest::SampleInstall;

constexpr char kModel[] = "Sample Office 6000";
// A write past the end is noticed within these 64 bytes; one that lands further out would be
// missed.
constexpr size_t kGuard = 64;
constexpr BYTE kGuardByte = 0xEE;

// A whole record of this driver with `plugin` bytes of plug-in data and
// room behind it that nothing may touch.
std::vector<BYTE> MakeRecord(size_t plugin, BYTE seed) {
  // With 16 plug-in bytes the record ends at 744 + 16 = 760 and the guard fills 760 to 823.
  std::vector<BYTE> bytes(DriverDevmodeSize + plugin + kGuard, kGuardByte);
  std::memset(bytes.data(), 0, DriverDevmodeSize + plugin);
  auto* r = reinterpret_cast<DriverDevmode*>(bytes.data());
  // Each byte depends on its position and on the seed, so a block copied to the wrong offset, or
  // from the wrong record, compares unequal. The named fields are set afterwards because they may
  // lie in this range.
  for (size_t i = 316; i < 512; ++i) bytes[i] = static_cast<BYTE>(i + seed);
  for (size_t i = 744; i < 744 + plugin; ++i) bytes[i] = static_cast<BYTE>(i * 3 + seed);
  r->Public.dmSpecVersion = 0x401;
  r->Public.dmDriverVersion = 0x051F;
  r->Public.dmSize = 220;
  r->Public.dmDriverExtra = static_cast<WORD>(524 + plugin);
  r->Public.dmFields = DM_COPIES;
  r->Public.dmCopies = seed;
  r->PrivateSize = 744;
  r->PrivateHeaderEnd = 300;
  r->PluginDataSize = static_cast<DWORD>(plugin);
  std::memcpy(r->ModelName, kModel, sizeof kModel - 1);
  InitPrivateBlockTable(r);
  // Set after InitPrivateBlockTable, so that the length of this record's plug-in data is what
  // stands in the end header.
  r->EndHeader.DataLength = static_cast<WORD>(plugin);
  // These values belong to a running process. They are put back to zero whatever the pattern above
  // left in them.
  r->PluginSession = 0;
  r->SavedPluginSession = 0;
  r->MonoOverride = 0;
  r->FontSubstReady = 0;
  r->SubstPrinterFontCount = 0;
  r->SubstTrueTypeCount = 0;
  // Last, because the sums have to cover the values set above.
  UpdateDevmodeChecksums(r);
  return bytes;
}

DEVMODEW* Dm(std::vector<BYTE>& bytes) {
  return reinterpret_cast<DEVMODEW*>(bytes.data());
}
DriverDevmode* Rec(std::vector<BYTE>& bytes) {
  return reinterpret_cast<DriverDevmode*>(bytes.data());
}

// Checks from the given offset to the end of the buffer; offset 0 therefore means that nothing at
// all was written.
bool GuardIntact(const std::vector<BYTE>& bytes, size_t from) {
  for (size_t i = from; i < bytes.size(); ++i)
    if (bytes[i] != kGuardByte) return false;
  return true;
}

TEST(DevmodeConvert, SpecVersionBySize) {
  struct Row {
    WORD size, version, expected;
  };
  // Sizes 188, 212 and 220 decide the version whatever the record claims: 188 with 0x999 gives
  // 0x320. The other two sizes fall back on the record's own version, 0x300 for 156 and 0 for 100.
  const Row rows[] = {
      {188, 0x999, 0x320}, {212, 0, 0x400}, {220, 0x123, 0x401}, {156, 0x300, 0x300}, {100, 0, 0}};
  for (const Row& row : rows) {
    DEVMODEW dm{};
    dm.dmSize = row.size;
    dm.dmSpecVersion = row.version;
    EXPECT_EQ(GetDevmodeSpecVersion(&dm), row.expected) << row.size;
  }
  EXPECT_EQ(GetDevmodeSpecVersion(nullptr), 0);
}

TEST(DevmodeConvert, ConvertTakesPublicPartAndPrivateBlocksIntoTheTargetsSizes) {
  std::vector<BYTE> source = MakeRecord(16, 5);
  std::vector<BYTE> target = MakeRecord(16, 9);
  Rec(target)->Public.dmDriverVersion = 0x0777;
  // The result is the target's extent, its dmSize of 220 plus its dmDriverExtra of 524 + 16.
  EXPECT_EQ(ConvertDevmode(Dm(source), Dm(target)), 220 + 540);
  EXPECT_EQ(Rec(target)->Public.dmCopies, 5);
  EXPECT_EQ(Rec(target)->Public.dmDriverVersion, 0x0777);  // the target's own
  // The two seeds, 5 and 9, make these ranges differ beforehand, so equality can only come from
  // the copy.
  EXPECT_EQ(std::memcmp(target.data() + 324, source.data() + 324, 350 - 324), 0);
  EXPECT_EQ(std::memcmp(target.data() + 744, source.data() + 744, 16), 0);
  EXPECT_TRUE(GuardIntact(target, 760));
}

// A smaller target takes as much of the public part as it holds, and no
// private block lands in a record whose private part is not whole.
TEST(DevmodeConvert, ConvertIntoASmallerDeviceMode) {
  std::vector<BYTE> source = MakeRecord(0, 5);
  std::vector<BYTE> target(188 + 16 + kGuard, kGuardByte);
  std::memset(target.data(), 0, 188 + 16);
  Dm(target)->dmSize = 188;
  Dm(target)->dmDriverExtra = 16;
  // The target brought no version of its own; its size of 188 yields 0x320, which is then stored
  // in it.
  EXPECT_EQ(ConvertDevmode(Dm(source), Dm(target)), 188 + 16);
  EXPECT_EQ(Dm(target)->dmSpecVersion, 0x320);
  EXPECT_EQ(Dm(target)->dmSize, 188);
  EXPECT_EQ(Dm(target)->dmCopies, 5);
  EXPECT_TRUE(GuardIntact(target, 188 + 16));
}

TEST(DevmodeConvert, ConvertRefusesRecordsWithoutVersion) {
  std::vector<BYTE> source = MakeRecord(0, 5);
  DEVMODEW target{};
  // The failing case is the version lookup: size 100 with version 0 gives 0, as in the table
  // above.
  target.dmSize = 100;  // no size of a known version, and no version of its own
  EXPECT_EQ(ConvertDevmode(Dm(source), &target), -1);
  target.dmSize = 40;  // too short to hold its own size fields
  target.dmSpecVersion = 0x401;
  EXPECT_EQ(ConvertDevmode(Dm(source), &target), -1);
  EXPECT_EQ(ConvertDevmode(nullptr, Dm(source)), -1);
}

// ---- the export ----

struct SizeCase {
  // One call of DrvConvertDevMode. The size goes in and out through the same variable, so a row
  // states both values.
  const char* what;
  LONG size;    // *size on entry
  bool output;  // an output buffer is given
  BOOL result;
  DWORD error;   // when FALSE
  LONG sizeOut;  // *size afterwards
};

TEST(DevmodeConvert, Convert351Sizes) {
  for (size_t plugin : {size_t{0}, size_t{64}}) {
    std::vector<BYTE> input = MakeRecord(plugin, 5);
    // The public part shrinks from 220 to 188 bytes, 32 fewer: 744 becomes 712, and with 64
    // plug-in bytes 808 becomes 776.
    const LONG needed = static_cast<LONG>(744 + plugin - 32);  // 712 + the plug-in data
    const SizeCase cases[] = {
        {"zero", 0, true, FALSE, ERROR_INSUFFICIENT_BUFFER, needed},
        {"short", needed - 1, true, FALSE, ERROR_INSUFFICIENT_BUFFER, needed},
        {"no output", needed, false, FALSE, ERROR_INSUFFICIENT_BUFFER, needed},
        {"exact", needed, true, TRUE, 0, needed},
        {"larger", needed + 100, true, TRUE, 0, needed},
    };
    for (const SizeCase& c : cases) {
      SCOPED_TRACE(c.what);
      // The buffer is larger than the largest size claimed, so an overrun hits guard bytes and not
      // foreign memory.
      std::vector<BYTE> output(static_cast<size_t>(needed) + 100 + kGuard, kGuardByte);
      LONG size = c.size;
      // Cleared first, so that the code read below must come from this call.
      SetLastError(0);
      const BOOL result = DrvConvertDevMode(u"P", Dm(input), c.output ? Dm(output) : nullptr, &size,
                                            CDM_CONVERT351);
      EXPECT_EQ(result, c.result);
      // A refused call still reports the size needed, which lets a caller ask with 0 and then call
      // again with a buffer.
      EXPECT_EQ(size, c.sizeOut);
      if (!result) {
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_TRUE(GuardIntact(output, 0));
        continue;
      }
      // In the larger case 100 spare bytes were offered too, and they must stay as they were.
      EXPECT_TRUE(GuardIntact(output, static_cast<size_t>(needed)));
      const DEVMODEW* out = Dm(output);
      EXPECT_EQ(out->dmSpecVersion, 0x320);
      EXPECT_EQ(out->dmDriverVersion, 0x350);
      EXPECT_EQ(out->dmSize, 188);
      EXPECT_EQ(out->dmDriverExtra, 524 + plugin);
      EXPECT_EQ(out->dmCopies, 5);
      // The private part right behind the 188-byte public part.
      EXPECT_EQ(std::memcmp(output.data() + 188, input.data() + 220, 524 + plugin), 0);
    }
  }
}

// This mode differs from the export above: a short size is an invalid parameter, and the size
// variable keeps the caller's value on failure. On success it is set to the extent, so 800 comes
// back as 760.
TEST(DevmodeConvert, ConvertSizes) {
  std::vector<BYTE> input = MakeRecord(16, 5);
  const LONG extent = 760;
  const SizeCase cases[] = {
      {"zero", 0, true, FALSE, ERROR_INVALID_PARAMETER, 0},
      {"short", extent - 1, true, FALSE, ERROR_INVALID_PARAMETER, extent - 1},
      {"no output", extent, false, FALSE, ERROR_INVALID_PARAMETER, extent},
      {"exact", extent, true, TRUE, 0, extent},
      {"larger", extent + 40, true, TRUE, 0, extent},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The output must already be a record, because the conversion reads the target's own sizes.
    std::vector<BYTE> output = MakeRecord(16, 9);
    // A copy of the whole buffer, guard included, to show that a refused call changed nothing.
    const std::vector<BYTE> before = output;
    LONG size = c.size;
    SetLastError(0);
    const BOOL result =
        DrvConvertDevMode(u"P", Dm(input), c.output ? Dm(output) : nullptr, &size, CDM_CONVERT);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(size, c.sizeOut);
    if (!result) {
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(output, before);
      continue;
    }
    EXPECT_EQ(Dm(output)->dmCopies, 5);
    EXPECT_TRUE(GuardIntact(output, static_cast<size_t>(extent)));
  }
  SetLastError(0);
  // Without a size variable the call is refused, even though both records are good.
  EXPECT_FALSE(DrvConvertDevMode(u"P", Dm(input), Dm(input), nullptr, CDM_CONVERT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  LONG size = 1000;
  // 8 is no mode this call accepts; the size of 1000 would have been enough.
  EXPECT_FALSE(DrvConvertDevMode(u"P", Dm(input), Dm(input), &size, 8));
}

// The printer's settings record for a caller: its size first, then the
// record itself, carrying no address of this process.
TEST(DevmodeConvert, DriverDefaultSizesAndRecord) {
  SampleInstall install(Plugin::Sample);
  ASSERT_TRUE(install.ok());
  ASSERT_NE(install.AddPrinter(u"Convert Printer"), nullptr);
  // The sample plug-in's data adds 64 bytes to the 744 of the driver's record, so 808 is needed.
  const LONG needed = 744 + 64;
  const SizeCase cases[] = {
      {"zero", 0, true, FALSE, ERROR_INSUFFICIENT_BUFFER, needed},
      {"short", needed - 1, true, FALSE, ERROR_INSUFFICIENT_BUFFER, needed},
      {"no output", needed, false, FALSE, ERROR_INSUFFICIENT_BUFFER, needed},
      {"exact", needed, true, TRUE, 0, needed},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> output(static_cast<size_t>(needed) + kGuard, kGuardByte);
    LONG size = c.size;
    SetLastError(0);
    const BOOL result = DrvConvertDevMode(
        u"Convert Printer", nullptr, c.output ? Dm(output) : nullptr, &size, CDM_DRIVER_DEFAULT);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(size, c.sizeOut);
    if (!result) {
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_TRUE(GuardIntact(output, 0));
      continue;
    }
    EXPECT_TRUE(GuardIntact(output, static_cast<size_t>(needed)));
    const DriverDevmode* r = Rec(output);
    EXPECT_EQ(r->Public.dmSize, 220);
    EXPECT_EQ(r->Public.dmDriverExtra, 524 + 64);
    EXPECT_EQ(ifacetest::DeviceName(r), u"Convert Printer");
    for (size_t i = 620; i < 728; ++i) ASSERT_EQ(output[i], 0) << i;
    // The exported record still counts as the driver's own, for this model name and driver
    // version.
    EXPECT_EQ(IsOwnPrivateDevmode(r, kModel, 0x051F), 1);
  }
  LONG size = needed;
  std::vector<BYTE> output(static_cast<size_t>(needed));
  // The buffer has the right size, so the refusal comes from the unknown name.
  EXPECT_FALSE(
      DrvConvertDevMode(u"No Such Printer", nullptr, Dm(output), &size, CDM_DRIVER_DEFAULT));
}

TEST(DevmodeConvert, CopyToCallerStaysInsideTheOutput) {
  std::vector<BYTE> working = MakeRecord(16, 5);
  // Arbitrary values that are not zero, so that a handle or pointer carried into the output would
  // show.
  Rec(working)->PrinterHandle = reinterpret_cast<HANDLE>(0x1234);
  Rec(working)->LongPrinterName = reinterpret_cast<WCHAR*>(0x5678);
  // Run-time values of block 0: this process's plug-in sessions and state.
  Rec(working)->PluginSession = 7;
  Rec(working)->SavedPluginSession = 8;
  Rec(working)->MonoOverride = 1;
  Rec(working)->FontSubstReady = 1;
  // The run-time values changed block 0 after MakeRecord had summed it, so the sums are renewed to
  // keep the source valid.
  UpdateDevmodeChecksums(Rec(working));
  const auto noRuntimeValues = [](std::vector<BYTE>& bytes) {
    const DriverDevmode* r = Rec(bytes);
    return r->PluginSession == 0 && r->SavedPluginSession == 0 && r->MonoOverride == 0 &&
           r->FontSubstReady == 0;
  };

  // No input: the whole record, without its run-time fields.
  std::vector<BYTE> output(760 + kGuard, kGuardByte);
  EXPECT_EQ(CopyDevmodeToCaller(Rec(working), nullptr, Dm(output), 760), 1);
  // The expected bytes are made the same way: clear the run-time values, then sum again, since the
  // stored sums depend on them. Comparing without the second sum would fail.
  std::vector<BYTE> expected = working;
  Rec(expected)->PluginSession = Rec(expected)->SavedPluginSession = 0;
  Rec(expected)->MonoOverride = Rec(expected)->FontSubstReady = 0;
  UpdateDevmodeChecksums(Rec(expected));
  EXPECT_EQ(std::memcmp(output.data(), expected.data(), 604), 0);  // up to block 3's header
  for (size_t i = 620; i < 728; ++i) ASSERT_EQ(output[i], 0) << i;
  EXPECT_TRUE(noRuntimeValues(output));
  EXPECT_TRUE(GuardIntact(output, 760));
  std::vector<BYTE> small(759 + kGuard, kGuardByte);
  // One byte less than the 760 needed gives 0, and the output is not started.
  EXPECT_EQ(CopyDevmodeToCaller(Rec(working), nullptr, Dm(small), 759), 0);
  EXPECT_TRUE(GuardIntact(small, 0));

  // An input without the plug-in data: the output takes its sizes.
  std::vector<BYTE> input = MakeRecord(0, 9);
  std::vector<BYTE> out2(744 + kGuard, kGuardByte);
  // Sizes and settings come from different records here: 744 bytes from the input, but dmCopies 5
  // from the working record, where the input holds 9.
  EXPECT_EQ(CopyDevmodeToCaller(Rec(working), Dm(input), Dm(out2), 744), 1);
  EXPECT_EQ(Dm(out2)->dmDriverExtra, 524);
  EXPECT_EQ(Dm(out2)->dmSize, 220);
  EXPECT_EQ(Dm(out2)->dmCopies, 5);
  EXPECT_TRUE(GuardIntact(out2, 744));
  EXPECT_TRUE(noRuntimeValues(out2));
  // It holds no plug-in data and claims none, so its blocks can be read
  // back: merged into a record of this driver they bring its settings.
  EXPECT_EQ(Rec(out2)->EndHeader.DataLength, 0);
  EXPECT_EQ(Rec(out2)->PluginDataSize, 0u);
  // Three seeds, 3, 5 and 9, keep the records apart, so the values found after the merge can be
  // traced to the working record.
  std::vector<BYTE> back = MakeRecord(0, 3);
  EXPECT_EQ(MergePrivateBlocks(Rec(back), Rec(out2), 744), 1);
  EXPECT_EQ(BYVAL(Rec(back)->Setting203), BYVAL(Rec(working)->Setting203));
  EXPECT_EQ(BYVAL(Rec(back)->NupSetting), BYVAL(Rec(working)->NupSetting));
  // Shows that the input's value was a different one, so the equality above proves something.
  EXPECT_NE(BYVAL(Rec(back)->Setting203), BYVAL(Rec(input)->Setting203));
}

}  // namespace
