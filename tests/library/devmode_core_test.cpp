/*
 * Checks the driver's private part of a device mode record: its block table, the checksums over
 * the blocks, the test for a record of the driver's own, and the merge of one record's blocks into
 * another. MakeRecord builds a valid record, and most tests then change single bytes at fixed
 * offsets and look at what the routines accept or copy. Whether a change is followed by
 * UpdateDevmodeChecksums decides what is tested: without it the stored sums are stale, with it
 * only the change itself can matter. The halftone size table is tested on its own.
 */
#include "library/settings/devmode_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// More than 16, so that the end block's checksum reaches past its own header into the plug-in
// bytes.
constexpr size_t kPluginBytes = 40;
constexpr char kModel[] = "Sample Office 6000";

// A record built field by field, its blocks filled with a byte pattern and
// its checksums computed.
std::vector<BYTE> MakeRecord(size_t pluginBytes = kPluginBytes, const char* model = kModel,
                             BYTE seed = 1) {
  std::vector<BYTE> bytes(DriverDevmodeSize + pluginBytes);
  for (size_t i = DevmodeFirstBlockOffset; i < bytes.size(); ++i)
    bytes[i] = static_cast<BYTE>(i * 7 + seed);
  auto* r = reinterpret_cast<DriverDevmode*>(bytes.data());
  r->Public.dmSpecVersion = 0x401;
  r->Public.dmDriverVersion = 0x051F;
  r->Public.dmSize = 220;
  r->Public.dmDriverExtra = static_cast<WORD>(524 + pluginBytes);
  r->PrivateSize = 744;
  r->PrivateHeaderEnd = 300;
  r->PluginDataSize = static_cast<DWORD>(pluginBytes);
  std::memset(r->ModelName, 0, sizeof r->ModelName);
  // strnlen caps the copy at the field size, so a name that fills the field is stored without a
  // terminating zero.
  std::memcpy(r->ModelName, model, strnlen(model, sizeof r->ModelName));
  r->HeaderMarker = 0x1010;
  std::memset(bytes.data() + 316, 0, 6);  // run-time font substitution state starts clear
  // The pattern above also ran over the block headers, so the table is written after it. It sets
  // the end block's length to 0, which is why the plug-in length is stored only afterwards.
  InitPrivateBlockTable(r);
  r->EndHeader.DataLength = static_cast<WORD>(pluginBytes);
  // Must come last, since the sums cover the header fields and data set above.
  UpdateDevmodeChecksums(r);
  return bytes;
}

// The pointer goes into the vector's own storage and is lost if the vector is resized or assigned
// anew.
DriverDevmode* Dm(std::vector<BYTE>& bytes) { return reinterpret_cast<DriverDevmode*>(bytes.data()); }

// Reads the checksum field, 8 bytes into a block header: for the header at 300 that is offset 308.
DWORD ChecksumAt(const std::vector<BYTE>& bytes, size_t header) {
  DWORD v;
  std::memcpy(&v, bytes.data() + header + 8, 4);
  return v;
}

void PutWord(std::vector<BYTE>& bytes, size_t at, WORD v) { std::memcpy(bytes.data() + at, &v, 2); }

// The running value starts at 0, is multiplied by 9 and then XORed with the next byte. Zero bytes
// at the front therefore leave it at 0, while later ones still change it.
TEST(DevmodeCore, HashBytesMultipliesByNineAndXors) {
  const BYTE three[] = {1, 2, 3};
  EXPECT_EQ(HashBytes(three, 0), 0u);
  EXPECT_EQ(HashBytes(three, 3), 96u);  // 1 -> 9^2 = 11 -> 99^3 = 96
  BYTE wrap[12] = {1};
  EXPECT_EQ(HashBytes(wrap, sizeof wrap), 1316288537u);  // 9^11 mod 2^32
  const BYTE high[] = {0xFF};
  EXPECT_EQ(HashBytes(high, 1), 0xFFu);  // bytes are unsigned
}

TEST(DevmodeCore, BlockTableHasFiveFixedHeaders) {
  // With a nonzero fill, the zeros expected in the headers can only come from the routine.
  std::vector<BYTE> bytes(DriverDevmodeSize, 0xEE);
  InitPrivateBlockTable(Dm(bytes));
  struct Row {
    size_t at;
    BYTE expected[16];
  };
  const Row rows[] = {
      {300, {0, 0, 0x3C, 1, 196, 0, 0x5A, 0x5A, 0, 0, 0, 0, 0, 0, 0, 0}},
      {512, {1, 0, 0x10, 2, 40, 0, 0x5A, 0x5A, 0, 0, 0, 0, 0, 0, 0, 0}},
      {568, {2, 0, 0x48, 2, 20, 0, 0x5A, 0x5A, 0, 0, 0, 0, 0, 0, 0, 0}},
      {604, {3, 0, 0x6C, 2, 108, 0, 0x5A, 0x5A, 0, 0, 0, 0, 0, 0, 0, 0}},
      {728, {0, 1, 0xE8, 2, 0, 0, 0x5A, 0x5A, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // Each header is compared as 16 raw bytes. The blocks are chained without gaps: block 0's data
  // runs from 316 for 196 bytes to 512, where the next header stands.
  for (const Row& row : rows) {
    EXPECT_EQ(std::memcmp(bytes.data() + row.at, row.expected, 16), 0) << "header at " << row.at;
  }
  EXPECT_EQ(bytes[316], 0xEE);  // data is left alone
  EXPECT_EQ(GetDriverDevmodeSize(), 744u);
}

// A checksum covers as many bytes as the block's data length, but counted from the start of the
// header. Block 0, with 196 data bytes, is hashed from 300 up to 496. HeaderHash lies inside that
// range, at 420, and is taken as zero, as is the checksum field itself.
TEST(DevmodeCore, ChecksumsFollowTheCoverageRule) {
  std::vector<BYTE> bytes = MakeRecord();
  const DriverDevmode* r = Dm(bytes);
  EXPECT_EQ(r->HeaderHash, HashBytes(bytes.data() + 220, 80));

  // Block 0 is hashed with HeaderHash and its own checksum field cleared.
  std::vector<BYTE> zeroed = bytes;
  std::memset(zeroed.data() + 420, 0, 4);
  std::memset(zeroed.data() + 308, 0, 4);
  EXPECT_EQ(ChecksumAt(bytes, 300), HashBytes(zeroed.data() + 300, 196));
  // The end block covers its header and the first 24 of 40 plug-in bytes.
  std::vector<BYTE> end = bytes;
  std::memset(end.data() + 736, 0, 4);
  EXPECT_EQ(ChecksumAt(bytes, 728), HashBytes(end.data() + 728, 40));
}

TEST(DevmodeCore, LastSixteenDataBytesOfABlockAreNotCovered) {
  std::vector<BYTE> bytes = MakeRecord();
  const std::vector<BYTE> before = bytes;
  // The hash of block 0 stops at 496, so these 16 bytes can change without any sum noticing.
  for (size_t i = 496; i < 512; ++i) bytes[i] ^= 0x5A;
  UpdateDevmodeChecksums(Dm(bytes));
  for (size_t header : {300u, 512u, 568u, 604u, 728u})
    EXPECT_EQ(ChecksumAt(bytes, header), ChecksumAt(before, header)) << header;
}

TEST(DevmodeCore, ChangeInFirstDataBytesChangesOnlyThatBlock) {
  // 316 and 495 are the first and last data bytes covered. Multiplying by 9 can be undone modulo
  // 2^32, so a single changed byte always gives another sum and the EXPECT_NE below cannot fail by
  // a collision.
  for (size_t at : {316u, 400u, 495u}) {
    std::vector<BYTE> bytes = MakeRecord();
    const std::vector<BYTE> before = bytes;
    bytes[at] ^= 0x01;
    UpdateDevmodeChecksums(Dm(bytes));
    EXPECT_NE(ChecksumAt(bytes, 300), ChecksumAt(before, 300)) << at;
    for (size_t header : {512u, 568u, 604u, 728u})
      EXPECT_EQ(ChecksumAt(bytes, header), ChecksumAt(before, header)) << at;
  }
}

// With no plug-in bytes nothing is hashed and the sum is 0. With 8, the hash ends just before the
// checksum field at 736, so there is nothing to clear first.
TEST(DevmodeCore, ShortEndBlockCoversOnlyThatManyHeaderBytes) {
  std::vector<BYTE> none = MakeRecord(0);
  EXPECT_EQ(ChecksumAt(none, 728), 0u);
  std::vector<BYTE> eight = MakeRecord(8);
  EXPECT_EQ(ChecksumAt(eight, 728), HashBytes(eight.data() + 728, 8));
}

TEST(DevmodeCore, ChecksumsLeaveAShortRecordAlone) {
  std::vector<BYTE> bytes(DriverDevmodeSize, 0x33);
  auto* r = Dm(bytes);
  r->Public.dmSize = 220;
  // 220 + 200 = 420 is short of the 744 bytes of the fixed layout, so not even the blocks that
  // would fit are given a sum.
  r->Public.dmDriverExtra = 200;  // a record that ends inside the private part
  const std::vector<BYTE> before = bytes;
  UpdateDevmodeChecksums(r);
  EXPECT_EQ(bytes, before);
  // A null record must simply be ignored.
  UpdateDevmodeChecksums(nullptr);
}

TEST(DevmodeCore, HalftonePatternSizeTable) {
  struct Row {
    DWORD a, b;
    int lower, code;
  };
  // The smaller of the two values picks the code, with steps at 180, 400, 900, 1200, 1800 and
  // 2400, and `lower` takes off 2: 600 gives 7, or 5 when set. The rows with 0xFFFFFFFF make sure
  // that the values are compared as unsigned.
  const Row rows[] = {
      {600, 600, 0, 7},   {1200, 600, 0, 7},     {600, 1200, 0, 7},   {2400, 2400, 0, 15},
      {2399, 2400, 0, 13}, {1800, 1800, 0, 13},  {1799, 1800, 0, 11}, {1200, 1200, 0, 11},
      {900, 900, 0, 9},   {899, 900, 0, 7},      {400, 400, 0, 7},    {399, 400, 0, 5},
      {180, 180, 0, 5},   {179, 180, 0, 3},      {0, 0, 0, 3},        {600, 600, 1, 5},
      {0, 0, 1, 1},       {0xFFFFFFFFu, 300, 0, 5}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 15},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(HalftonePatternSize(row.a, row.b, row.lower), row.code)
        << row.a << "x" << row.b << " lower " << row.lower;
  }
}

TEST(DevmodeCore, OwnPrivatePartChecks) {
  struct Row {
    const char* what;
    void (*change)(std::vector<BYTE>&);
    const char* model;
    WORD version;
    int expected;
  };
  // The model rows try a shorter and a longer name, since a comparison that stops at the end of
  // either would accept one of them. The version rows keep the hash valid, because HeaderHash
  // covers only bytes 220 to 299 and the public part lies before them.
  const Row rows[] = {
      {"valid", [](std::vector<BYTE>&) {}, kModel, 0x051F, 1},
      {"only the low byte of the version counts",
       [](std::vector<BYTE>& b) { Dm(b)->Public.dmDriverVersion = 0x061F; }, kModel, 0x051F, 1},
      {"other low byte", [](std::vector<BYTE>& b) { Dm(b)->Public.dmDriverVersion = 0x0520; },
       kModel, 0x051F, 0},
      {"model name in other case", [](std::vector<BYTE>&) {}, "SAMPLE office 6000", 0x051F, 1},
      {"other model", [](std::vector<BYTE>&) {}, "Sample Office 600", 0x051F, 0},
      {"longer model", [](std::vector<BYTE>&) {}, "Sample Office 60000", 0x051F, 0},
      {"driver extra 523", [](std::vector<BYTE>& b) { Dm(b)->Public.dmDriverExtra = 523; }, kModel,
       0x051F, 0},
      {"header end 299", [](std::vector<BYTE>& b) { Dm(b)->PrivateHeaderEnd = 299; }, kModel,
       0x051F, 0},
      {"block 0 magic", [](std::vector<BYTE>& b) { PutWord(b, 306, 0x5A5B); }, kModel, 0x051F, 0},
      {"header hash stale", [](std::vector<BYTE>& b) { Dm(b)->HalftonePatternCode ^= 1; }, kModel,
       0x051F, 0},
  };
  for (const Row& row : rows) {
    std::vector<BYTE> bytes = MakeRecord();
    // The sums are not renewed after the change, so a changed byte in the private header no longer
    // fits HeaderHash.
    row.change(bytes);
    EXPECT_EQ(IsOwnPrivateDevmode(Dm(bytes), row.model, row.version), row.expected) << row.what;
  }
}

TEST(DevmodeCore, OwnPrivatePartRefusesSizesBeyondTheBytesThere) {
  std::vector<BYTE> bytes = MakeRecord();
  EXPECT_EQ(IsOwnPrivateDevmode(Dm(bytes), bytes.size(), kModel, 0x051F), 1);
  // The record claims 220 + 564 = 784 bytes, so one byte less is too few.
  EXPECT_EQ(IsOwnPrivateDevmode(Dm(bytes), bytes.size() - 1, kModel, 0x051F), 0);
  EXPECT_EQ(IsOwnPrivateDevmode(Dm(bytes), 100, kModel, 0x051F), 0);
  // A record whose public part claims less than the fixed private layout.
  Dm(bytes)->Public.dmSize = 100;
  // The claimed size is now 100 + 564 = 664, below the fixed 744, although the bytes are there.
  EXPECT_EQ(IsOwnPrivateDevmode(Dm(bytes), bytes.size(), kModel, 0x051F), 0);
  EXPECT_EQ(IsOwnPrivateDevmode(nullptr, kModel, 0x051F), 0);
}

// With all 64 bytes used there is no terminating zero, so the comparison has to stop at the
// field's end. A name one character shorter must still be refused.
TEST(DevmodeCore, SameModelNameWithAFullUnterminatedField) {
  const std::string full(64, 'q');
  std::vector<BYTE> bytes = MakeRecord(kPluginBytes, full.c_str());
  EXPECT_EQ(IsSameModelName(Dm(bytes), std::string(64, 'Q').c_str()), 1);
  EXPECT_EQ(IsSameModelName(Dm(bytes), std::string(63, 'q').c_str()), 0);
  EXPECT_EQ(IsSameModelName(Dm(bytes), nullptr), 0);
}

// ---- the merge of private blocks ----

struct MergeCase {
  std::vector<BYTE> target = MakeRecord(kPluginBytes, kModel, 1);
  std::vector<BYTE> source = MakeRecord(kPluginBytes, kModel, 101);
};

// Compares the half-open range from `from` to `to`; both vectors must hold at least `to` bytes.
bool SameRange(const std::vector<BYTE>& a, const std::vector<BYTE>& b, size_t from, size_t to) {
  return std::memcmp(a.data() + from, b.data() + from, to - from) == 0;
}

// Block 0's settings equal: its data but the run-time values, which a merge
// leaves as the target had them.
bool SameBlockZeroSettings(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  return SameRange(a, b, 317, 318) && SameRange(a, b, 322, 350) && SameRange(a, b, 351, 388) &&
         SameRange(a, b, 396, 512);
}

TEST(DevmodeCore, MergeTakesValidBlocksButNeverBlockThree) {
  MergeCase c;
  const std::vector<BYTE> before = c.target;
  EXPECT_EQ(MergePrivateBlocks(Dm(c.target), Dm(c.source)), 1);
  EXPECT_TRUE(SameBlockZeroSettings(c.target, c.source));
  EXPECT_TRUE(SameRange(c.target, c.source, 528, 568));
  EXPECT_TRUE(SameRange(c.target, c.source, 584, 604));
  // The merge copies data, not headers. The sums in the target's block 0 and end headers therefore
  // no longer fit the new data until UpdateDevmodeChecksums runs on it.
  EXPECT_TRUE(SameRange(c.target, before, 604, 744));  // run-time block and end header
  EXPECT_TRUE(SameRange(c.target, c.source, 744, 784));
  EXPECT_TRUE(SameRange(c.target, before, 0, 316));
}

TEST(DevmodeCore, MergeSkipsABlockWhoseFirstDataBytesChanged) {
  MergeCase c;
  const std::vector<BYTE> before = c.target;
  c.source[350] ^= 0xFF;  // no checksum update: block 0 no longer matches
  // The result is 1 even though a block was skipped: it says that the source's chain was sound,
  // not that everything was taken.
  EXPECT_EQ(MergePrivateBlocks(Dm(c.target), Dm(c.source)), 1);
  EXPECT_TRUE(SameRange(c.target, before, 316, 512));
  EXPECT_TRUE(SameRange(c.target, c.source, 528, 568));
  EXPECT_TRUE(SameRange(c.target, c.source, 584, 604));
  EXPECT_TRUE(SameRange(c.target, c.source, 744, 784));
}

TEST(DevmodeCore, MergeTakesAChangeInTheUncoveredTail) {
  MergeCase c;
  c.source[500] ^= 0xFF;  // in block 0's last 16 bytes: its checksum still holds
  EXPECT_EQ(MergePrivateBlocks(Dm(c.target), Dm(c.source)), 1);
  EXPECT_EQ(c.target[500], c.source[500]);
  EXPECT_TRUE(SameBlockZeroSettings(c.target, c.source));
}

TEST(DevmodeCore, MergeSkipsOnlyTheBlockWithAWrongChecksum) {
  MergeCase c;
  const std::vector<BYTE> before = c.target;
  c.source[520] ^= 1;  // block 1's stored checksum
  EXPECT_EQ(MergePrivateBlocks(Dm(c.target), Dm(c.source)), 1);
  EXPECT_TRUE(SameBlockZeroSettings(c.target, c.source));
  EXPECT_TRUE(SameRange(c.target, before, 528, 568));
  EXPECT_TRUE(SameRange(c.target, c.source, 584, 604));
}

TEST(DevmodeCore, MergeLeavesPluginDataOfAnotherSize) {
  MergeCase c;
  // Only the end block may differ in length and merely be skipped. A different length in a fixed
  // block refuses the whole merge, as a row further down shows.
  c.source = MakeRecord(24, kModel, 101);
  const std::vector<BYTE> before = c.target;
  EXPECT_EQ(MergePrivateBlocks(Dm(c.target), Dm(c.source)), 1);
  EXPECT_TRUE(SameBlockZeroSettings(c.target, c.source));
  EXPECT_TRUE(SameRange(c.target, c.source, 584, 604));
  EXPECT_TRUE(SameRange(c.target, before, 728, 784));
}

// Block 0's run-time values stay the target's, whatever the source holds;
// the settings around them come from the source.
TEST(DevmodeCore, MergeKeepsTheTargetsRunTimeValuesOfBlockZero) {
  MergeCase c;
  DriverDevmode* target = Dm(c.target);
  DriverDevmode* source = Dm(c.source);
  target->FontSubstReady = 1;
  target->SubstPrinterFontCount = 3;
  target->SubstTrueTypeCount = 4;
  target->PluginSession = 0x6001;
  target->SavedPluginSession = 0x6002;
  target->MonoOverride = 0;
  source->FontSubstReady = 0;
  source->SubstPrinterFontCount = 9;
  source->SubstTrueTypeCount = 9;
  source->PluginSession = 0x7777;
  source->SavedPluginSession = -5;
  source->MonoOverride = 1;
  UpdateDevmodeChecksums(target);
  // Without fresh sums the source's block 0 would be skipped whole, and the target's values would
  // survive without showing that the merge spares them.
  UpdateDevmodeChecksums(source);
  EXPECT_EQ(MergePrivateBlocks(target, source), 1);
  EXPECT_EQ(target->FontSubstReady, 1);
  EXPECT_EQ(target->SubstPrinterFontCount, 3);
  EXPECT_EQ(target->SubstTrueTypeCount, 4);
  EXPECT_EQ(target->PluginSession, 0x6001);
  EXPECT_EQ(target->SavedPluginSession, 0x6002);
  EXPECT_EQ(target->MonoOverride, 0);
  EXPECT_EQ(target->LanguageWord, source->LanguageWord);
  EXPECT_TRUE(SameRange(c.target, c.source, 322, 350));
}

// Each case spoils the source's block walk; the target must stay as it was.
TEST(DevmodeCore, MalformedSourceLeavesTargetUnchanged) {
  struct Row {
    const char* what;
    void (*spoil)(std::vector<BYTE>&);
  };
  // Offsets are header position plus 0 for the type, 2 for the data offset, 4 for the length and 6
  // for the magic. Length 41 in the end header gives 744 + 41 = 785, one past the 784 bytes of the
  // record.
  const Row rows[] = {
      {"header straddles the end",
       [](std::vector<BYTE>& b) { Dm(b)->Public.dmDriverExtra = 736 - 220; }},  // end header at 728
      {"data beyond the record", [](std::vector<BYTE>& b) { PutWord(b, 732, 41); }},
      {"data before its header", [](std::vector<BYTE>& b) { PutWord(b, 514, 520); }},
      {"header that does not advance",
       [](std::vector<BYTE>& b) {
         // Data at 512 with length 0 puts the next header at 512 again, so a walk that did not
         // check for progress would never end.
         PutWord(b, 514, 512);
         PutWord(b, 516, 0);
       }},
      {"block length differs", [](std::vector<BYTE>& b) { PutWord(b, 516, 36); }},
      {"magic differs", [](std::vector<BYTE>& b) { PutWord(b, 574, 0x5A5B); }},
      {"unknown type", [](std::vector<BYTE>& b) { PutWord(b, 568, 5); }},
      {"negative type", [](std::vector<BYTE>& b) { PutWord(b, 604, 0xFFFF); }},
  };
  for (const Row& row : rows) {
    MergeCase c;
    row.spoil(c.source);
    // A stale sum would only skip a block and still return 1, so the 0 expected below has to come
    // from the walk.
    UpdateDevmodeChecksums(Dm(c.source));
    const std::vector<BYTE> before = c.target;
    EXPECT_EQ(MergePrivateBlocks(Dm(c.target), Dm(c.source)), 0) << row.what;
    // Some rows spoil a late block after sound ones. The target must still be untouched, so the
    // chain has to be checked to its end before the first block is copied.
    EXPECT_EQ(c.target, before) << row.what;
  }
}

TEST(DevmodeCore, MergeRefusesASourceLongerThanItsBytes) {
  MergeCase c;
  const std::vector<BYTE> before = c.target;
  // The size passed in wins over the one the record claims: 783 bytes are too few for a claimed
  // 784, and 64 do not even hold the public part.
  EXPECT_EQ(MergePrivateBlocks(Dm(c.target), c.source.data(), c.source.size() - 1), 0);
  EXPECT_EQ(MergePrivateBlocks(Dm(c.target), c.source.data(), 64), 0);
  EXPECT_EQ(c.target, before);
  EXPECT_EQ(MergePrivateBlocks(Dm(c.target), c.source.data(), c.source.size()), 1);
  EXPECT_TRUE(SameBlockZeroSettings(c.target, c.source));
}

TEST(DevmodeCore, MergeIntoARecordWithoutPrivatePartWritesNothingBeyondIt) {
  MergeCase c;
  // A 220-byte device mode followed by guard bytes that must stay.
  std::vector<BYTE> small(DriverDevmodeSize + kPluginBytes, 0xC3);
  auto* s = Dm(small);
  // The merge has to take its limit from these two sizes. The vector is larger than they claim, so
  // a write past 220 would hit the guard bytes and show in the comparison.
  s->Public.dmSize = 220;
  s->Public.dmDriverExtra = 0;
  const std::vector<BYTE> before = small;
  // Nothing fits into the target, yet the result is 1, because the source itself is sound.
  EXPECT_EQ(MergePrivateBlocks(s, Dm(c.source)), 1);
  EXPECT_EQ(small, before);
}

}  // namespace
