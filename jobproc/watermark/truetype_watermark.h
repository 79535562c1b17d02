// The watermark's TrueType font: the font file of the watermark's face is
// found through the font enumeration and the registry's fonts key, its tables
// are read straight from the file, and a PCL XL TrueType soft font (header
// and one character per distinct character of the text) goes into the job.
//
// The file comes from outside the driver: every offset, count and length in
// it (collection header, table directory, cmap and its segments, the glyph
// id array, loca, glyf, composite records) is checked against the file's
// size in 64 bits before it is followed. A font that does not hold together
// sends nothing; a character whose glyph does not is not sent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/text/softfont/cmap_index.h"
#include "graphics/text/softfont/truetype_file.h"
#include "jobproc/job/job_context.h"
#include "jobproc/watermark/watermark_definition.h"
#include "winplat/gdi.h"
#include "winplat/types.h"

// Characters of a font file path, with its terminator. A path that does not
// fit is not used (never cut).
inline constexpr size_t kFontPathChars = 260;
// The registry value name and data buffers of the fonts key walk.
inline constexpr size_t kFontValueNameChars = 128;
inline constexpr size_t kFontValueDataChars = 260;
// The largest font file read.
inline constexpr uint64_t kMaxWatermarkFontFileBytes = 64ull * 1024 * 1024;
// Composite glyphs nest at most this deep (a composite of simple glyphs is
// 1), and one character brings at most this many glyphs.
inline constexpr int kMaxCompositeDepth = 8;
inline constexpr size_t kMaxGlyphsPerChar = 64;
// The 16-byte PCL XL name of the watermark font.
inline constexpr size_t kWatermarkFontNameBytes = 16;

struct FontSearchRecord {
  LONG Weight;  // wanted: the definition's
  BYTE Italic;
  BYTE Found;
  BYTE CharSet;
  WCHAR FullName[64];
  WCHAR StyleName[32];
  DWORD FontOffset;  // of the font inside the file; 0 for a plain .ttf
};

// An open font file: the file mapped read-only, its tables indexed (each
// directory entry checked to lie inside the file) and the fixed tables read.
struct TrueTypeFile {
  HANDLE File;
  HANDLE Mapping;
  const BYTE* View;
  uint64_t Size;
  TrueTypeFontInfo Info;
  int HeadRead, HheaRead, MaxpRead, OS2Read;
};

// The chosen cmap subtable, read in place from the mapped file.
struct CmapSegments {
  int Valid;
  CmapIndex Index;
};

// 1 and the path of the watermark face's font file (and its offset in
// `search`) when found; 0 when the fonts key cannot be opened or holds
// neither the face nor "Arial (TrueType)". Falling back to Arial changes the
// definition's face to "Arial".
int FindTrueTypeFontFile(JobContext* context, WCHAR* path, WatermarkDefinition* definition,
                         FontSearchRecord* search);
// The font-enumeration callback: stops at the first face whose weight and
// italic flag are the wanted ones, keeping its names and character set.
int FontEnumMatchProc(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType,
                      LPARAM value);
// 1 ".ttf", 2 ".ttc", 0 anything else (letter case ignored).
int GetFontFileKind(const WCHAR* path);
// A name holding "/" or "\" as it is, any other in the Windows directory's
// "fonts" folder; 0 when the result does not fit `capacity` characters.
int BuildFontFilePath(const WCHAR* fileName, WCHAR* path, size_t capacity);
// The file for reading, shared for reading, existing; null when it cannot be
// opened.
HANDLE OpenFontFile(const WCHAR* path);
// Whether the file (a font or a collection) holds a font whose full name is
// `fullName` (ignoring case; a leading "@" is not compared), and its offset.
bool FindFontInFile(HANDLE file, const WCHAR* fullName, DWORD* fontOffset);
// Whether the font at `fontOffset` of the file is named `fullName`.
bool MatchFontFullName(HANDLE file, DWORD fontOffset, const WCHAR* fullName);

// 1 when the font at `fontOffset` of the file opens and its table directory
// lies inside the file; 0 (and nothing held) otherwise.
int OpenTrueTypeFile(TrueTypeFile* file, const WCHAR* path, DWORD fontOffset);
void CloseTrueTypeFile(TrueTypeFile* file, CmapSegments* cmap);
// Each table read whole (head 54, hhea 36, maxp 32 bytes at least): 1 or 0.
int ReadHeadTable(TrueTypeFile* file);
int ReadHheaTable(TrueTypeFile* file);
int ReadMaxpTable(TrueTypeFile* file);
int ReadOS2Table(TrueTypeFile* file);
// 1 when the first platform-3 subtable of encoding 0 or 1 is of format 4 and
// holds together.
int ReadCmapFormat4(TrueTypeFile* file, CmapSegments* cmap);
// The glyph of a character given as its ANSI bytes; 0 when none.
WORD MapCharToGlyph(const CmapSegments* cmap, const BYTE* bytes, size_t count);
// Zero bytes from `length` to `paddedLength` at `out`.
void WriteFontPadding(BYTE* out, size_t length, size_t paddedLength);

// Sends the font header under the job's watermark font name: the size of
// the header, or 0 with nothing sent (a required table missing or unread, a
// header too long for its 16-bit length).
DWORD WriteWatermarkTrueTypeHeader(JobContext* context, const WatermarkDefinition* definition,
                                   TrueTypeFile* file, CmapSegments* cmap);
// Sends one character for each distinct character of the text (and the
// components of composites not sent yet); the bytes sent.
DWORD WriteWatermarkTrueTypeChars(JobContext* context, const WatermarkDefinition* definition,
                                  TrueTypeFile* file, CmapSegments* cmap);
// Sends glyph `glyph` under `code`: true and its size (glyph data + 10) in
// *size; false with nothing sent for a glyph without data or one that does
// not hold together.
bool WriteWatermarkTrueTypeGlyph(JobContext* context, WORD code, WORD glyph,
                                 const TrueTypeFile* file, DWORD* size);

// The whole download in its order: find the file, open it, the header under
// the job's watermark font name (which the caller sets), then the characters
// when the header went, close. 1 when the header was sent (the font counts
// as downloaded), 0 when nothing was.
int DownloadWatermarkTrueTypeFont(JobContext* context, WatermarkDefinition* definition);
