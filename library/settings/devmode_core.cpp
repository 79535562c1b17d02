// The settings record's size, version word, block table, checksums and the
// merge of private blocks.
#include "library/settings/devmode_core.h"

#include <array>
#include <cstring>
#include <optional>

#include "library/system/sysutil.h"

namespace {

// Limits of the private layout.
constexpr size_t kPrivateStart = offsetof(DriverDevmode, PrivateSize);
constexpr size_t kHeaderHashAt = offsetof(DriverDevmode, HeaderHash);
constexpr size_t kHeaderBytes = sizeof(DevmodeBlockHeader);
constexpr size_t kChecksumAt = offsetof(DevmodeBlockHeader, Checksum);
constexpr size_t kModelNameBytes = sizeof(DriverDevmode::ModelName);
constexpr size_t kMinDriverExtra = DriverDevmodeSize - DevmodePublicSize;  // 524

// The fixed blocks of this driver's record: {type, header offset, length}.
struct FixedBlock {
  WORD type;
  size_t header;
  WORD length;
};
constexpr std::array<FixedBlock, 5> kFixedBlocks{{
    {0, offsetof(DriverDevmode, Block0Header), 196},
    {1, offsetof(DriverDevmode, Block1Header), 40},
    {2, offsetof(DriverDevmode, Block2Header), 20},
    {3, offsetof(DriverDevmode, Block3Header), 108},
    {DevmodeEndBlockType, offsetof(DriverDevmode, EndHeader), 0},
}};
static_assert(kFixedBlocks[0].header + kHeaderBytes + kFixedBlocks[0].length ==
              kFixedBlocks[1].header);
static_assert(kFixedBlocks[1].header + kHeaderBytes + kFixedBlocks[1].length ==
              kFixedBlocks[2].header);
static_assert(kFixedBlocks[2].header + kHeaderBytes + kFixedBlocks[2].length ==
              kFixedBlocks[3].header);
static_assert(kFixedBlocks[3].header + kHeaderBytes + kFixedBlocks[3].length ==
              kFixedBlocks[4].header);

DevmodeBlockHeader ReadHeader(const BYTE* record, size_t at) {
  DevmodeBlockHeader h;
  std::memcpy(&h, record + at, sizeof h);
  return h;
}

// Hash of `count` bytes from `begin`, reading the bytes of the two windows
// [zeroA, zeroA + 4) and [zeroB, zeroB + 4) as 0 (checksum fields that the
// rule hashes as cleared).
DWORD HashWithZeroedFields(const BYTE* record, size_t begin, size_t count, size_t zeroA,
                           std::optional<size_t> zeroB) {
  DWORD h = 0;
  for (size_t i = begin; i < begin + count; ++i) {
    bool zero = (i >= zeroA && i < zeroA + 4) || (zeroB && i >= *zeroB && i < *zeroB + 4);
    h = (h * 9u) ^ (zero ? 0u : record[i]);
  }
  return h;
}

// One well-formed block of a walk: its header lies inside the extent, its
// data follows the header and ends inside the extent.
struct WalkedBlock {
  size_t at;
  DevmodeBlockHeader header;
};

enum class WalkResult { Block, Done, Malformed };

// The block at `at`, or Done when no header starts below the extent.
WalkResult ReadWalkedBlock(const BYTE* record, size_t extent, size_t at, WalkedBlock* out) {
  if (at >= extent) return WalkResult::Done;
  if (at + kHeaderBytes > extent) return WalkResult::Malformed;
  DevmodeBlockHeader h = ReadHeader(record, at);
  size_t dataEnd = size_t{h.DataOffset} + h.DataLength;
  if (h.DataOffset < at + kHeaderBytes || dataEnd > extent) return WalkResult::Malformed;
  *out = {at, h};
  return WalkResult::Block;
}

bool IsEndType(WORD type) { return type == DevmodeEndBlockType || type == 4; }

// Index into kFixedBlocks for a source block type; none for an unknown type.
std::optional<size_t> TargetSlot(WORD type) {
  if (type <= 3) return type;
  if (IsEndType(type)) return 4;
  return std::nullopt;
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

DWORD GetDriverDevmodeSize() { return DriverDevmodeSize; }

WORD GetDevmodeDriverVersion() { return GetOsKind() == 12 ? 0x061F : 0x051F; }

int HalftonePatternSize(DWORD a, DWORD b, int lower) {
  struct Step {
    DWORD atLeast;
    int code;
  };
  constexpr Step kSteps[] = {{2400, 15}, {1800, 13}, {1200, 11}, {900, 9}, {400, 7}, {180, 5}};
  DWORD r = a < b ? a : b;
  int code = 3;
  for (const Step& s : kSteps) {
    if (r >= s.atLeast) {
      code = s.code;
      break;
    }
  }
  return lower ? code - 2 : code;
}

void InitPrivateBlockTable(DriverDevmode* record) {
  if (!record) return;
  auto* bytes = reinterpret_cast<BYTE*>(record);
  for (const FixedBlock& b : kFixedBlocks) {
    DevmodeBlockHeader h{};
    h.Type = b.type;
    h.DataOffset = static_cast<WORD>(b.header + kHeaderBytes);
    h.DataLength = b.length;
    h.Magic = DevmodeBlockMagic;
    std::memcpy(bytes + b.header, &h, sizeof h);
  }
}

DWORD HashBytes(const void* bytes, size_t count) {
  const auto* p = static_cast<const BYTE*>(bytes);
  DWORD h = 0;
  for (size_t i = 0; i < count; ++i) h = (h * 9u) ^ p[i];
  return h;
}

void UpdateDevmodeChecksums(DriverDevmode* record) {
  if (!record) return;
  const size_t extent = DevmodeExtent(&record->Public);
  if (extent < DriverDevmodeSize) return;
  auto* bytes = reinterpret_cast<BYTE*>(record);
  const DWORD headerHash = HashBytes(bytes + kPrivateStart, DevmodeFirstBlockOffset - kPrivateStart);
  record->HeaderHash = 0;
  size_t at = DevmodeFirstBlockOffset;
  WalkedBlock block;
  while (ReadWalkedBlock(bytes, extent, at, &block) == WalkResult::Block) {
    DWORD zero = 0;
    std::memcpy(bytes + at + kChecksumAt, &zero, sizeof zero);
    // The rule covers `length` bytes from the header itself, so the last 16
    // data bytes of each block stay outside it; stored records rely on that.
    DWORD sum = HashBytes(bytes + at, block.header.DataLength);
    std::memcpy(bytes + at + kChecksumAt, &sum, sizeof sum);
    if (block.header.Type == DevmodeEndBlockType) break;
    at = size_t{block.header.DataOffset} + block.header.DataLength;
  }
  record->HeaderHash = headerHash;
}

int IsSameModelName(const DriverDevmode* record, const char* name) {
  if (!record || !name) return 0;
  size_t own = strnlen(record->ModelName, kModelNameBytes);
  size_t other = strnlen(name, kModelNameBytes);
  if (own != other) return 0;
  for (size_t i = 0; i < own; ++i) {
    if (FoldAscii(record->ModelName[i]) != FoldAscii(name[i])) return 0;
  }
  return 1;
}

int IsOwnPrivateDevmode(const DriverDevmode* record, size_t recordBytes, const char* modelName,
                        WORD version) {
  if (!record || !modelName || recordBytes < sizeof(DEVMODEW)) return 0;
  const size_t extent = DevmodeExtent(&record->Public);
  if (extent > recordBytes) return 0;
  if (record->Public.dmDriverExtra < kMinDriverExtra || extent < DriverDevmodeSize) return 0;
  if ((record->Public.dmDriverVersion & 0xFF) != (version & 0xFF)) return 0;
  if (record->PrivateHeaderEnd != DevmodeFirstBlockOffset) return 0;
  if (record->Block0Header.Magic != DevmodeBlockMagic) return 0;
  const auto* bytes = reinterpret_cast<const BYTE*>(record);
  if (HashBytes(bytes + kPrivateStart, DevmodeFirstBlockOffset - kPrivateStart) !=
      record->HeaderHash)
    return 0;
  return IsSameModelName(record, modelName);
}

int IsOwnPrivateDevmode(const DriverDevmode* record, const char* modelName, WORD version) {
  if (!record) return 0;
  return IsOwnPrivateDevmode(record, DevmodeExtent(&record->Public), modelName, version);
}

int MergePrivateBlocks(DriverDevmode* target, const void* sourceRecord, size_t sourceBytes) {
  if (!target || !sourceRecord || sourceBytes < sizeof(DEVMODEW)) return 0;
  const auto* source = static_cast<const BYTE*>(sourceRecord);
  const auto* sourceDm = static_cast<const DEVMODEW*>(sourceRecord);
  const size_t extent = DevmodeExtent(sourceDm);
  if (extent > sourceBytes) return 0;
  if (sourceRecord == target) return 1;
  auto* targetBytes = reinterpret_cast<BYTE*>(target);
  const size_t targetExtent = DevmodeExtent(&target->Public);

  // Validate the whole walk first; the copies are made only when it holds.
  struct Copy {
    size_t from;
    size_t to;
    size_t length;
  };
  std::array<std::optional<Copy>, kFixedBlocks.size()> copies;
  size_t at = DevmodeFirstBlockOffset;
  for (;;) {
    WalkedBlock block;
    WalkResult r = ReadWalkedBlock(source, extent, at, &block);
    if (r == WalkResult::Done) break;
    if (r == WalkResult::Malformed) return 0;
    const DevmodeBlockHeader& sh = block.header;
    std::optional<size_t> slot = TargetSlot(sh.Type);
    if (!slot) return 0;
    const size_t targetAt = kFixedBlocks[*slot].header;
    const bool isEnd = IsEndType(sh.Type);
    if (targetAt + kHeaderBytes <= targetExtent) {
      DevmodeBlockHeader th = ReadHeader(targetBytes, targetAt);
      if (th.Magic != sh.Magic) return 0;
      if (th.DataLength != sh.DataLength) {
        // Plug-in data of another size is simply not taken; a fixed block of
        // another length means the record is not laid out as ours.
        if (isEnd) break;
        return 0;
      }
      const bool targetFits = size_t{th.DataOffset} + th.DataLength <= targetExtent;
      if (sh.Type != 3 && th.DataLength != 0 && targetFits) {
        std::optional<size_t> headerHash;
        if (sh.Type == 0) headerHash = kHeaderHashAt;
        DWORD sum = HashWithZeroedFields(source, at, sh.DataLength, at + kChecksumAt, headerHash);
        if (sum == sh.Checksum) copies[*slot] = Copy{sh.DataOffset, th.DataOffset, sh.DataLength};
      }
    }
    if (isEnd) break;
    at = size_t{sh.DataOffset} + sh.DataLength;
  }

  // Block 0 carries run-time values beside the settings: the font
  // substitution state (it belongs with the lists of block 3), the plug-in's
  // session values and MonoOverride. They mean something only in the process
  // that set them, so the target keeps its own.
  const BYTE substReady = target->FontSubstReady;
  const SHORT printerCount = target->SubstPrinterFontCount;
  const SHORT trueTypeCount = target->SubstTrueTypeCount;
  const LONG session = target->PluginSession;
  const LONG savedSession = target->SavedPluginSession;
  const BYTE monoOverride = target->MonoOverride;
  for (const auto& c : copies) {
    if (c) std::memmove(targetBytes + c->to, source + c->from, c->length);
  }
  if (copies[0]) {
    target->FontSubstReady = substReady;
    target->SubstPrinterFontCount = printerCount;
    target->SubstTrueTypeCount = trueTypeCount;
    target->PluginSession = session;
    target->SavedPluginSession = savedSession;
    target->MonoOverride = monoOverride;
  }
  return 1;
}

int MergePrivateBlocks(DriverDevmode* target, const DriverDevmode* source) {
  if (!target || !source) return 0;
  return MergePrivateBlocks(target, source, DevmodeExtent(&source->Public));
}
