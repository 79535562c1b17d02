// Page data goes to the job of the open document. Documents are not opened
// by this module yet, so a device has no job to write to: every write
// fails, and the failure stays with the device as any failed write does.
#include "graphics/render/device/output_channel.h"

#include "graphics/render/device/pdev.h"

int WritePageData(PDEV* pdev, const BYTE*, size_t) {
  if (pdev == nullptr) return 0;
  pdev->StateFlags |= kOutputFailed;
  return 0;
}
