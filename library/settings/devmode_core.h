// The settings record's size, version word, block table, checksums and the
// merge of private blocks: the parts of the record that every module needs.
//
// A record's extent is dmSize + dmDriverExtra bytes. Functions that take a
// record without a byte count rely on the caller for that extent being real;
// where a record comes from outside, pass the bytes really there.
#pragma once

#include <cstddef>

#include "interface/driver_devmode.h"

// 744: a settings record without the plug-in's data.
DWORD GetDriverDevmodeSize();

// The dmDriverVersion this build writes: 0x061F under OS kind 12, else 0x051F.
WORD GetDevmodeDriverVersion();

// The halftone pattern code of a resolution (the smaller of a and b as
// unsigned numbers), two less when `lower` is nonzero.
int HalftonePatternSize(DWORD a, DWORD b, int lower);

// Writes the five block headers of a new record (checksums 0).
void InitPrivateBlockTable(DriverDevmode* record);

// h = h * 9 XOR byte over the bytes, in 32-bit unsigned arithmetic.
DWORD HashBytes(const void* bytes, size_t count);

// Recomputes every block checksum and HeaderHash. Nothing for a null record
// or one whose extent does not hold the whole private part (744 bytes).
void UpdateDevmodeChecksums(DriverDevmode* record);

// 1 when the record's private part is this driver's (driver extra, version
// low byte, header end, block 0 magic, header hash) and names `modelName`.
// `modelName` is an 8-bit name of at most 64 bytes (read no further).
int IsOwnPrivateDevmode(const DriverDevmode* record, const char* modelName, WORD version);
// The same for a record of `recordBytes` real bytes: 0 when its sizes claim
// more than is there.
int IsOwnPrivateDevmode(const DriverDevmode* record, size_t recordBytes, const char* modelName,
                        WORD version);

// 1 when ModelName equals `name` (at most 64 bytes) in length and, ignoring
// case, in text.
int IsSameModelName(const DriverDevmode* record, const char* name);

// Copies the source's blocks whose lengths and magic match the target's and
// whose checksum holds into the target's fixed blocks; block 3 never comes.
// The whole walk is checked before anything is copied: a source whose block
// headers leave the record, whose data does not follow its header, or whose
// block lengths or magic differ from the target's (other than the plug-in
// data's length) changes nothing and answers 0. Otherwise 1.
int MergePrivateBlocks(DriverDevmode* target, const DriverDevmode* source);
// The same for a source of `sourceBytes` real bytes.
int MergePrivateBlocks(DriverDevmode* target, const void* source, size_t sourceBytes);

// The extent of a record: dmSize + dmDriverExtra.
inline size_t DevmodeExtent(const DEVMODEW* dm) {
  return size_t{dm->dmSize} + size_t{dm->dmDriverExtra};
}
