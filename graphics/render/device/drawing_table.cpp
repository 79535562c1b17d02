// The drawing table of a device and the PCL XL drawing entries it holds.
#include "graphics/render/device/drawing_table.h"

#include <cstring>

#include "graphics/render/device/pdev.h"
#include "graphics/render/raster/raster_dispatch.h"
#include "graphics/render/vector/brushes.h"
#include "graphics/render/vector/vector_paths.h"
#include "graphics/text/output/text_output.h"

namespace {

// The entries are positional, so their order follows the members of DrawingTable; a member
// inserted there needs its handler at the same place here.
constexpr DrawingTable kPclXlTable = {HandleCopyBits,      HandleBitBlt,   HandleStretchBlt,
                                      HandleStrokePath,    HandleFillPath, HandleStrokeAndFillPath,
                                      RealizeBrushPattern, XLTextOut,      FillRectWithBrush,
                                      HandleStretchBltROP};

}  // namespace

int FillDrawingTable(PDEV* pdev, DrawingTable* table) {
  if (pdev == nullptr || pdev->Devmode == nullptr || table == nullptr) return 0;
  // With bit 0x4000 cleared, 0xC004 becomes 0x8004 and takes the PCL XL entries, just as 0x0004
  // does.
  switch (pdev->Devmode->LanguageWord & ~WORD{0x4000}) {
    case 0x0004:
    case 0x8004:
      std::memcpy(table, &kPclXlTable, sizeof *table);
      return 1;
    // These words succeed without writing to the table, so it keeps what the caller had in it; the
    // entries are null only if it was zeroed beforehand.
    case 0x0001:
    case 0x0002:
    case 0x0008:
    case 0x8001:
    case 0x8002:
    case 0x8008:
      return 1;
    default:
      return 0;
  }
}
