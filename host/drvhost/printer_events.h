// The spooler's calls of the printer interface module around a printer's
// life: the initialisation that ends `printer add` and the deletion notice
// that starts `printer remove`.
#pragma once

#include <string>

namespace drvhost {

// Loads the printer interface module `configFile` and calls its
// DrvPrinterEvent with the initialise event for printer `name`: default
// settings stored, the model's forms added, printer data written. False
// with `error` set when the module cannot be loaded or the event fails.
bool InitializePrinterDriver(const std::u16string& name, const std::string& configFile,
                             std::string& error);

// Tells the printer's own interface module (its driver's config file) that
// printer `name` is being deleted. True without a call when there is no
// such printer; false with `error` set when its driver's module cannot be
// had.
bool NotifyPrinterDeletion(const std::u16string& name, std::string& error);

}  // namespace drvhost
