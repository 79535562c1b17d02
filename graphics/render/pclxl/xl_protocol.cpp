// Choosing the protocol class from the compiled description.
#include "graphics/render/pclxl/xl_protocol.h"

#include "graphics/render/description/description_loader.h"
#include "graphics/render/device/pdev.h"
#include "library/compiled/bdd_format.h"
#include "library/compiled/description_data.h"

// Loads the printer description for the device's Devmode, locks its data, and derives the protocol
// class from the language word and the colour map.
BOOL SelectXLProtocolClass(PDEV* pdev) {
  if (pdev == nullptr || pdev->Devmode == nullptr) return FALSE;
  if (LoadPrinterDescription(pdev->Devmode, pdev->DescriptionPath) == 0) return FALSE;
  auto block = static_cast<HGLOBAL>(pdev->Devmode->DescriptionHandle);
  const BddHeader* record = LockDescriptionData(block);
  // Loaded but unlockable data still yields the lowest class and TRUE; with no lock held, this
  // path skips the unlock.
  if (record == nullptr) {
    pdev->ProtocolClass = kProtocolClass20;
    return TRUE;
  }
  const auto language = static_cast<uint32_t>(record->LanguageWord);
  // The higher class is tested first, so a word of 0x3000 gives 30, not 21.
  if ((language & 0x1000) != 0)
    pdev->ProtocolClass = kProtocolClass30;
  else if ((language & 0x2000) != 0 || record->Arrays[BddArrayIndex::ColorMapValues].Count != 0)
    pdev->ProtocolClass = kProtocolClass21;
  else
    pdev->ProtocolClass = kProtocolClass20;
  UnlockDescriptionData(block);
  return TRUE;
}
