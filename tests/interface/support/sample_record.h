// Settings records of this driver for the sample model, built field by field
// as the driver's defaults would give them, and stored as a printer's
// default settings.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "interface/driver_devmode.h"
#include "library/settings/devmode_core.h"
#include "winplat/spooler.h"

namespace ifacetest {

inline constexpr char kSampleModel[] = "Sample Office 6000";

inline DriverDevmode* Dm(std::vector<BYTE>& bytes) {
  return reinterpret_cast<DriverDevmode*>(bytes.data());
}

inline void SetText(void* record, size_t offset, const std::u16string& text, size_t chars) {
  auto* at = static_cast<BYTE*>(record) + offset;
  std::memset(at, 0, chars * sizeof(WCHAR));
  std::memcpy(at, text.data(), std::min(text.size(), chars) * sizeof(WCHAR));
}

// A whole record for `printer` with `pluginBytes` of plug-in data (bytes
// 0, 1, 2, ...): A4 from the automatic slot at 600 dpi, duplex and collate
// on, a Letter-sized custom page.
inline std::vector<BYTE> SampleRecord(const std::u16string& printer, WORD a4PaperId,
                                      size_t pluginBytes = 0) {
  std::vector<BYTE> bytes(DriverDevmodeSize + pluginBytes);
  DriverDevmode* r = Dm(bytes);
  DEVMODEW& dm = r->Public;
  SetText(&dm, offsetof(DEVMODEW, dmDeviceName), printer, CCHDEVICENAME - 1);
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmDriverVersion = GetDevmodeDriverVersion();
  dm.dmSize = static_cast<WORD>(DevmodePublicSize);
  dm.dmDriverExtra = static_cast<WORD>(524 + pluginBytes);
  dm.dmFields = DM_ORIENTATION | DM_COPIES | DM_COLOR | DM_TTOPTION | DM_PAPERSIZE |
                DM_DEFAULTSOURCE | DM_FORMNAME | DM_YRESOLUTION | DM_DUPLEX | DM_COLLATE | DM_NUP;
  dm.dmOrientation = 1;
  dm.dmPaperSize = static_cast<SHORT>(a4PaperId);
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmDefaultSource = 7;
  dm.dmPrintQuality = 600;
  dm.dmYResolution = 600;
  dm.dmColor = 2;
  dm.dmDuplex = 1;
  dm.dmTTOption = 2;
  dm.dmCollate = 1;
  dm.dmNup = 1;
  SetText(&dm, offsetof(DEVMODEW, dmFormName), u"A4 210 x 297 mm", CCHFORMNAME - 1);
  r->PrivateSize = static_cast<WORD>(DriverDevmodeSize);
  r->PrivateHeaderEnd = 300;
  r->PluginDataSize = static_cast<DWORD>(pluginBytes);
  std::memcpy(r->ModelName, kSampleModel, sizeof kSampleModel - 1);
  r->HeaderMarker = 0x1010;
  InitPrivateBlockTable(r);
  r->EndHeader.DataLength = static_cast<WORD>(pluginBytes);
  r->PaperIndex = 0;  // the default paper comes first
  r->ResolutionIndex = 0;
  r->LanguageWord = 0xC004;
  r->NupSetting = 0x81;
  r->CustomWidth = 6120;
  r->CustomHeight = 7920;
  r->VersionMajor = 11;
  r->VersionMinor = 1;
  r->VersionBuild = 2439;
  for (size_t i = 0; i < pluginBytes; ++i) bytes[DriverDevmodeSize + i] = static_cast<BYTE>(i);
  UpdateDevmodeChecksums(r);
  return bytes;
}

// Stores the record as the printer's default settings.
inline bool StoreRecord(HANDLE printer, std::vector<BYTE>& record) {
  PRINTER_INFO_2W info{};
  info.pDevMode = &Dm(record)->Public;
  return SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(&info), 0) != FALSE;
}

// The printer's stored default settings, empty when none.
inline std::vector<BYTE> StoredRecord(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (needed == 0 || !GetPrinterW(printer, 2, info.data(), needed, &needed)) return {};
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  if (pi->pDevMode == nullptr) return {};
  const auto* start = reinterpret_cast<const BYTE*>(pi->pDevMode);
  return std::vector<BYTE>(start, start + pi->pDevMode->dmSize + pi->pDevMode->dmDriverExtra);
}

}  // namespace ifacetest
