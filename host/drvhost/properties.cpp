// `drvhost properties NAME [--device] [--ok|--cancel]`: opens the printer's
// document (or device) property sheets in the headless sheet host, lists
// the pages the plug-in added, and closes them as a user pressing OK or
// Cancel would.
#include <iostream>
#include <string>
#include <vector>

#include "host/drvhost/interface_commands.h"
#include "winplat/propsheet.h"

namespace drvhost {

// Opens a printer's property sheets through its interface module, lists their pages and closes
// them with the chosen answer. The arguments select the module's export and the header it is
// given: a device header, or a document header with the current settings as input and a copy as
// output. The module, the headers and their buffers are locals that outlive the sheet host, since
// the sheets work on them until closing. The sheets' own result is printed and does not affect the
// exit code.
const char kPropertiesHelp[] =
    "Usage: drvhost [--state DIR] properties NAME [--device] [--ok|--cancel]\n"
    "\n"
    "Opens printer NAME's document property sheets (with --device its device\n"
    "property sheets) through the printer interface module, in a sheet host\n"
    "without a window: prints the sheet's title and one line a page the\n"
    "plug-in added ('page N: TITLE'), then closes the sheets as the OK button\n"
    "(--ok) or the Cancel button (--cancel, the default) would and prints the\n"
    "result the sheets reported ('result: N', 1 for OK). Document sheets are\n"
    "given the printer's current settings as the application's record, OK\n"
    "copies the result into it; device sheets store what the plug-in\n"
    "committed as the printer's settings.\n";

int RunPropertiesCommand(const Args& args) {
  // Cancel is the default, and the last of --ok and --cancel wins.
  bool device = false, ok = false;
  std::vector<std::string> positional;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << kPropertiesHelp;
      return kDone;
    }
    if (a == "--device") device = true;
    else if (a == "--ok") ok = true;
    else if (a == "--cancel") ok = false;
    else if (!a.empty() && a[0] == '-') return UsageError("unknown option '" + a + "'", "properties");
    else positional.push_back(a);
  }
  if (positional.size() != 1) return UsageError("properties takes one printer name", "properties");
  if (int exit = kDone; !StateHasPrinters(exit, positional[0])) return exit;
  InterfaceModule module(positional[0]);
  if (!module.error().empty()) return Fail(kFailed, module.error());
  auto sheet = reinterpret_cast<PFNPROPSHEETUI>(
      module.Export(device ? "DrvDevicePropertySheets" : "DrvDocumentPropertySheets"));
  if (sheet == nullptr) return Fail(kFailed, module.error());

  // The spooler names the printer in the header, as the plug-in's own
  // sheets expect.
  std::u16string printerName = module.name();
  // Points into printerName, a local copy whose data is writable as the header's type requires.
  DEVICEPROPERTYHEADER deviceHeader{sizeof(DEVICEPROPERTYHEADER), 0, module.printer(),
                                    printerName.data()};
  DOCUMENTPROPERTYHEADER documentHeader{};
  // Two separate buffers, so changes written to the output cannot alter the input settings. Both
  // stay empty for device sheets.
  std::vector<BYTE> in, out;
  if (!device) {
    std::string error;
    in = ReadCurrentSettings(module, error);
    if (in.empty()) return Fail(kFailed, error);
    // Starting as a copy gives the output the same size as the input, private driver data
    // included, and valid settings even if the sheets write nothing.
    out = in;
    documentHeader.cbSize = sizeof documentHeader;
    documentHeader.hPrinter = module.printer();
    documentHeader.pszPrinterName = printerName.data();
    documentHeader.pdmIn = reinterpret_cast<DEVMODEW*>(in.data());
    documentHeader.pdmOut = reinterpret_cast<DEVMODEW*>(out.data());
    documentHeader.cbOut = static_cast<DWORD>(out.size());
    // DM_PROMPT asks for the user interface, DM_COPY for the result to be written to pdmOut.
    documentHeader.fMode = DM_COPY | DM_PROMPT;
  }
  const LONG_PTR init = device ? reinterpret_cast<LONG_PTR>(&deviceHeader)
                               : reinterpret_cast<LONG_PTR>(&documentHeader);
  LONG answer = 0;
  // answer is used only when no host comes back, as the number in the failure message.
  HANDLE host = WinPlatPropSheetOpen(sheet, init, &answer);
  if (host == nullptr)
    return Fail(kFailed, std::string("the ") + (device ? "device" : "document") +
                             " property sheets of '" + positional[0] + "' did not open (" +
                             std::to_string(answer) + ")");
  std::cout << "sheet: " << Narrow(WinPlatPropSheetTitle(host, nullptr)) << "\n";
  const DWORD pages = WinPlatPropSheetPageCount(host);
  // Pages are fetched from index 0 but printed from 1. A page without a title still gets its line.
  for (DWORD i = 0; i < pages; ++i) {
    PROPSHEETPAGEW page{};
    WinPlatPropSheetGetPage(host, i, &page, nullptr);
    std::cout << "page " << i + 1 << ": " << Narrow(page.pszTitle != nullptr ? page.pszTitle : u"")
              << "\n";
  }
  // Closing comes last, because the title and pages above are read through the open host.
  const LONG_PTR result = WinPlatPropSheetClose(host, ok ? TRUE : FALSE);
  std::cout << "result: " << result << "\n";
  return kDone;
}

}  // namespace drvhost
