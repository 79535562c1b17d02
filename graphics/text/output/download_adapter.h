// The soft-font store's download functions, made of the soft-font format
// and download code: a store record's kind, id, header flags and current
// name become the download code's state for a call and go back after it.
// The graphics module installs them when it starts, so that glyphs the
// store decides to send really go to the printer.
#pragma once

#include "graphics/text/softfont/softfont_select.h"
#include "graphics/text/store/soft_font_download.h"

// The download code's view of a store record.
SoftFontDownloadState DownloadStateOf(const SoftFontRecord& record);
// Keeps what a download call changed in the record: the header flags, the
// current name, and an outline font turned into bitmaps for good.
void KeepDownloadState(PDEV* pdev, SoftFontRecord* record, const SoftFontDownloadState& state);

// The functions the store calls.
const SoftFontDownloadOps& SoftFontDownloadFunctions();
// Installs them (at module start) and takes them out again (at its end).
void InstallSoftFontDownloadOps();
void RemoveSoftFontDownloadOps();
