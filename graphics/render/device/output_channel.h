// The one way out of the graphics module: page data, buffered and written
// to the printer or, for reordered jobs, to the job processor; and the job
// records that tell the job processor what the module is doing.
#pragma once

#include <cstddef>

#include "winplat/types.h"

struct PDEV;

// Record types of the job processor's DrvSplWritePrinter: one record per
// call, [type][payload].
inline constexpr BYTE kRecordDeviceState = 0x01;
inline constexpr BYTE kRecordSettings = 0x02;
inline constexpr BYTE kRecordPageData = 0x04;
inline constexpr BYTE kRecordDocumentName = 0x08;
inline constexpr BYTE kRecordMarker = 0x10;
inline constexpr BYTE kRecordStartPage = 0x20;
inline constexpr BYTE kRecordEndPage = 0x40;

// SpoolWrite lengths that are not page data.
inline constexpr LONG kSpoolDeviceState = -1;
inline constexpr LONG kSpoolSettings = -2;
inline constexpr LONG kSpoolDocumentName = -4;
inline constexpr LONG kSpoolFlush = -5;
inline constexpr LONG kSpoolMarker = -6;
inline constexpr LONG kSpoolStartPageMarker = -7;
inline constexpr LONG kSpoolEndPageMarker = -8;

// A positive length is page data; the negative ones above send a record or
// flush (`data` then unused, or the marker's NUL-terminated text). 0 is a
// no-op answering TRUE. Once a write has failed the device writes nothing
// more and every nonzero length answers FALSE.
BOOL SpoolWrite(PDEV* pdev, const void* data, LONG length);

// One piece: page data to the printer while the layout keeps the page
// order, else one [type][data] record to the job processor.
BOOL SpoolWriteRecord(PDEV* pdev, BYTE type, HANDLE printer, const void* data, DWORD length);
