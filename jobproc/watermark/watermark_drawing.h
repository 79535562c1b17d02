// The watermark of a job's pages: its soft font (bitmap glyphs from the
// glyph server, or the face's TrueType outlines) downloaded once for each
// page geometry, the text drawn rotated about the page centre at the end of
// every page (or of the first only), and the font removed when the geometry
// changes and at the end of the document. The definition and the downloaded
// font belong to the job.
#pragma once

#include <cstddef>

#include "jobproc/job/job_context.h"
#include "jobproc/watermark/glyph_client.h"
#include "jobproc/watermark/watermark_definition.h"

// What a geometry is told apart by: the layout's scale and rotation.
struct WatermarkGeometryKey {
  LONG ScaleX;
  LONG ScaleY;
  LONG Rotation;
};
static_assert(sizeof(WatermarkGeometryKey) == 12);

// One geometry met in the job; ids count from 1 in list order.
struct WatermarkGeometryNode {
  LONG Id;
  WatermarkGeometryKey Key;
  WatermarkGeometryNode* Next;
};

// Zero-filled, one per job, owned by the job handle.
struct WatermarkContext {
  GlyphSource Glyphs;  // bound flag, server context, the five procedures
  LONG FontDownloaded;
  LONG InProcess;  // always 0
  LONG Defined;
  WatermarkGeometryKey LastKey;
  LONG GeometryId;
  WatermarkGeometryKey LookupKey;
  WatermarkGeometryNode* Geometries;
  // The job's own definition and style word: two jobs that print at once
  // never draw each other's watermark.
  WatermarkDefinition Definition;
  LONG Style;
};

// The output a settings copy's LanguageWord (bit 0x4000 aside) asks for.
enum class WatermarkPersonality { None, Pcl, PclXL, RecordStream, PostScript };
WatermarkPersonality WatermarkPersonalityOf(const DriverDevmode* settings);

// "WaterMarkFnt" padded with '0' to 16 characters.
inline constexpr char kWatermarkFontName[] = "WaterMarkFnt0000";
inline constexpr size_t kWatermarkFontNameLength = 16;
inline constexpr WORD kWatermarkSymbolSet = 0x0275;
// The code every character goes through when fonts are sent per page.
inline constexpr WORD kWatermarkPageSlotCode = 65;
// The number of characters the bitmap font header announces.
inline constexpr WORD kWatermarkBitmapChars = 256;
// FeatureFlags: soft fonts are discarded at every page.
inline constexpr DWORD kWatermarkFontsPerPage = 0x8000000;

// The settings copy exists and selects a watermark.
bool HasWatermark(const JobContext* context);
// Bitmap glyphs for this definition (else TrueType outlines).
bool UsesBitmapGlyphs(JobContext* context, const WatermarkDefinition& definition);

// Nonzero when the layout's rotation or scale differ from the last page's;
// always 0 without a page layout. The current values become the last key.
int WatermarkGeometryChanged(JobContext* context, WatermarkContext* watermark);
// Defines the watermark for the current geometry when it is not defined;
// answers the defined flag.
int DefineWatermarkForPage(JobContext* context, WatermarkContext* watermark);
// Draws the text of a defined watermark on the current page; 1 when drawn
// or nothing was to be drawn.
int DrawWatermarkForPage(JobContext* context, WatermarkContext* watermark);
int PlaceWatermarkText(JobContext* context, WatermarkContext* watermark);
// The watermark of a record-stream job as device records: the colour
// (kind 122), each glyph's bitmap as the printer's device context renders
// the face (130) and the text's positions (131). Drawn only while the
// job's device records have a sink; 1 when the records went out.
int DrawGdiWatermark(JobContext* context, WatermarkContext* watermark);
inline constexpr WORD kWatermarkColourRecord = 122;
inline constexpr WORD kWatermarkGlyphRecord = 130;
inline constexpr WORD kWatermarkTextRecord = 131;
inline constexpr DWORD kWatermarkColourRecordBytes = 88;
inline constexpr DWORD kWatermarkColourFlags = 0x8800;
inline constexpr DWORD kWatermarkGlyphHeadBytes = 26;
// The end of a page: a changed geometry undefines the watermark, then it is
// defined for this page's geometry (with everything its drawing needs from
// the glyph server fetched first) and drawn.
void WatermarkEndPage(JobContext* context, WatermarkContext* watermark);
// Removes the font of a defined or downloaded watermark.
int UndefineWatermark(JobContext* context, WatermarkContext* watermark);
// The end of the job's glyph-server context.
void CloseWatermarkGlyphs(WatermarkContext* watermark);
// Frees the geometry list and the context itself (null is nothing).
void FreeWatermarkContext(WatermarkContext* watermark);

// The rows of the 16 by 16 pattern the watermark colour is painted with,
// four bytes a row.
inline constexpr size_t kWatermarkPatternBytes = 64;
void WatermarkPatternRows(BYTE (&rows)[kWatermarkPatternBytes]);

// The TrueType form of the watermark font for the PCL XL output: the
// face's file found, the header and the text's glyphs sent. 1 when the
// header went out (the font counts as downloaded), 0 when nothing did.
using WatermarkTrueTypeDownload = int (*)(JobContext* context, WatermarkDefinition* definition);
// The download in use (the face's TrueType file by default); null puts the
// default back. Answers the one set before.
WatermarkTrueTypeDownload SetWatermarkTrueTypeDownload(WatermarkTrueTypeDownload download);
