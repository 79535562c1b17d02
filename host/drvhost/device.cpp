// `drvhost device NAME [--set ID=VALUE ...]`: enables the graphics module and
// a device on the printer's current settings as the graphics engine does,
// shows what the device tells the engine (GDIINFO, DEVINFO, the paper and
// printable area in device pixels, the surface) and the halftone screens
// its documents get, and disables everything again. Settings are changed
// through the printer interface module's settings exports, as a plug-in's
// user interface changes them.
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/drvhost/drvhost.h"
#include "host/drvhost/engine_device.h"
#include "host/drvhost/interface_commands.h"
#include "host/drvhost/spooler_handles.h"
#include "interface/driver_devmode.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "winplat/engine.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace drvhost {

// Applies the requested settings to a copy of the printer's settings held for an application,
// lists the halftone screens of that record, then enables a device with it and prints what the
// device reports. Arguments are all parsed before the printer is opened, so a malformed one has no
// effect. The screens come from the interface module and are printed before the graphics module is
// enabled; if they can't be read, no device is tried. Without a setting change the device gets no
// record and finds the settings itself. Once enabled, the device is disabled even when its surface
// fails the check.
const char kDeviceHelp[] =
    "Usage: drvhost [--state DIR] device NAME [--set ID=VALUE ...]\n"
    "\n"
    "  Enables printer NAME's graphics module and a device on the printer's\n"
    "  current settings, as the graphics engine does (DrvEnableDriver,\n"
    "  DrvEnablePDEV, DrvCompletePDEV, DrvEnableSurface), prints GDIINFO and\n"
    "  DEVINFO field by field, the paper size and printable area in device\n"
    "  pixels, the device surface and the halftone screens of the printer's\n"
    "  driver dithers, then disables the surface, the device and the driver.\n"
    "  --set ID=VALUE changes setting ID (decimal) to VALUE (decimal, may be\n"
    "  negative) first, through the printer interface module's DDISetDWord,\n"
    "  and the changed record goes to DrvEnablePDEV as an application's\n"
    "  settings; without --set the device takes the printer's current\n"
    "  settings itself. For example --set 22=1 asks for landscape.\n"
    "  Exit 1 when a call fails or a setting is refused.\n";

namespace {

using NumOptionsFn = LONG (*)(DriverDevmode*, DWORD);
using OptionTextFn = BOOL (*)(DriverDevmode*, DWORD, LONG, WCHAR*, LONG*);

// The settings list of the driver dithers.
constexpr DWORD kDriverDitherList = 110;

// The standard dithers have the module's own screens; any other name is a
// threshold matrix of the description.
const char* const kBuiltinDithers[] = {"KVN_Fine", "LJ_HighContrast", "MS_None",    "MS_Coarse",
                                       "MS_Fine",  "MS_LineArt",      "PS_Cluster", "KVN_Gray64"};

// The buffer holds the longest result: "0x", sixteen digits and the terminator take 19 of its 24
// bytes.
std::string Hex(unsigned long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", v);
  return text;
}

// One signed 64-bit parameter serves both signed and unsigned 32-bit fields without changing their
// value: an unsigned 0xFFFFFFFF prints as 4294967295, a signed -1 as -1.
void Field(const char* name, long long value) {
  std::cout << "  " << name << " = " << value << "\n";
}
void HexField(const char* name, unsigned long long value) {
  std::cout << "  " << name << " = " << Hex(value) << "\n";
}

// The coordinates are printed as the raw integers of the structure, which GDI reads with four
// implied decimals: 6400 stands for 0.64. The gamma and dye fields of PrintGdiInfo are printed raw
// in the same way.
void PrintChroma(const char* name, const CIECHROMA& c) {
  std::cout << "  ciDevice." << name << " = (" << c.x << ", " << c.y << ", " << c.Y << ")\n";
}

// Reads only the structure the driver filled in and follows its field order. Version and flag
// words are in hex so that single bits can be made out, the rest in decimal.
void PrintGdiInfo(const GDIINFO& g) {
  std::cout << "GDIINFO\n";
  HexField("ulVersion", g.ulVersion);
  Field("ulTechnology", g.ulTechnology);
  Field("ulHorzSize", g.ulHorzSize);
  Field("ulVertSize", g.ulVertSize);
  Field("ulHorzRes", g.ulHorzRes);
  Field("ulVertRes", g.ulVertRes);
  Field("cBitsPixel", g.cBitsPixel);
  Field("cPlanes", g.cPlanes);
  Field("ulNumColors", g.ulNumColors);
  HexField("flRaster", g.flRaster);
  Field("ulLogPixelsX", g.ulLogPixelsX);
  Field("ulLogPixelsY", g.ulLogPixelsY);
  HexField("flTextCaps", g.flTextCaps);
  Field("ulDACRed", g.ulDACRed);
  Field("ulDACGreen", g.ulDACGreen);
  Field("ulDACBlue", g.ulDACBlue);
  Field("ulAspectX", g.ulAspectX);
  Field("ulAspectY", g.ulAspectY);
  Field("ulAspectXY", g.ulAspectXY);
  Field("xStyleStep", g.xStyleStep);
  Field("yStyleStep", g.yStyleStep);
  Field("denStyleStep", g.denStyleStep);
  Field("ptlPhysOffset.x", g.ptlPhysOffset.x);
  Field("ptlPhysOffset.y", g.ptlPhysOffset.y);
  Field("szlPhysSize.cx", g.szlPhysSize.cx);
  Field("szlPhysSize.cy", g.szlPhysSize.cy);
  Field("ulNumPalReg", g.ulNumPalReg);
  const COLORINFO& c = g.ciDevice;
  PrintChroma("Red", c.Red);
  PrintChroma("Green", c.Green);
  PrintChroma("Blue", c.Blue);
  PrintChroma("Cyan", c.Cyan);
  PrintChroma("Magenta", c.Magenta);
  PrintChroma("Yellow", c.Yellow);
  PrintChroma("AlignmentWhite", c.AlignmentWhite);
  Field("ciDevice.RedGamma", c.RedGamma);
  Field("ciDevice.GreenGamma", c.GreenGamma);
  Field("ciDevice.BlueGamma", c.BlueGamma);
  Field("ciDevice.MagentaInCyanDye", c.MagentaInCyanDye);
  Field("ciDevice.YellowInCyanDye", c.YellowInCyanDye);
  Field("ciDevice.CyanInMagentaDye", c.CyanInMagentaDye);
  Field("ciDevice.YellowInMagentaDye", c.YellowInMagentaDye);
  Field("ciDevice.CyanInYellowDye", c.CyanInYellowDye);
  Field("ciDevice.MagentaInYellowDye", c.MagentaInYellowDye);
  Field("ulDevicePelsDPI", g.ulDevicePelsDPI);
  Field("ulPrimaryOrder", g.ulPrimaryOrder);
  Field("ulHTPatternSize", g.ulHTPatternSize);
  Field("ulHTOutputFormat", g.ulHTOutputFormat);
  HexField("flHTFlags", g.flHTFlags);
  Field("ulVRefresh", g.ulVRefresh);
  Field("ulBltAlignment", g.ulBltAlignment);
  Field("ulPanningHorzRes", g.ulPanningHorzRes);
  Field("ulPanningVertRes", g.ulPanningVertRes);
  Field("xPanningAlignment", g.xPanningAlignment);
  Field("yPanningAlignment", g.yPanningAlignment);
  Field("cxHTPat", g.cxHTPat);
  Field("cyHTPat", g.cyHTPat);
  HexField("flShadeBlend", g.flShadeBlend);
  Field("ulPhysicalPixelCharacteristics", g.ulPhysicalPixelCharacteristics);
  Field("ulPhysicalPixelGamma", g.ulPhysicalPixelGamma);
}

void PrintFont(const char* name, const LOGFONTW& f) {
  std::u16string face(f.lfFaceName, f.lfFaceName + LF_FACESIZE);
  // A face name that takes all LF_FACESIZE units has no terminator, so the case without a zero
  // keeps the full length.
  face.resize(face.find(u'\0') == std::u16string::npos ? face.size() : face.find(u'\0'));
  // The int{} around the byte-sized members makes them print as numbers; streamed as they are,
  // they would come out as characters.
  std::cout << "  " << name << " = \"" << Narrow(face) << "\" height " << f.lfHeight << " width "
            << f.lfWidth << " weight " << f.lfWeight << " italic " << int{f.lfItalic} << " charset "
            << int{f.lfCharSet} << " pitch and family " << Hex(f.lfPitchAndFamily) << "\n";
}

void PrintDevInfo(const DEVINFO& d) {
  std::cout << "DEVINFO\n";
  HexField("flGraphicsCaps", d.flGraphicsCaps);
  PrintFont("lfDefaultFont", d.lfDefaultFont);
  PrintFont("lfAnsiVarFont", d.lfAnsiVarFont);
  PrintFont("lfAnsiFixFont", d.lfAnsiFixFont);
  Field("cFonts", d.cFonts);
  Field("iDitherFormat", d.iDitherFormat);
  Field("cxDither", d.cxDither);
  Field("cyDither", d.cyDither);
  // The text depends only on whether there is a handle; the palette's contents aren't looked at.
  std::cout << "  hpalDefault = " << (d.hpalDefault != nullptr ? "PAL_RGB palette" : "none")
            << "\n";
  HexField("flGraphicsCaps2", d.flGraphicsCaps2);
}

// A text of the buffer protocol, without the terminator the length may count.
std::u16string_view Trimmed(const WCHAR* buffer, LONG length) {
  // The length must be neither negative nor beyond the buffer, which PrintScreens checks before it
  // calls. A length of 5 that counts the terminator of "Fine" gives 4 units. The result is a view
  // into the buffer, so it has to be converted before the buffer is filled again.
  std::u16string_view text(buffer, static_cast<size_t>(length));
  return text.substr(0, text.find(u'\0'));
}

// The driver dithers of the record's description, as the document's
// halftone set takes them.
int PrintScreens(const LoadedModule& iface, DriverDevmode* record) {
  // The exports are found by name and cast to the types declared above. All three are needed
  // before anything is printed, so a module without one of them gives an error and no partial
  // list.
  auto count = iface.Get<NumOptionsFn>("DDIGetKeywordNumOptions");
  auto name = iface.Get<OptionTextFn>("DDIGetKeywordOptionString");
  auto text = iface.Get<OptionTextFn>("DDIGetKeywordOptionTranslation");
  if (count == nullptr || name == nullptr || text == nullptr)
    return Fail(kFailed, "the printer interface module lacks the keyword option exports");
  const LONG n = count(record, kDriverDitherList);
  if (n < 0) return Fail(kFailed, "the driver dither list can't be read");
  // An empty list still counts as one screen, because the built-in default is listed in its place.
  std::cout << "halftone screens: " << (n == 0 ? 1 : n) << "\n";
  if (n == 0) std::cout << "  0: default (built-in, 16 x 16)\n";
  for (LONG i = 0; i < n; ++i) {
    WCHAR buffer[256];
    // The length goes in as the room in the buffer and comes back as the length of the text.
    // Offering 255 of the 256 units leaves one spare, and the range test below guards against a
    // length that doesn't fit.
    LONG length = 255;
    // A dither without a name ends the command, since the name decides which kind of screen it is.
    if (!name(record, kDriverDitherList, i, buffer, &length) || length < 0 || length > 255)
      return Fail(kFailed, "driver dither " + std::to_string(i) + " has no name");
    const std::string option = Narrow(Trimmed(buffer, length));
    // The name call has overwritten the length, so the room has to be stated again before the
    // buffer is reused.
    length = 255;
    std::string display;
    // The display text is only for the reader: if it can't be had, the line shows empty quotes and
    // the listing goes on.
    if (text(record, kDriverDitherList, i, buffer, &length) && length >= 0 && length <= 255)
      display = Narrow(Trimmed(buffer, length));
    std::string kind = "threshold matrix of the description";
    // The position in kBuiltinDithers is printed as the screen number, so the order of that table
    // matters: LJ_HighContrast gives "built-in screen 1, 16 x 16" and KVN_Gray64, at index 7, the
    // one 8 x 8 screen. A name not found keeps the text set above.
    for (size_t k = 0; k < std::size(kBuiltinDithers); ++k)
      if (option == kBuiltinDithers[k])
        kind = "built-in screen " + std::to_string(k) + (k == 7 ? ", 8 x 8" : ", 16 x 16");
    std::cout << "  " << i << ": " << option << " \"" << display << "\" (" << kind << ")\n";
  }
  return kDone;
}

// Runs the engine's side with the record as the application's settings.
// Without a record the device takes the printer's current settings itself.
int EnableAndShow(const DriverFiles& files, HANDLE printer, std::u16string name,
                  DriverDevmode* record) {
  EngineDevice device;
  // Enable answers with the text of what failed, and an empty text means success; everything below
  // reads data that exists only after that.
  if (std::string failure = device.Enable(files.driverPath, printer, name, record); !failure.empty())
    return Fail(kFailed, failure);
  const GDIINFO& gdi = device.gdi();
  std::cout << "driver: version " << Hex(device.data().iDriverVersion) << ", " << device.data().c
            << " functions\n";
  PrintGdiInfo(gdi);
  PrintDevInfo(device.dev());
  // The paper is the whole sheet and the printable area the part the device can mark, both in
  // device pixels, with the area's offset from the sheet's corner. A sheet 5100 pixels wide at 600
  // dpi is 8.5 inches.
  std::cout << "paper: " << gdi.szlPhysSize.cx << " x " << gdi.szlPhysSize.cy << " pixels at "
            << gdi.ulLogPixelsX << " x " << gdi.ulLogPixelsY << " dpi\n"
            << "printable area: " << gdi.ulHorzRes << " x " << gdi.ulVertRes << " pixels at ("
            << gdi.ptlPhysOffset.x << ", " << gdi.ptlPhysOffset.y << ")\n";
  int result = kDone;
  HDEV associated = nullptr;
  FLONG hooks = 0;
  BOOL banding = FALSE;
  const SURFOBJ* object = device.surfaceObject();
  // The engine's own record of the surface is asked, not the driver's answer: the surface must be
  // known to the engine and tied to the device just enabled.
  if (!WinPlatEngSurfaceInfo(device.surface(), &associated, &hooks, &banding) ||
      associated != device.hdev()) {
    // The failure is kept in result instead of being returned here, so that Disable below still
    // runs.
    result = Fail(kFailed, "the device surface is not associated with the device");
  } else {
    std::cout << "surface: " << object->sizlBitmap.cx << " x " << object->sizlBitmap.cy
              << ", format " << object->iBitmapFormat << ", hooks " << Hex(hooks)
              << (banding ? ", banding" : "") << "\n";
  }
  // Disable runs whatever result holds, because the call stands before the test. Its failure is
  // reported only when nothing failed earlier, so the first error isn't followed by a second one.
  if (std::string failure = device.Disable(); !failure.empty() && result == kDone)
    result = Fail(kFailed, failure);
  return result;
}

}  // namespace

int RunDeviceCommand(const Args& args) {
  // Help is recognised only as the first argument; after a printer name it is an unknown argument.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kDeviceHelp;
    return kDone;
  }
  // A leading dash is refused so that a forgotten name doesn't make "--set" the printer.
  if (args.empty() || args[0].empty() || args[0][0] == '-')
    return UsageError("device needs a printer name", "device");
  std::vector<Setting> settings;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--set") return UsageError("unknown argument '" + args[i] + "'", "device");
    if (i + 1 >= args.size()) return UsageError("--set needs ID=VALUE", "device");
    // The increment steps onto the value, and the loop's own increment then moves past it: with
    // --set at index 1, 22=1 is read at 2 and the next option is looked for at 3. The error
    // message below uses the index already moved, so it quotes the value.
    std::optional<Setting> s = ParseSetting(args[++i]);
    if (!s) return UsageError("--set takes ID=VALUE in decimal, not '" + args[i] + "'", "device");
    settings.push_back(*s);
  }

  if (int exit = kDone; !StateHasPrinters(exit, args[0])) return exit;
  std::u16string name = Wide(args[0]);
  OpenedPrinter printer(name);
  if (printer.handle == nullptr) return Fail(kFailed, "no printer '" + args[0] + "'");
  std::optional<DriverFiles> files = ReadDriverFiles(printer.handle);
  if (!files) return Fail(kFailed, "the driver of '" + args[0] + "' can't be read");

  ApplicationSettings current(args[0], printer.handle, *files);
  if (!current.error().empty()) return Fail(kFailed, current.error());
  // Changes are made one after the other in the order given, so a later setting works on the
  // record the earlier ones left. The first refusal ends the command before any device is enabled,
  // and only accepted changes are echoed.
  for (const Setting& s : settings) {
    if (!current.Change(s)) return Fail(kFailed, current.error());
    std::cout << "set " << s.id << " = " << s.value << "\n";
  }
  // Comes after the changes so that the list is read from the changed record.
  if (PrintScreens(current.interfaceModule(), current.record()) != kDone) return kFailed;
  // A null record makes the device take the printer's current settings by itself, which is not the
  // same path as handing it an unchanged copy.
  if (settings.empty()) return EnableAndShow(*files, printer.handle, name, nullptr);
  // The changed record goes in as the application's; its description handle
  // is the other module's, and the device finds its own.
  return EnableAndShow(*files, printer.handle, name, current.Detached());
}

}  // namespace drvhost
