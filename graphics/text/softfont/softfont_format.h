// XLSoftFontFormat: the bytes of a PCL XL soft font, numbers big-endian.
// A font header is an 8-byte fixed part and segments of {2-byte id, 4-byte
// size, data}, closed by the segment FF FF 00 00 00 00. Outline fonts carry
// a "GT" segment (a TrueType font cut down to the tables the printer
// hints with), bitmap pages a "BR" segment (the job's resolutions).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/text/softfont/truetype_file.h"
#include "winplat/types.h"

inline constexpr WORD kSoftFontSymbolSet = 0x0275;  // 19U
inline constexpr BYTE kFontTechTrueType = 1;
inline constexpr BYTE kFontTechBitmap = 254;
inline constexpr size_t kFontHeaderFixedSize = 8;
inline constexpr size_t kFontSegmentHeadSize = 6;
inline constexpr size_t kBitmapFontHeaderSize = 24;
// The head of a character: format, class, then six bytes of class data.
inline constexpr size_t kCharHeadSize = 10;
// The class-1 size field counts the glyph data and the 8 bytes before it.
inline constexpr size_t kTrueTypeCharSizeBase = 8;
inline constexpr size_t kBitmapRowPiece = 16384;
// Components of a composite glyph are downloaded under this code.
inline constexpr WORD kComponentCharCode = 0xFFFF;
// A PCL XL soft-font page: 256 codes; a bitmap font has 8 of them.
inline constexpr DWORD kBitmapPageCodes = 256;

// A table length rounded up to a multiple of 4.
uint64_t PaddedTableLength(uint64_t length);
// Zero bytes of buffer[from, to), in pieces of at most 0xFFFF.
void ZeroFillRange(BYTE* buffer, size_t from, size_t to);

// The 24 bytes of a bitmap page's header.
std::array<BYTE, kBitmapFontHeaderSize> BuildBitmapFontHeader(BYTE orientation, WORD xResolution,
                                                              WORD yResolution);
// The whole header of an outline font (fixed part, "GT" segment,
// terminator) from an indexed font; false when the font lacks a full head
// (54 bytes) or maxp (32 bytes).
bool BuildTrueTypeFontHeader(const TrueTypeFontInfo& info, std::vector<BYTE>* header);

// The class-1 head of a glyph with `dataLength` bytes of outline; false when
// the length does not fit the 16-bit size field.
bool BuildTrueTypeCharHead(uint64_t dataLength, SHORT leftSideBearing, WORD advanceWidth,
                           WORD glyphIndex, std::array<BYTE, kCharHeadSize>* head);
// The blank characters: class 1 (no outline, glyph index 0) and class 0.
std::array<BYTE, kCharHeadSize> BlankTrueTypeChar();
std::array<BYTE, kCharHeadSize> BlankBitmapChar();
