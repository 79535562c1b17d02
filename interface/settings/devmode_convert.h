// Conversion of settings records between device-mode versions, the copy of
// a working record into a caller's buffer, and the export the spooler calls
// to convert records and ask for the driver's defaults.
#pragma once

#include <cstddef>

#include "interface/driver_devmode.h"

#define IFACE_EXPORT extern "C" __attribute__((visibility("default")))

// The device mode's dmSpecVersion by its size: 188 -> 0x320,
// 212 -> 0x400, 220 -> 0x401, any other size its own dmSpecVersion.
WORD GetDevmodeSpecVersion(const DEVMODEW* dm);

// Converts `source` into `target` in place: the target keeps its
// dmDriverVersion, dmDriverExtra and dmSize and takes its own version by its
// size; the smaller public part is copied from the source, then the private
// blocks of a source that has a whole private part (dmSize 220, dmDriverExtra
// at least 524) are merged at the target's fixed positions, never beyond the
// target's extent. Answers the public bytes copied plus the target's
// dmDriverExtra, or -1 when a version is 0 or either record is too short to
// hold its own size fields.
int ConvertDevmode(const DEVMODEW* source, DEVMODEW* target);

// The working record copied for a caller: the whole record when there is no
// input, else in the input's version and sizes (each taken when smaller than
// the working record's) with this driver's block table. `outputBytes` is
// the room at `output`; nothing is written when the record would not fit
// (the private part always needs 744 bytes). The end block of the copy
// covers only the plug-in data the output's sizes hold. The working
// record's checksums must be current: a private block whose checksum does
// not hold is not taken into a copy in the input's shape. The copy carries
// none of the run-time fields. 1 when written, else 0.
int CopyDevmodeToCaller(const DriverDevmode* working, const DEVMODEW* input, DEVMODEW* output,
                        size_t outputBytes);

// The size of a CDM_CONVERT351 output for `input` (its extent less 32).
inline constexpr size_t kConvert351Shrink = 32;

// DrvConvertDevMode's work: TRUE or FALSE with the thread's last error.
BOOL ConvertDevModeRequest(const WCHAR* printerName, const DEVMODEW* input, DEVMODEW* output,
                           LONG* size, DWORD mode);

IFACE_EXPORT BOOL DrvConvertDevMode(const WCHAR* printerName, DEVMODEW* input, DEVMODEW* output,
                                    LONG* size, DWORD mode);
