// What one image takes from its source bitmap: the source rectangle, where
// it lands, the columns and rows cut off at the left and top, and the scale
// fractions that map destination pixels back to source pixels.
#pragma once

#include "winplat/engine.h"
#include "winplat/engine_objects.h"

struct BlitDescriptor {
  LONG SourceX;
  ULONG SourceY;
  LONG SourceWidth;
  LONG SourceHeight;
  LONG DestinationX;
  LONG DestinationY;
  LONG DestinationWidth;     // output pixels of a row
  LONG DestinationHeight;    // output rows
  ULONG SourceColumnOrigin;  // 0: rows start at the source row's first byte
  LONG SkippedColumns;
  LONG SkippedRows;
  // Destination column j reads source column
  // (j + SkippedColumns) * XNumerator / XDenominator + SourceX, and row i
  // likewise with the y fraction; 1000/1000 is one to one.
  LONG XNumerator;
  LONG XDenominator;
  ULONG YNumerator;
  ULONG YDenominator;
  SURFOBJ* Source;
  USHORT BitmapFlags;  // BMF_TOPDOWN
  XLATEOBJ* Xlate;
};

// Whether a 24- or 32-bit source under this translation holds red in its
// first byte (no translation, or a plain table); otherwise blue comes first,
// as in the engine's own bitmaps.
inline bool XlateRedFirst(const XLATEOBJ* xlate) {
  return xlate == nullptr || (xlate->flXlate & 7) == 1;
}

struct PDEV;

// The device's descriptor, made zero-filled on first use; null when memory
// fails.
BlitDescriptor* GetBlitDescriptor(PDEV* pdev);

// The fractions that spread a source extent over a destination extent so
// that the first and last pixels meet: (source - 1) / (destination - 1),
// over 1 for destinations of one or two pixels.
void SetScaleFractionX(BlitDescriptor& blit, LONG sourceWidth, LONG destinationWidth);
void SetScaleFractionY(BlitDescriptor& blit, LONG sourceHeight, LONG destinationHeight);
