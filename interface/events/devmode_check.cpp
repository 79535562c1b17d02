// The check of a job's settings before it prints.
#include <cstddef>

#include "interface/events/printer_events.h"
#include "interface/caps/model_accessors.h"
#include "interface/settings/default_devmode.h"
#include "interface/settings/stored_devmode.h"
#include "library/settings/devmode_store.h"
#include "winplat/kernel.h"

namespace {

// The fields the check reads end here; a shorter device mode is refused.
constexpr size_t kCheckedFieldsEnd = offsetof(DEVMODEW, dmYResolution);

// Whether the query's printer is a colour model, by its own settings (the
// job's record may come from another process: its description handle means
// nothing here).
bool PrinterIsColorModel(void* context) {
  HANDLE printer = static_cast<HANDLE>(context);
  DriverDevmode* settings = GetPrinterDevmode(printer, nullptr, nullptr);
  const bool color = settings && IsColorModel(settings);
  FreeDevmodeCopy(settings);
  return color;
}

}  // namespace

int ValidateDevmode(const DEVMODEW* dm, bool (*colorModel)(void* context), void* context) {
  const DWORD fields = dm->dmFields;
  const SHORT orientation = dm->dmOrientation;
  if (orientation != 1 && orientation != 2) return kDevmodeBadOrientation;
  if ((fields & DM_PAPERLENGTH) && (fields & DM_PAPERWIDTH) &&
      (dm->dmPaperLength == 0 || dm->dmPaperWidth == 0))
    return kDevmodeBadPaperSize;
  if (dm->dmScale <= 0 || dm->dmScale > 1000) return kDevmodeBadScale;
  if (dm->dmCopies <= 0 || dm->dmCopies > 9999) return kDevmodeBadCopies;
  if (dm->dmColor != 1 && dm->dmColor != 2) return kDevmodeBadColor;
  if (dm->dmColor == 2 && !(colorModel && colorModel(context))) return kDevmodeColorNotSupported;
  // 0 is this driver's own "no duplex" (a model without a duplex unit, and
  // what the duplex setting writes for simplex), so it passes beside 1-3.
  const SHORT duplex = static_cast<SHORT>(dm->dmDuplex);
  if (duplex < 0 || duplex > 3) return kDevmodeBadDuplex;
  // A private part shorter than this driver's is refused; a longer one holds
  // the plug-in's data behind it.
  const auto extra = static_cast<SHORT>(dm->dmDriverExtra);
  const auto size = static_cast<SHORT>(dm->dmSize);
  if (extra != 0 && extra < static_cast<SHORT>(DriverDevmodeSize) - size)
    return kDevmodeBadDriverExtra;
  if (dm->dmPrintQuality < 0) return kDevmodeBadPrintQuality;
  return kDevmodeOk;
}

BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* query) {
  if (!query) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DEVMODEW* dm = query->pDevMode;
  if (!dm) return TRUE;
  if (dm->dmSize < kCheckedFieldsEnd) return FALSE;
  return ValidateDevmode(dm, PrinterIsColorModel, query->hPrinter) == kDevmodeOk;
}
