// The graphics engine's font records that a driver fills or reads: the
// font metrics block (IFIMETRICS) with its PANOSE classification and flags,
// the font and string objects, glyph positions and data, glyph sets, device
// metrics, and the extended text metrics of a printer font. Layouts are
// those of 64-bit Windows.
#pragma once

#include <cstddef>

#include "winplat/font_types.h"
#include "winplat/types.h"

// Fixes the byte layout of the records that pass between the graphics engine and a font driver;
// nothing here runs, and the static asserts stop the build when a size or a checked offset shifts.
// IFIMETRICS and FD_GLYPHSET describe a font, FD_DEVICEMETRICS one realized size of it. In a text
// call a STROBJ names its glyphs by HGLYPH in GLYPHPOS entries, and the same handle asks the
// FONTOBJ for a GLYPHDATA. Signed 16-bit FWORD values are in font units and must go through the
// font object's transform before they are combined with device values, which are whole pixels or
// 28.4 FIX.
typedef SHORT FWORD;
// An offset from the start of the block that holds the structure.
typedef LONG PTRDIFF;

struct PANOSE {
  BYTE bFamilyType;
  BYTE bSerifStyle;
  BYTE bWeight;
  BYTE bProportion;
  BYTE bContrast;
  BYTE bStrokeVariation;
  BYTE bArmStyle;
  BYTE bLetterform;
  BYTE bMidline;
  BYTE bXHeight;
};
static_assert(sizeof(PANOSE) == 10);

// These values belong to different PANOSE digits, so a number means nothing without its field: 11
// is a bSerifStyle, 9 a bProportion, while 1 (no fit) can stand in either.
#define PAN_NO_FIT 1
#define PAN_SERIF_NORMAL_SANS 11
#define PAN_PROP_MONOSPACED 9

// flInfo
#define FM_INFO_TECH_TRUETYPE 0x00000001u
#define FM_INFO_TECH_BITMAP 0x00000002u
#define FM_INFO_TECH_STROKE 0x00000004u
#define FM_INFO_TECH_OUTLINE_NOT_TRUETYPE 0x00000008u
#define FM_INFO_ARB_XFORMS 0x00000010u
#define FM_INFO_1BPP 0x00000020u
#define FM_INFO_4BPP 0x00000040u
#define FM_INFO_8BPP 0x00000080u
#define FM_INFO_16BPP 0x00000100u
#define FM_INFO_24BPP 0x00000200u
#define FM_INFO_32BPP 0x00000400u
#define FM_INFO_INTEGER_WIDTH 0x00000800u
#define FM_INFO_CONSTANT_WIDTH 0x00001000u
#define FM_INFO_NOT_CONTIGUOUS 0x00002000u
#define FM_INFO_TECH_MM 0x00004000u
#define FM_INFO_RETURNS_OUTLINES 0x00008000u
#define FM_INFO_RETURNS_STROKES 0x00010000u
#define FM_INFO_RETURNS_BITMAPS 0x00020000u
#define FM_INFO_DSIG 0x00040000u
#define FM_INFO_RIGHT_HANDED 0x00080000u
#define FM_INFO_INTEGRAL_SCALING 0x00100000u
#define FM_INFO_90DEGREE_ROTATIONS 0x00200000u
#define FM_INFO_OPTICALLY_FIXED_PITCH 0x00400000u
#define FM_INFO_DO_NOT_ENUMERATE 0x00800000u
#define FM_INFO_ISOTROPIC_SCALING_ONLY 0x01000000u
#define FM_INFO_ANISOTROPIC_SCALING_ONLY 0x02000000u
#define FM_INFO_TECH_CFF 0x04000000u
#define FM_INFO_FAMILY_EQUIV 0x08000000u
#define FM_INFO_DBCS_FIXED_PITCH 0x10000000u
#define FM_INFO_NONNEGATIVE_AC 0x20000000u
#define FM_INFO_IGNORE_TC_RA_ABLE 0x40000000u
// The 32 FM_INFO_* flags fill flInfo completely, so there is no spare bit for a private flag. This
// one is the sign bit of a 32-bit value, which is why the flags are kept unsigned.
#define FM_INFO_TECH_TYPE1 0x80000000u

// fsSelection
#define FM_SEL_ITALIC 0x0001u
#define FM_SEL_UNDERSCORE 0x0002u
#define FM_SEL_NEGATIVE 0x0004u
#define FM_SEL_OUTLINED 0x0008u
#define FM_SEL_STRIKEOUT 0x0010u
#define FM_SEL_BOLD 0x0020u
#define FM_SEL_REGULAR 0x0040u

// fsType
#define FM_TYPE_LICENSED 0x0002u
#define FM_READONLY_EMBED 0x0004u
#define FM_EDITABLE_EMBED 0x0008u


// A variable-length block: the strings lie outside the structure and are reached by adding a dp*
// byte offset to the block's own address. A name placed directly after the structure has offset
// 192. The block can therefore be copied whole with its offsets still valid, but copying just the
// structure loses the names.
struct IFIMETRICS {
  // Counts the whole block with its trailing data, not only the 192 bytes of the structure;
  // WinPlatSetFontObjIfiMetrics refuses a block shorter than this.
  ULONG cjThis;
  ULONG cjIfiExtra;
  PTRDIFF dpwszFamilyName;
  PTRDIFF dpwszStyleName;
  PTRDIFF dpwszFaceName;
  PTRDIFF dpwszUniqueName;
  PTRDIFF dpFontSim;
  LONG lEmbedId;
  LONG lItalicAngle;
  LONG lCharBias;
  PTRDIFF dpCharSets;
  BYTE jWinCharSet;
  BYTE jWinPitchAndFamily;
  USHORT usWinWeight;
  ULONG flInfo;
  USHORT fsSelection;
  USHORT fsType;
  // From here to fwdStrikeoutPosition run 26 FWORDs without a gap: 56 + 26 * 2 = 108, where
  // chFirstChar starts. Inserting or dropping one shifts everything after it.
  FWORD fwdUnitsPerEm;
  FWORD fwdLowestPPEm;
  FWORD fwdWinAscender;
  FWORD fwdWinDescender;
  FWORD fwdMacAscender;
  FWORD fwdMacDescender;
  FWORD fwdMacLineGap;
  FWORD fwdTypoAscender;
  FWORD fwdTypoDescender;
  FWORD fwdTypoLineGap;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  FWORD fwdCapHeight;
  FWORD fwdXHeight;
  FWORD fwdSubscriptXSize;
  FWORD fwdSubscriptYSize;
  FWORD fwdSubscriptXOffset;
  FWORD fwdSubscriptYOffset;
  FWORD fwdSuperscriptXSize;
  FWORD fwdSuperscriptYSize;
  FWORD fwdSuperscriptXOffset;
  FWORD fwdSuperscriptYOffset;
  FWORD fwdUnderscoreSize;
  FWORD fwdUnderscorePosition;
  FWORD fwdStrikeoutSize;
  FWORD fwdStrikeoutPosition;
  BYTE chFirstChar;
  BYTE chLastChar;
  BYTE chDefaultChar;
  BYTE chBreakChar;
  WCHAR wcFirstChar;
  WCHAR wcLastChar;
  WCHAR wcDefaultChar;
  WCHAR wcBreakChar;
  POINTL ptlBaseline;
  POINTL ptlAspect;
  POINTL ptlCaret;
  RECTL rclFontBox;
  // Four bytes with no room for a terminator, so it must not be read as a C string.
  BYTE achVendId[4];
  ULONG cKerningPairs;
  ULONG ulPanoseCulture;
  PANOSE panose;
  // panose ends at 172 + 10 = 182; pointer alignment moves this member to 184 and brings the size
  // to 192.
  void* Align;  // makes the structure a multiple of 8 bytes, as on 64-bit Windows
};
static_assert(sizeof(IFIMETRICS) == 192);
static_assert(offsetof(IFIMETRICS, dpwszFamilyName) == 8);
static_assert(offsetof(IFIMETRICS, dpwszUniqueName) == 20);
static_assert(offsetof(IFIMETRICS, dpCharSets) == 40);
static_assert(offsetof(IFIMETRICS, jWinCharSet) == 44);
static_assert(offsetof(IFIMETRICS, flInfo) == 48);
static_assert(offsetof(IFIMETRICS, fwdUnitsPerEm) == 56);
static_assert(offsetof(IFIMETRICS, fwdStrikeoutPosition) == 106);
static_assert(offsetof(IFIMETRICS, chFirstChar) == 108);
static_assert(offsetof(IFIMETRICS, wcFirstChar) == 112);
static_assert(offsetof(IFIMETRICS, ptlBaseline) == 120);
static_assert(offsetof(IFIMETRICS, rclFontBox) == 144);
static_assert(offsetof(IFIMETRICS, achVendId) == 160);
static_assert(offsetof(IFIMETRICS, cKerningPairs) == 164);
static_assert(offsetof(IFIMETRICS, panose) == 172);
static_assert(offsetof(IFIMETRICS, Align) == 184);

// ---- fixed-point and floating positions ----
typedef LONG FIX;  // 28.4
// The same typedefs may be relied on by other headers that include this one, so a change of width
// here reaches their layouts too.
typedef ULONG FLONG;
typedef float FLOATL;
typedef ULONG HGLYPH;

// Both coordinates are 28.4, sixteen steps to a unit: 24 is 1.5 and -8 is -0.5.
struct POINTFIX {
  FIX x;
  FIX y;
};
struct RECTFX {
  FIX xLeft;
  FIX yTop;
  FIX xRight;
  FIX yBottom;
};
// Each coordinate a 64-bit value whose upper 32 bits hold the 28.4 position.
struct POINTQF {
  // Shifting right by 32 gives the FIX value: an advance of 1.5 pixels is 24 in 28.4 and is stored
  // as 24 * 2^32. The lower half keeps fractions finer than 1/16, which matter when many advances
  // are summed.
  LONGLONG x;
  LONGLONG y;
};
struct POINTE {
  FLOATL x;
  FLOATL y;
};
struct FD_XFORM {
  FLOATL eXX;
  FLOATL eXY;
  FLOATL eYX;
  FLOATL eYY;
};
static_assert(sizeof(POINTQF) == 16 && sizeof(POINTE) == 8 && sizeof(FD_XFORM) == 16);

// ---- glyphs ----
#define HGLYPH_INVALID 0xFFFFFFFFu
#define FD_ERROR 0xFFFFFFFFu

// Only declared here, because engine_paths.h defines it and itself includes this header; pointers
// to it are all that the records below need.
struct PATHOBJ;

struct GLYPHBITS {
  POINTL ptlOrigin;
  SIZEL sizlBitmap;
  // The real length is the row bytes times the height, so allocate from offsetof(aj), not from
  // sizeof. A 10 x 12 bitmap at 1 bit a pixel has (10 + 7) / 8 = 2 bytes a row, 24 in all, and
  // needs 16 + 24 = 40 bytes.
  BYTE aj[4];  // rows of the bitmap, each padded to a whole byte (as long as needed)
};
static_assert(offsetof(GLYPHBITS, aj) == 16);

// Nothing in the union tells which member is set; the mode of the request does. FO_GLYPHBITS
// yields pgb.
union GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
};
static_assert(sizeof(GLYPHDEF) == 8);

struct GLYPHPOS {
  HGLYPH hg;
  // Null in the string objects WinPlatCreateStrObj makes, so the glyph data has to be fetched
  // through FONTOBJ_cGetGlyphs.
  GLYPHDEF* pgdf;
  POINTL ptl;
};
static_assert(sizeof(GLYPHPOS) == 24);
static_assert(offsetof(GLYPHPOS, pgdf) == 8 && offsetof(GLYPHPOS, ptl) == 16);

struct GLYPHDATA {
  GLYPHDEF gdf;
  HGLYPH hg;
  FIX fxD;
  FIX fxA;
  FIX fxAB;
  FIX fxInkTop;
  FIX fxInkBottom;
  RECTL rclInk;
  POINTQF ptqD;
};
static_assert(sizeof(GLYPHDATA) == 64);
static_assert(offsetof(GLYPHDATA, hg) == 8 && offsetof(GLYPHDATA, rclInk) == 32 &&
              offsetof(GLYPHDATA, ptqD) == 48);

// Covers the consecutive characters wcLow to wcLow + cGlyphs - 1; character c takes the handle at
// index c - wcLow. With wcLow 0x41 and cGlyphs 26, 0x43 is index 2.
struct WCRUN {
  WCHAR wcLow;
  USHORT cGlyphs;
  HGLYPH* phg;
};
static_assert(sizeof(WCRUN) == 16);

struct FD_GLYPHSET {
  ULONG cjThis;
  FLONG flAccel;
  ULONG cGlyphsSupported;
  ULONG cRuns;
  // One run is already counted in sizeof, so n runs take 16 + n * 16 bytes: three need 64, not 32
  // + 48.
  WCRUN awcrun[1];  // cRuns runs
};
static_assert(offsetof(FD_GLYPHSET, awcrun) == 16 && sizeof(FD_GLYPHSET) == 32);
#define GS_UNICODE_HANDLES 0x1u
#define GS_8BIT_HANDLES 0x2u
#define GS_16BIT_HANDLES 0x4u

struct FD_KERNINGPAIR {
  WCHAR wcFirst;
  WCHAR wcSecond;
  FWORD fwdKern;
};
static_assert(sizeof(FD_KERNINGPAIR) == 6);

// Its members are built from 4-byte values alone, so there is no padding and the size is 124, not
// a multiple of 8.
struct FD_DEVICEMETRICS {
  FLONG flRealizedType;
  POINTE pteBase;
  POINTE pteSide;
  LONG lD;
  FIX fxMaxAscender;
  FIX fxMaxDescender;
  POINTL ptlUnderline1;
  POINTL ptlStrikeOut;
  POINTL ptlULThickness;
  POINTL ptlSOThickness;
  ULONG cxMax;
  ULONG cyMax;
  ULONG cjGlyphMax;
  FD_XFORM fdxQuantized;
  LONG lNonLinearExtLeading;
  LONG lNonLinearIntLeading;
  LONG lNonLinearMaxCharWidth;
  LONG lNonLinearAvgCharWidth;
  LONG lMinA;
  LONG lMinC;
  LONG lMinD;
  LONG alReserved[1];
};
static_assert(sizeof(FD_DEVICEMETRICS) == 124);
static_assert(offsetof(FD_DEVICEMETRICS, lD) == 20 && offsetof(FD_DEVICEMETRICS, cxMax) == 64 &&
              offsetof(FD_DEVICEMETRICS, fdxQuantized) == 76 &&
              offsetof(FD_DEVICEMETRICS, lNonLinearExtLeading) == 92);

// ---- the font object and the string object ----
#define FO_TYPE_RASTER 0x1u
#define FO_TYPE_DEVICE 0x2u
#define FO_TYPE_TRUETYPE 0x4u
#define FO_TYPE_OPENTYPE 0x8u
#define FO_SIM_BOLD 0x2000u
#define FO_SIM_ITALIC 0x4000u
#define FO_EM_HEIGHT 0x8000u
#define FO_GRAY16 0x10000u
#define FO_NOGRAY16 0x20000u
#define FO_NOHINTS 0x40000u
#define FO_NO_CHOICE 0x80000u
// The glyph mode a driver answers (FO_HGLYPHS) is in winplat/engine.h.

struct FONTOBJ {
  ULONG iUniq;
  ULONG iFace;  // the driver's font number for a device font
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZEL sizLogResPpi;
  ULONG ulStyleSize;
  void* pvConsumer;
  void* pvProducer;
};
static_assert(sizeof(FONTOBJ) == 64);
static_assert(offsetof(FONTOBJ, iTTUniq) == 16 && offsetof(FONTOBJ, sizLogResPpi) == 32 &&
              offsetof(FONTOBJ, pvConsumer) == 48);

// These seven flags use bits 0 to 6 of flAccel; engine_text.h continues from 0x80, so a new flag
// must avoid its bits as well.
#define SO_FLAG_DEFAULT_PLACEMENT 0x1u
#define SO_HORIZONTAL 0x2u
#define SO_VERTICAL 0x4u
#define SO_REVERSED 0x8u
#define SO_ZERO_BEARINGS 0x10u
#define SO_CHAR_INC_EQUAL_BM_BASE 0x20u
#define SO_MAXEXT_EQUAL_BM_SIDE 0x40u

struct STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;
  RECTL rclBkGround;
  // Null when the object was built to hand out its glyphs in batches; the driver must then loop on
  // STROBJ_bEnum instead of indexing this array up to cGlyphs.
  GLYPHPOS* pgp;
  // Null when the object was built from glyph handles without characters.
  LPWSTR pwszOrg;
};
static_assert(sizeof(STROBJ) == 48);
static_assert(offsetof(STROBJ, rclBkGround) == 12 && offsetof(STROBJ, pgp) == 32);

// ---- what the engine asks a driver about its fonts ----
#define QFD_GLYPHANDBITMAP 1u
#define QFD_GLYPHANDOUTLINE 2u
#define QFD_MAXEXTENTS 3u
#define QFD_TT_GLYPHANDBITMAP 4u
#define QFD_TT_GRAY1_BITMAP 5u
#define QAW_GETWIDTHS 0u
#define QAW_GETEASYWIDTHS 1u
#define QFT_LIGATURES 1u
#define QFT_KERNPAIRS 2u
#define QFT_GLYPHSET 3u
#define QUERYESCSUPPORT 8u
#define GETEXTENDEDTEXTMETRICS 256u

// The extended text metrics of a printer font, as a metric file stores them.
struct EXTTEXTMETRIC {
  SHORT etmSize;
  SHORT etmPointSize;
  SHORT etmOrientation;
  SHORT etmMasterHeight;
  SHORT etmMinScale;
  SHORT etmMaxScale;
  SHORT etmMasterUnits;
  SHORT etmCapHeight;
  SHORT etmXHeight;
  SHORT etmLowerCaseAscent;
  SHORT etmLowerCaseDescent;
  SHORT etmSlant;
  SHORT etmSuperScript;
  SHORT etmSubScript;
  SHORT etmSuperScriptSize;
  SHORT etmSubScriptSize;
  SHORT etmUnderlineOffset;
  SHORT etmUnderlineWidth;
  SHORT etmDoubleUpperUnderlineOffset;
  SHORT etmDoubleLowerUnderlineOffset;
  SHORT etmDoubleUpperUnderlineWidth;
  SHORT etmDoubleLowerUnderlineWidth;
  SHORT etmStrikeOutOffset;
  SHORT etmStrikeOutWidth;
  WORD etmKernPairs;
  WORD etmKernTracks;
};
static_assert(sizeof(EXTTEXTMETRIC) == 52);
static_assert(offsetof(EXTTEXTMETRIC, etmMasterUnits) == 12);
static_assert(offsetof(EXTTEXTMETRIC, etmLowerCaseDescent) == 20);
static_assert(offsetof(EXTTEXTMETRIC, etmKernPairs) == 48);
