// Printer events, forms and "Model", the upgrade and "OldPort".
#include "interface/events/printer_events.h"

#include <cstring>

#include "interface/settings/default_devmode.h"
#include "interface/settings/settings_lock.h"
#include "interface/settings/stored_devmode.h"
#include "library/compiled/description_data.h"
#include "library/plugin/oem_bridge.h"
#include "library/settings/ddi_routines.h"
#include "library/settings/devmode_store.h"
#include "library/system/memblock.h"
#include "library/system/sysutil.h"

namespace {

// Prepares a printer when it is installed and keeps a few values in its printer data. The
// initialize event drops cached description names, builds and stores default settings, adds the
// model's papers as forms and then calls the plug-in with the same record. The "Model" value
// doubles as the mark that the forms were added: RecordModel writes it after the forms, and
// InstallPrinterForms stops early when it is found. The upgrade relies on the settings lookup to
// renew a stored record.
constexpr WCHAR kModelValue[] = u"Model";
constexpr WCHAR kOldPortValue[] = u"OldPort";
// Has to hold the longest value RecordModel writes, 32 characters and a terminator or 66 bytes. A
// larger stored value makes the read fail and counts as not recorded.
constexpr DWORD kModelValueBytes = 68;
constexpr int kFormNameChars = 64;
constexpr size_t kPrinterNameChars = MAX_PATH;

// A printer opened for one scope.
class AdminPrinter {
 public:
  // A failed open leaves a null handle, so callers test get() and the destructor closes nothing.
  explicit AdminPrinter(const WCHAR* name) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!name || !OpenPrinterW(name, &handle_, &defaults)) handle_ = nullptr;
  }
  ~AdminPrinter() {
    if (handle_) ClosePrinter(handle_);
  }
  AdminPrinter(const AdminPrinter&) = delete;
  AdminPrinter& operator=(const AdminPrinter&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// The limit is tested before the character is read, so a full field without a terminator is not
// overrun.
size_t BoundedLength(const WCHAR* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

// A printer that cannot be opened still counts as success; FALSE is returned only when no default
// record can be built.
BOOL InitializePrinter(const WCHAR* printerName) {
  AdminPrinter printer(printerName);
  if (!printer.get()) return TRUE;

  // The next use reloads the description, which may have been replaced.
  LockDescriptionLoadMutex();
  // Dropped under the load mutex so that a load on another thread does not run at the same time,
  // and before the defaults are built, since they read the description.
  DropCachedDescriptionNames();
  UnlockDescriptionLoadMutex();

  SettingsLockTry lock;
  DriverDevmode* settings = CreateDefaultDevmode(printer.get());
  if (!settings) return FALSE;
  // Without the lock the defaults are not stored, but forms and plug-in installation still go
  // ahead with the record in memory.
  if (lock.held()) SavePrinterDefaultDevmode(printer.get(), settings);
  // Given up before the slower spooler and plug-in calls, which do not need it.
  lock.Leave();

  InstallPrinterForms(settings, printer.get());
  WCHAR name[kPrinterNameChars + 1] = {};
  GetSettingsPrinterName(settings, name, kPrinterNameChars + 1);
  OEMDevInstall(settings, name, printer.get(), LibraryModuleInstance());
  FreeDevmodeCopy(settings);
  return TRUE;
}

}  // namespace

LONG FormUnitsFrom720(LONG value) {
  // Dividing before the final factor of 100 produces the 0.1 mm steps: 6120 * 254 / 720 is 2159,
  // then 215900. The 64-bit product keeps large lengths from overflowing in between.
  return static_cast<LONG>(int64_t{value} * 254 / 720 * 100);
}

int IsModelRecorded(const DriverDevmode*, HANDLE printer) {
  BYTE value[kModelValueBytes] = {};
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, kModelValue, &type, value, sizeof value, &needed) != ERROR_SUCCESS)
    return 0;
  // Both bytes of the first UTF-16 unit are tested, since a character may have a zero in one of
  // them.
  return needed >= sizeof(WCHAR) && (value[0] != 0 || value[1] != 0) ? 1 : 0;
}

int RecordModel(const DriverDevmode* settings, HANDLE printer) {
  if (!settings) return 0;
  WCHAR name[CCHDEVICENAME + 1] = {};
  // dmDeviceName may fill its 32 characters without a terminator; the extra zeroed element
  // supplies one.
  std::memcpy(name, settings->Public.dmDeviceName, sizeof settings->Public.dmDeviceName);
  const size_t chars = BoundedLength(name, CCHDEVICENAME);
  // Counts the terminator: a 10-character name is written as 22 bytes.
  const auto bytes = static_cast<DWORD>((chars + 1) * sizeof(WCHAR));
  return SetPrinterDataW(printer, kModelValue, REG_SZ, reinterpret_cast<const BYTE*>(name),
                         bytes) == ERROR_SUCCESS
             ? 1
             : 0;
}

int InstallPrinterForms(DriverDevmode* settings, HANDLE printer) {
  if (!settings) return 0;
  if (IsModelRecorded(settings, printer)) return 1;
  MakeDescriptionCurrent(settings);
  const int papers = GetPaperCount(settings);
  if (papers <= 0) return 0;
  for (int i = 0; i < papers; ++i) {
    LONG w = 0, h = 0, pw = 0, ph = 0, x = 0, y = 0;
    // A paper without geometry, or below without a name, is skipped and the others are still
    // added.
    if (!GetPaperRecordGeometry(settings, i, &w, &h, &pw, &ph, &x, &y, nullptr)) continue;
    WCHAR name[kFormNameChars + 1] = {};
    GetPaperDisplayName(settings, name, kFormNameChars, i);
    name[kFormNameChars] = 0;
    if (name[0] == 0) continue;
    // The printable rectangle is built as corner plus converted extent, not from a converted far
    // corner. Each term is rounded down to 0.1 mm by itself, so the printable width stays equal to
    // its own conversion.
    const LONG left = FormUnitsFrom720(x), top = FormUnitsFrom720(y);
    FORM_INFO_1W form{FORM_PRINTER,
                      name,
                      {FormUnitsFrom720(w), FormUnitsFrom720(h)},
                      {left, top, left + FormUnitsFrom720(pw), top + FormUnitsFrom720(ph)}};
    // A form that exists already stays as it is.
    AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&form));
  }
  // Written after the loop, so an installation cut short before this point is tried again next
  // time.
  RecordModel(settings, printer);
  return 1;
}

BOOL DrvPrinterEvent(const WCHAR* printerName, int event, DWORD flags, LONG_PTR parameter) {
  switch (event) {
    case PRINTER_EVENT_INITIALIZE:
      return InitializePrinter(printerName);
    case PRINTER_EVENT_DELETE:
      OEMDevDelete(printerName, PRINTER_EVENT_DELETE, flags, parameter);
      return TRUE;
    default:
      return TRUE;
  }
}

BOOL DrvUpgradePrinter(DWORD level, BYTE* upgradeInfo) {
  const auto* info = reinterpret_cast<const DRIVER_UPGRADE_INFO_1W*>(upgradeInfo);
  if (level != 1 || !info || !info->pPrinterName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DriverDevmode* settings = nullptr;
  {
    AdminPrinter printer(info->pPrinterName);
    if (!printer.get()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // A stored record of another driver version is rebuilt and stored here.
    settings = GetPrinterDevmode(printer.get(), nullptr, info->pPrinterName);
  }
  // Noted before the free, because the answer is whether settings were obtained.
  const BOOL had = settings != nullptr;
  FreeDevmodeCopy(settings);
  return had;
}

int SaveOldPort(HANDLE printer) {
  LockedBlock info(GetPrinterInfo(printer, 5));
  // Points into the block held by info, which therefore has to live until the port name is
  // written.
  const auto* printerInfo = info.as<PRINTER_INFO_5W>();
  if (!printerInfo || !printerInfo->pPortName) return 0;
  WCHAR name[kPrinterNameChars + 1] = {};
  if (!GetPrinterNameFromHandle(printer, name, kPrinterNameChars + 1)) return 0;
  name[kPrinterNameChars] = 0;
  // The value is written through a second handle opened by name with full access, so the caller's
  // handle need not have that right.
  AdminPrinter admin(name);
  if (!admin.get()) return 0;
  // At most MAX_PATH characters are stored, without a terminator: "LPT1:" becomes 10 bytes.
  const size_t chars = BoundedLength(printerInfo->pPortName, kPrinterNameChars);
  const DWORD status =
      WritePrinterDataIfChanged(admin.get(), kOldPortValue, REG_BINARY, printerInfo->pPortName,
                                static_cast<DWORD>(chars * sizeof(WCHAR)));
  return status == ERROR_SUCCESS ? 1 : 0;
}
