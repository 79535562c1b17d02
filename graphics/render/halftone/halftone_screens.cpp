// The halftone set of a document: built-in screens for the standard dithers,
// the description's threshold matrices for the others, their prepared
// tables and the dithering handlers.
#include "graphics/render/halftone/halftone_screens.h"

#include <cstring>

#include "graphics/render/description/description_loader.h"
#include "graphics/render/halftone/builtin_screens.h"
#include "library/compiled/bdd_arrays.h"
#include "library/compiled/bdd_format.h"
#include "library/compiled/description_data.h"
#include "library/system/memblock.h"

namespace {

// Description matrices larger than this are refused rather than allocated.
constexpr int kMaxMatrixSide = 256;
// Ids up to this one never read a matrix from the description; ids above it must supply one.
constexpr uint16_t kLastBuiltinId = 256;

// The comparison is strict: with threshold 129, gray 128 turns black and 129 stays white. Gray 255
// is therefore never black, and a threshold of 0 never prints.
bool IsBlack(BYTE gray, BYTE threshold) {
  return gray < threshold;
}

// One bit per pixel, rounded up to whole bytes: width 8 takes 1 byte, width 9 takes 2, width 0
// takes none.
size_t RowBytesFor(int width) {
  return (static_cast<size_t>(width) + 7) / 8;
}

// The bytes a row handler produced, handed on unchanged until the raster
// compressor takes the row.
size_t PassRowThrough(PDEV*, const BYTE*, size_t bytes) {
  return bytes;
}

// Compress runs only after a successful dither. It gets no PDEV and its returned size is dropped,
// so the result here reports the dither alone.
int ScreenRow(const HalftoneScreen* screen, int width, int phase, int y, size_t outBytes,
              const BYTE* gray, BYTE* out) {
  if (screen->DitherRow(screen, width, phase, y, outBytes, gray, out) == 0) return 0;
  screen->Compress(nullptr, out, RowBytesFor(width));
  return 1;
}

// The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
void SetBit(BYTE* out, int x) {
  out[x / 8] = static_cast<BYTE>(out[x / 8] | (0x80 >> (x % 8)));
}

// Runs of equal gray: 8 x 8 and 16 x 16 screens copy each level's pattern
// row; general screens dither the whole gray row.
int ScreenRuns(const HalftoneScreen* screen, int width, int phase, int y, size_t outBytes,
               BYTE* out, const int* runLengths, const BYTE* runValues, int runCount,
               const BYTE* gray) {
  if (width < 0 || outBytes < RowBytesFor(width) || out == nullptr) return 0;
  // Bits are only ever set below, so the row must start white; pixels past the last run stay
  // white.
  std::memset(out, 0, RowBytesFor(width));
  // A screen that is general or not yet prepared has no pattern rows to copy, so it needs the full
  // gray row; the runs are then ignored.
  if ((screen->Flags & kScreenGeneral) != 0 || screen->PatternTable == nullptr) {
    if (gray == nullptr) return 0;
    return ScreenRow(screen, width, phase, y, outBytes, gray, out);
  }
  const int row = y % screen->Height;
  int start = 0;
  for (int i = 0; i < runCount && start < width; ++i) {
    const int length = runLengths[i];
    // An empty or negative run is skipped without moving the start of the next one.
    if (length <= 0) continue;
    // The table is ordered by gray level, then screen row, with Width / 8 bytes a row. On a 16 x
    // 16 screen, level 100 at row 3 begins 6 bytes into pattern 100.
    const BYTE* pattern = screen->PatternTable + PatternBytes(*screen) * runValues[i] +
                          static_cast<size_t>(row) * static_cast<size_t>(screen->Width / 8);
    // Compared with the space left rather than by adding first, so a huge length can't overflow:
    // start 90, width 100 and length 50 end at 100.
    const int end = length > width - start ? width : start + length;
    for (int x = start; x < end; ++x) {
      // The column comes from x on the whole line, not within the run, so the pattern continues
      // unbroken from one run to the next.
      const int p = (x + phase) % screen->Width;
      if ((pattern[p / 8] & (0x80 >> (p % 8))) != 0) SetBit(out, x);
    }
    start = end;
  }
  screen->Compress(nullptr, out, RowBytesFor(width));
  return 1;
}

// The per-size dithers: thresholds from the doubled row starting at the
// phase, so a group of `group` pixels never wraps.
int DitherFixed(const HalftoneScreen* screen, int group, int width, int phase, int y,
                size_t outBytes, const BYTE* gray, BYTE* out) {
  // Missing RowPointers mean the screen was not prepared, and the row is refused.
  if (screen == nullptr || screen->RowPointers == nullptr || gray == nullptr || out == nullptr ||
      width < 0 || outBytes < RowBytesFor(width))
    return 0;
  // Each prepared row holds its thresholds twice, and `group` equals the screen's width. At width
  // 16 and phase 13, x = 5 reads entry 18, the copy of column 2, just as (5 + 13) % 16 would.
  const BYTE* thresholds = screen->RowPointers[y % screen->Height] + (phase % screen->Width);
  std::memset(out, 0, RowBytesFor(width));
  for (int x = 0; x < width; ++x)
    if (IsBlack(gray[x], thresholds[x % group])) SetBit(out, x);
  return 1;
}

HalftoneScreen MakeBuiltin(int id) {
  const BuiltinMatrix& m = BuiltinScreenMatrix(id);
  HalftoneScreen s{};
  s.Width = m.Width;
  s.Height = m.Height;
  s.RowBytes = m.Width;
  // The matrix is a shared constant and must not be written. Flags stays 0, so without
  // kScreenOwnsMatrix the free handler leaves it alone.
  s.Matrix = const_cast<BYTE*>(m.Cells.data());
  s.Prepare = PrepareHalftoneScreen;
  s.Free = FreeHalftoneScreen;
  s.DitherRow = m.Width == 16 ? ScreenDither16 : ScreenDither8;
  s.RowHandler = ScreenRow;
  s.RunHandler = ScreenRuns;
  s.Compress = PassRowThrough;
  return s;
}

// Templates that sets copy by value; tables made by preparing belong to the copy. The matrices are
// compile-time constants, so start-up order between source files doesn't matter.
const HalftoneScreen kBuiltinScreens[kBuiltinScreenCount] = {
    MakeBuiltin(0), MakeBuiltin(1), MakeBuiltin(2), MakeBuiltin(3),
    MakeBuiltin(4), MakeBuiltin(5), MakeBuiltin(6), MakeBuiltin(7)};

// Frees every screen's prepared data and owned matrix, then the set.
void DestroySet(HalftoneSet* set) {
  if (set == nullptr) return;
  // Entries without a Free handler are passed over, which lets a set whose build stopped midway be
  // torn down too.
  for (int i = 0; set->Screens != nullptr && i < set->Count; ++i)
    if (set->Screens[i].Free != nullptr) set->Screens[i].Free(&set->Screens[i]);
  FreeLockedBlock(set->Screens);
  FreeLockedBlock(set);
}

// The screens of the description's driver dithers, with the description
// locked; 0 when the description is not of this format or a dither can't be
// made.
int BuildScreens(DriverDevmode* settings, HalftoneSet* set) {
  auto block = static_cast<HGLOBAL>(settings->DescriptionHandle);
  BddHeader* record = LockDescriptionData(block);
  if (record == nullptr) return 0;
  int ok = 0;
  // A version mismatch becomes -1, which matches neither branch below and so falls through to the
  // unlock with ok still 0.
  const int count = record->Version == BddFormatVersion
                        ? record->Arrays[BddArrayIndex::DitherDisplayNames].Count
                        : -1;
  // A description without dithers still gets one screen, so a successful build always has a
  // Screens[0] for CreateHalftoneSet to select.
  if (count == 0) {
    set->Screens = static_cast<HalftoneScreen*>(AllocLockedBlock(sizeof(HalftoneScreen)));
    if (set->Screens != nullptr) {
      set->Screens[0] = kBuiltinScreens[0];
      set->Count = 1;
      ok = 1;
    }
  } else if (count > 0 && count <= 0xFFFF) {
    set->Screens = static_cast<HalftoneScreen*>(
        AllocLockedBlock(sizeof(HalftoneScreen) * static_cast<size_t>(count)));
    // Three neighbouring arrays are locked starting from DitherIds, so this depends on their order
    // in the header.
    BddArray* arrays = &record->Arrays[BddArrayIndex::DitherIds];
    if (set->Screens != nullptr && LockBddArrays(arrays, 3) != 0) {
      // Set before the loop so that DestroySet also reaches the screens already built when a later
      // dither fails.
      set->Count = count;
      ok = 1;
      for (int i = 0; i < count && ok != 0; ++i) {
        std::span<uint8_t> idBytes = BddElement(*record, BddArrayIndex::DitherIds, i);
        if (idBytes.size() < sizeof(uint16_t)) {
          ok = 0;
          break;
        }
        uint16_t id = 0;
        // Copied out rather than read through a cast, since the element is raw bytes with no
        // promised alignment.
        std::memcpy(&id, idBytes.data(), sizeof id);
        // Id 3 copies a built-in screen, id 9 fails the whole build, and id 300 goes on to read
        // its matrix.
        if (id <= kLastBuiltinId) {
          // Only the eight standard dithers have a built-in screen.
          if (id >= kBuiltinScreenCount)
            ok = 0;
          else
            set->Screens[i] = kBuiltinScreens[id];
          continue;
        }
        std::span<uint8_t> matrixBytes = BddElement(*record, BddArrayIndex::ThresholdMatrices, i);
        ThresholdMatrixRecord m{};
        if (matrixBytes.size() < sizeof m) {
          ok = 0;
          break;
        }
        std::memcpy(&m, matrixBytes.data(), sizeof m);
        // The sides are bounded before they are multiplied, giving at most 65536 cells, and a
        // negative offset is refused before the cast would turn it into a huge unsigned one.
        if (m.Width <= 0 || m.Height <= 0 || m.Width > kMaxMatrixSide ||
            m.Height > kMaxMatrixSide || m.CellOffset < 0) {
          ok = 0;
          break;
        }
        // BuildMatrixScreen copies these cells, so the screen stays usable after the arrays are
        // unlocked.
        std::span<uint8_t> cells = BddArrayRun(
            record->Arrays[BddArrayIndex::ThresholdCells], static_cast<uint64_t>(m.CellOffset),
            static_cast<uint64_t>(m.Width) * static_cast<uint64_t>(m.Height));
        if (cells.empty() ||
            BuildMatrixScreen(&set->Screens[i], m.Width, m.Height, cells.data()) == 0)
          ok = 0;
      }
    }
    UnlockBddArrays(arrays, 3);
  }
  UnlockDescriptionData(block);
  return ok;
}

}  // namespace

// An id out of range gives screen 0. The result is the shared, unprepared template, so copy it
// before preparing it.
const HalftoneScreen& BuiltinHalftoneScreen(int id) {
  return kBuiltinScreens[id >= 0 && id < kBuiltinScreenCount ? id : 0];
}

// Writes *screen only once the matrix copy exists, so a failure leaves it untouched. On success it
// is overwritten whole without freeing what it held.
int BuildMatrixScreen(HalftoneScreen* screen, int width, int height, const BYTE* cells) {
  if (screen == nullptr || cells == nullptr || width <= 0 || height <= 0 ||
      width > kMaxMatrixSide || height > kMaxMatrixSide)
    return 0;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
  auto* matrix = static_cast<BYTE*>(AllocLockedBlock(bytes));
  if (matrix == nullptr) return 0;
  std::memcpy(matrix, cells, bytes);
  HalftoneScreen s{};
  s.Width = width;
  s.Height = height;
  s.RowBytes = width;
  s.Matrix = matrix;
  s.Prepare = PrepareHalftoneScreen;
  s.Free = FreeHalftoneScreen;
  s.RowHandler = ScreenRow;
  s.RunHandler = ScreenRuns;
  s.Compress = PassRowThrough;
  const bool square = width == height && (width == 8 || width == 16);
  // Only 8 x 8 and 16 x 16 take the fixed ditherers and pattern table; 16 x 8 or 32 x 32 counts as
  // general.
  s.Flags = square ? kScreenOwnsMatrix : (kScreenOwnsMatrix | kScreenGeneral);
  s.DitherRow = square ? (width == 16 ? ScreenDither16 : ScreenDither8) : ScreenDitherMatrix;
  *screen = s;
  return 1;
}

// Builds the tables the ditherers read. Calling it again on a prepared screen does nothing and
// returns 1.
int PrepareHalftoneScreen(HalftoneScreen* s) {
  if (s == nullptr || s->Matrix == nullptr) return 0;
  if ((s->Flags & kScreenPrepared) != 0) return 1;
  const size_t rows = static_cast<size_t>(s->Height);
  const size_t width = static_cast<size_t>(s->Width);
  s->RowPointers = static_cast<BYTE**>(AllocLockedBlock(sizeof(BYTE*) * rows));
  bool ok = s->RowPointers != nullptr;
  if (ok && (s->Flags & kScreenGeneral) != 0) {
    s->RowBytes = s->Width;
    // General screens wrap each pixel's column themselves, so their rows point straight into the
    // matrix without doubling.
    for (size_t r = 0; r < rows; ++r) s->RowPointers[r] = s->Matrix + r * width;
    s->WorkRows = static_cast<BYTE*>(AllocLockedBlock(2 * width));
    ok = s->WorkRows != nullptr;
  } else if (ok) {
    s->RowBytes = 2 * s->Width;
    s->DoubledRows = static_cast<BYTE*>(AllocLockedBlock(2 * width * rows));
    s->PatternTable = static_cast<BYTE*>(AllocLockedBlock(256 * PatternBytes(*s)));
    ok = s->DoubledRows != nullptr && s->PatternTable != nullptr;
    for (size_t r = 0; ok && r < rows; ++r) {
      BYTE* doubled = s->DoubledRows + r * 2 * width;
      std::memcpy(doubled, s->Matrix + r * width, width);
      // The second copy lets a fixed ditherer start at any phase and read a full group without
      // wrapping.
      std::memcpy(doubled + width, s->Matrix + r * width, width);
      s->RowPointers[r] = doubled;
    }
    BYTE uniform[16];
    for (int v = 0; ok && v < 256; ++v) {
      std::memset(uniform, v, sizeof uniform);
      // Each level's pattern is made by dithering a flat row of that level at phase 0, so runs and
      // full rows give the same dots. DitherRow reads RowPointers, which is why they are filled
      // first.
      for (int r = 0; ok && r < s->Height; ++r)
        ok = s->DitherRow(s, s->Width, 0, r, static_cast<size_t>(s->Width / 8), uniform,
                          s->PatternTable + PatternBytes(*s) * static_cast<size_t>(v) +
                              static_cast<size_t>(r) * static_cast<size_t>(s->Width / 8)) != 0;
    }
  }
  if (!ok) {
    // This also releases an owned matrix, so a description screen that fails here can't be
    // prepared later, while a built-in one keeps its matrix and can be tried again.
    FreeHalftoneScreen(s);
    return 0;
  }
  s->Flags |= kScreenPrepared;
  return 1;
}

// Flags are cleared along with the blocks, so the screen reads as unprepared and no longer owning
// a matrix.
void FreeHalftoneScreen(HalftoneScreen* s) {
  if (s == nullptr) return;
  s->DoubledRows = static_cast<BYTE*>(FreeLockedBlock(s->DoubledRows));
  s->RowPointers = static_cast<BYTE**>(FreeLockedBlock(s->RowPointers));
  s->PatternTable = static_cast<BYTE*>(FreeLockedBlock(s->PatternTable));
  s->WorkRows = static_cast<BYTE*>(FreeLockedBlock(s->WorkRows));
  if ((s->Flags & kScreenOwnsMatrix) != 0) {
    s->Matrix = static_cast<BYTE*>(FreeLockedBlock(s->Matrix));
    s->Flags = static_cast<WORD>(s->Flags & ~kScreenOwnsMatrix);
  }
  s->Flags = static_cast<WORD>(s->Flags & ~kScreenPrepared);
}

int ScreenDither16(const HalftoneScreen* screen, int width, int phase, int y, size_t outBytes,
                   const BYTE* gray, BYTE* out) {
  return DitherFixed(screen, 16, width, phase, y, outBytes, gray, out);
}

int ScreenDither8(const HalftoneScreen* screen, int width, int phase, int y, size_t outBytes,
                  const BYTE* gray, BYTE* out) {
  return DitherFixed(screen, 8, width, phase, y, outBytes, gray, out);
}

// Reads Matrix directly and so works without preparation. At width 5 and phase 3, x = 4 uses
// column (4 + 3) % 5 = 2.
int ScreenDitherMatrix(const HalftoneScreen* screen, int width, int phase, int y, size_t outBytes,
                       const BYTE* gray, BYTE* out) {
  if (screen == nullptr || screen->Matrix == nullptr || gray == nullptr || out == nullptr ||
      width < 0 || outBytes < RowBytesFor(width))
    return 0;
  // Per pixel, so the rule holds for widths that are not a multiple of 8.
  const BYTE* row =
      screen->Matrix + static_cast<size_t>(y % screen->Height) * static_cast<size_t>(screen->Width);
  std::memset(out, 0, RowBytesFor(width));
  for (int x = 0; x < width; ++x)
    if (IsBlack(gray[x], row[(x + phase) % screen->Width])) SetBit(out, x);
  return 1;
}

int EnsureScreenPrepared(HalftoneScreen* screen) {
  if (screen == nullptr) return 0;
  if ((screen->Flags & kScreenPrepared) != 0) return 1;
  return screen->Prepare != nullptr ? screen->Prepare(screen) : 0;
}

// The description is loaded before its handle is locked in BuildScreens. The caller owns the
// returned set and releases it with FreeHalftoneSet.
HalftoneSet* CreateHalftoneSet(DriverDevmode* settings) {
  if (settings == nullptr || LoadPrinterDescription(settings, nullptr) == 0) return nullptr;
  auto* set = static_cast<HalftoneSet*>(AllocLockedBlock(sizeof(HalftoneSet)));
  if (set == nullptr) return nullptr;
  if (BuildScreens(settings, set) == 0) {
    DestroySet(set);
    return nullptr;
  }
  set->Current = 0;
  set->CurrentScreen = &set->Screens[0];
  // Only the current screen is prepared; the others wait until selected. The result is not
  // checked: a fixed screen left without tables makes its ditherer return 0.
  EnsureScreenPrepared(set->CurrentScreen);
  return set;
}

void FreeHalftoneSet(HalftoneSet* set) {
  DestroySet(set);
}

HalftoneScreen* SelectHalftoneScreen(PDEV*, HalftoneSet* set, int index) {
  if (set == nullptr || index < 0 || index >= set->Count) return nullptr;
  // Selecting the current screen again returns it at once and does not retry a failed preparation.
  if (index == set->Current && set->CurrentScreen != nullptr) return set->CurrentScreen;
  set->Current = index;
  set->CurrentScreen = &set->Screens[index];
  // Screens selected earlier keep their tables, so switching back costs nothing until the set is
  // freed.
  EnsureScreenPrepared(set->CurrentScreen);
  return set->CurrentScreen;
}
