// Spooler queries by level, the printer's name and description file, and
// printer data read and write-if-changed.
#include <cstring>
#include <initializer_list>

#include "library/system/memblock.h"
#include "library/system/sysutil.h"

namespace {

// The highest level and the allowed levels (bit n for level n) of one kind.
struct LevelTable {
  DWORD Highest;
  uint32_t Allowed;
};

constexpr uint32_t Levels(std::initializer_list<DWORD> levels) {
  uint32_t mask = 0;
  for (DWORD level : levels) mask |= 1u << level;
  return mask;
}

constexpr LevelTable PrinterLevels(int kind) {
  switch (kind) {
    case 4:
    case 5:
      return {5, Levels({1, 2, 5})};
    case 6:
    case 7:
      return {7, Levels({1, 2, 3, 4, 5, 7})};
    case 8:
    case 10:
    case 11:
    case 12:
      return {9, Levels({1, 2, 3, 4, 5, 7, 8, 9})};
    default:
      return {0, 0};
  }
}

constexpr LevelTable DriverLevels(int kind) {
  switch (kind) {
    case 4:
    case 5:
    case 7:
      return {7, Levels({1, 2, 3, 4, 5, 7})};
    case 8:
    case 10:
    case 11:
    case 12:
      return {6, Levels({1, 2, 3, 4, 5, 6})};
    default:
      return {0, 0};
  }
}

constexpr bool Allows(LevelTable table, DWORD level) {
  return level != 0 && level <= table.Highest && (table.Allowed & (1u << level)) != 0;
}

// One call of GetPrinterW at a fixed level, and of GetPrinterDriverW for the
// default environment.
auto PrinterQuery(HANDLE printer, DWORD level) {
  return [=](LPBYTE buffer, DWORD size, LPDWORD needed) {
    return GetPrinterW(printer, level, buffer, size, needed);
  };
}
auto DriverQuery(HANDLE printer, DWORD level) {
  return [=](LPBYTE buffer, DWORD size, LPDWORD needed) {
    return GetPrinterDriverW(printer, nullptr, level, buffer, size, needed);
  };
}

// Probes the size (no buffer, then the pointer 1, then a 4-byte buffer, each
// with the sizes the spooler expects) and answers the record in a new block.
template <typename Query>
void* QueryIntoBlock(const Query& query) {
  DWORD needed = 0;
  query(nullptr, 0, &needed);
  if (needed == 0) query(reinterpret_cast<LPBYTE>(1), 0, &needed);
  if (needed == 0) {
    DWORD small = 0;
    query(reinterpret_cast<LPBYTE>(&small), sizeof small, &needed);
  }
  if (needed == 0) return nullptr;
  LockedBlock block(static_cast<size_t>(needed));
  if (!block) return nullptr;
  DWORD used = 0;
  if (!query(block.as<BYTE>(), needed, &used)) return nullptr;
  return block.release();
}

// Copies a terminated text into a buffer of `capacity` characters; refuses
// (leaving an empty text) when it does not fit.
bool CopyText(WCHAR* buffer, size_t capacity, const WCHAR* text) {
  if (buffer == nullptr || capacity == 0) return false;
  buffer[0] = 0;
  if (text == nullptr) return false;
  size_t length = 0;
  while (text[length] != 0) ++length;
  if (length >= capacity) return false;
  std::memcpy(buffer, text, (length + 1) * sizeof(WCHAR));
  return true;
}

}  // namespace

bool PrinterInfoLevelAllowed(int kind, DWORD level) {
  return Allows(PrinterLevels(kind), level);
}
bool DriverInfoLevelAllowed(int kind, DWORD level) {
  return Allows(DriverLevels(kind), level);
}

void* GetPrinterInfo(HANDLE printer, DWORD level) {
  // Fixed by the first call for the whole process; every thread computes the
  // same table.
  static const LevelTable table = PrinterLevels(GetOsKind());
  if (!Allows(table, level)) return nullptr;
  return QueryIntoBlock(PrinterQuery(printer, level));
}

void* GetPrinterDriverInfo(HANDLE printer, DWORD level) {
  if (!Allows(DriverLevels(GetOsKind()), level)) return nullptr;
  return QueryIntoBlock(DriverQuery(printer, level));
}

int GetPrinterNameFromHandle(HANDLE printer, WCHAR* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  buffer[0] = 0;
  if (LockedBlock info2(GetPrinterInfo(printer, 2)); info2) {
    if (CopyText(buffer, capacity, info2.as<PRINTER_INFO_2W>()->pPrinterName)) return 1;
  }
  if (LockedBlock info5(GetPrinterInfo(printer, 5)); info5) {
    if (CopyText(buffer, capacity, info5.as<PRINTER_INFO_5W>()->pPrinterName)) return 1;
  }
  return 0;
}

BOOL GetDriverDataFile(HANDLE printer, WCHAR* buffer, size_t capacity) {
  if (buffer != nullptr && capacity > 0) buffer[0] = 0;
  LockedBlock info(QueryIntoBlock(DriverQuery(printer, 2)));
  if (!info) return FALSE;
  return CopyText(buffer, capacity, info.as<DRIVER_INFO_2W>()->pDataFile) ? TRUE : FALSE;
}

void* ReadPrinterDataValue(HANDLE printer, const WCHAR* name, DWORD* type, DWORD* size) {
  if (type != nullptr) *type = 0;
  if (size != nullptr) *size = 0;
  if (printer == nullptr || name == nullptr || name[0] == 0) return nullptr;
  DWORD probeType = 0, needed = 0;
  const DWORD probe = GetPrinterDataW(printer, name, &probeType, nullptr, 0, &needed);
  if (probe != ERROR_SUCCESS && probe != ERROR_INSUFFICIENT_BUFFER && probe != ERROR_MORE_DATA)
    return nullptr;
  if (needed == 0) return nullptr;
  LockedBlock block(static_cast<size_t>(needed));
  if (!block) return nullptr;
  // The value may change between the probe and the read: the size reported is
  // the one the read produced, and it must lie within the block.
  DWORD valueType = 0, produced = 0;
  if (GetPrinterDataW(printer, name, &valueType, block.as<BYTE>(), needed, &produced) !=
          ERROR_SUCCESS ||
      produced > needed)
    return nullptr;
  if (type != nullptr) *type = valueType;
  if (size != nullptr) *size = produced;
  return block.release();
}

DWORD WritePrinterDataIfChanged(HANDLE printer, const WCHAR* name, DWORD type, const void* data,
                                DWORD length) {
  if (data == nullptr && length != 0) return ERROR_INVALID_PARAMETER;
  BYTE local[100];
  LockedBlock block;
  BYTE* stored = local;
  if (length >= sizeof local) {
    block.reset(AllocLockedBlock(length));
    stored = block.as<BYTE>();
  }
  if (stored != nullptr) {
    DWORD storedType = 0, storedLength = 0;
    if (GetPrinterDataW(printer, name, &storedType, stored, length, &storedLength) ==
            ERROR_SUCCESS &&
        storedLength == length && length != 0 && storedType == type &&
        std::memcmp(stored, data, length) == 0)
      return ERROR_SUCCESS;
  }
  return SetPrinterDataW(printer, name, type, static_cast<const BYTE*>(data), length);
}
