// The compiled description cache: loads the process description block from
// printer data ("BDD_Data", "BDD_Time", "PDD_Time") or from the cache file
// beside the description file, or builds it from the description file and
// writes the persisted form. Which form is used depends on the OS kind.
#pragma once

#include <cstddef>

#include "library/compiled/bdd_format.h"
#include "winplat/types.h"

// Bit of the settings record's CacheFlags: the cache file may be read.
inline constexpr BYTE BddCacheFileFlag = 0x2;

// 1 when the block's record holds a loaded description, else 0.
int LoadDescription(HGLOBAL block, HANDLE printer, const WCHAR* printerName, BYTE* cacheFlags);
int LoadDescriptionViaPrinterData(HGLOBAL block, HANDLE printer, const WCHAR* printerName,
                                  BYTE* cacheFlags);
int LoadDescriptionViaFile(HGLOBAL block, HANDLE printer, const WCHAR* printerName,
                           BYTE* cacheFlags);

// The printer driver's data file (the description file) into `dest`
// (capacity in characters); 0 without a printer, destination or capacity, or
// when the driver information can't be read. The printer name is not used.
int GetDescriptionFilePath(HANDLE printer, const WCHAR* printerName, WCHAR* dest, size_t capacity);

// Parses the description file and compiles it into the mapped record.
int BuildCompiledDescription(HANDLE printer, BddHeader* record, const WCHAR* path);

// 1 when "BDD_Time" and "PDD_Time" are present and "PDD_Time" equals the
// description file's modification time.
int IsBddPrinterDataCurrent(HANDLE printer, const char* path);
// Loads "BDD_Data" into the mapped record (arrays allocated, unmapped).
int ReadBddPrinterData(HANDLE printer, BddHeader* record);
// Writes "BDD_Data", "BDD_Time" and "PDD_Time" (each only when changed); 1
// when all three were written.
int WriteBddPrinterData(HANDLE printer, BddHeader* record, const char* path);

// Loads the cache file into the mapped record.
int LoadBddFromFile(BddHeader* record, const WCHAR* name);
// Writes the cache file image of the mapped record; 1 when the image was
// handed to the file.
int WriteBddFile(BddHeader* record, const char* name);

// The source name with its last three characters replaced by "bdd"; 0 when
// fewer than three characters were copied.
int MakeBddFileName(const WCHAR* source, WCHAR* dest, size_t capacity);

// 1 when `newerPath` exists with a nonzero size and `olderPath`'s
// modification time is strictly earlier than its own.
int IsFileNewer(const char* olderPath, const char* newerPath);

// Where the last LoadDescription in this process took the description from
// (for drvhost and tests).
enum class DescriptionSource { None, Built, PrinterData, CacheFile };
DescriptionSource LastDescriptionSource();
// Why the last LoadDescription on this thread could not write the persisted
// form of the description it built (a Windows code, as the failed write set
// it), else ERROR_SUCCESS. A load that fails only there still answers 1,
// with this code as the thread's last error.
DWORD LastDescriptionStoreError();
