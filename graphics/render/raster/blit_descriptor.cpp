// The device's blit descriptor and its scale fractions.
#include "graphics/render/raster/blit_descriptor.h"

#include "graphics/render/device/pdev.h"
#include "library/system/memblock.h"

// Keeps one blit descriptor per device, allocated on demand and reused, and computes the fractions
// its users scale by. A failed allocation leaves the pointer null, so the next call tries again.
BlitDescriptor* GetBlitDescriptor(PDEV* pdev) {
  if (pdev == nullptr) return nullptr;
  if (pdev->BlitDescriptor == nullptr)
    pdev->BlitDescriptor = AllocLockedBlock(sizeof(BlitDescriptor));
  return static_cast<BlitDescriptor*>(pdev->BlitDescriptor);
}

void SetScaleFractionX(BlitDescriptor& blit, LONG sourceWidth, LONG destinationWidth) {
  // For 100 source and 199 destination columns this gives 99/198, so the last column, 198, reads
  // source column 99.
  blit.XNumerator = sourceWidth - 1;
  blit.XDenominator = destinationWidth <= 2 ? 1 : destinationWidth - 1;
}

void SetScaleFractionY(BlitDescriptor& blit, LONG sourceHeight, LONG destinationHeight) {
  // A one-row source reads row 0 for every destination row.
  blit.YNumerator = sourceHeight > 0 ? static_cast<ULONG>(sourceHeight - 1) : 0;
  blit.YDenominator = destinationHeight <= 2 ? 1 : static_cast<ULONG>(destinationHeight - 1);
}
