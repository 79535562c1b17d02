// Job scripts: what `drvhost print` does as an application would, one
// command a line:
//   document "NAME"          the document's name (before the first page)
//   set ID VALUE             a setting change (before the first page)
//   page                     starts a page; it ends at the next page or at
//                            the end of the script
//   escape passthrough HEX   page data handed to DrvEscape PASSTHROUGH
//   image X Y FILE [W H]     a PNM picture (P4, P5, P6) at its own size
//                            (DrvBitBlt) or stretched into W x H
//                            (DrvStretchBlt); FILE is relative to the
//                            script's folder
//   brush solid R G B        the brush of the following rects and fills
//   brush hatch STYLE R G B  a hatch of that colour on white
//   brush pattern FILE       a PNM picture repeated
//   rect X Y W H             a rectangle filled with the current brush
//   pen WIDTH R G B [join J] [cap C] [dash L ...]
//                            the pen of the following lines and strokes
//   line X1 Y1 X2 Y2         a line stroked with the current pen
//   path ... end             a path of move X Y, lineto X Y,
//                            bezier X1 Y1 X2 Y2 X3 Y3 and close lines
//   fill [winding|alternate] fills the last path with the current brush
//   stroke                   strokes the last path with the current pen
//   strokefill [winding|alternate]  both
//   clip rect X Y W H        the following drawing keeps to the rectangle
//   clip path ... end        ... or to the path's inside (even-odd)
//   clip none                no clip (as at each page's start)
//   rop HEX                  the raster operation of the next image, rect, line or path
//   font FAMILY SIZE [bold] [italic] [angle DEG]
//                            the font of the following text: a TrueType
//                            family of this machine, else a printer-resident
//                            font by its full name; SIZE in points
//   text X Y "STRING"        UTF-8 text from its baseline origin, in the
//                            current font and the brush's colour
// Coordinates are device pixels of the page; colours 0-255 each.
// '#' starts a comment outside a quoted name; blank lines are ignored.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/drvhost/engine_device.h"
#include "winplat/engine_paths.h"
#include "winplat/fontobj.h"

namespace drvhost {

// A picture as the engine holds it for an application's bitmap: rows
// top-down, each padded to 4 bytes, pixels of one engine format (BMF_1BPP
// with 1 as black, BMF_8BPP gray, BMF_24BPP blue, green, red).
struct JobImage {
  ULONG format = 0;
  LONG width = 0;
  LONG height = 0;
  LONG stride = 0;
  std::vector<BYTE> bits;
};

// A font line: what the application asks the engine to realise.
struct JobFont {
  std::string family;  // UTF-8, as written
  LONG hundredthsOfPoint = 0;
  bool bold = false;
  bool italic = false;
  LONG angle = 0;  // tenths of a degree, counter-clockwise, 0-3599
  int line = 0;
};

// One thing done on a page.
struct JobStep {
  enum class Kind { Escape, Image, Rect, Line, Path, Text };
  // A path's records as the engine hands them: flags (PD_*) and points
  // in 28.4 fixed point.
  struct Record {
    FLONG flags = 0;
    std::vector<POINTFIX> points;
  };
  enum class Paint { Fill, Stroke, StrokeFill };
  Kind kind = Kind::Escape;
  ULONG escape = 0;         // for Kind::Escape
  std::vector<BYTE> input;  // the escape's input as the engine hands it on
  JobImage image;           // for Kind::Image
  bool stretch = false;     // an image drawn into `rect`'s size
  // Image and rect: left, top, right, bottom; line: its two ends as
  // left, top (first) and right, bottom (second).
  RECTL rect{};
  ULONG colour = 0;    // the brush's or the pen's, 0x00BBGGRR
  LONG penWidth = 0;   // for Kind::Line and Kind::Path
  bool ropSet = false;  // a drawing with a raster operation of its own
  ROP4 rop = 0;         // image and rect: the ROP4; line and path: the MIX
  ULONG penJoin = JOIN_ROUND;
  ULONG penCap = ENDCAP_ROUND;
  std::vector<LONG> penDash;  // dash and gap lengths in pixels; empty for solid
  std::vector<Record> path;  // for Kind::Path
  Paint paint = Paint::Fill;
  FLONG fillMode = 0;        // FP_ALTERNATEMODE or FP_WINDINGMODE
  ULONG fillColour = 0;      // the brush's, for a filled path
  // A hatch (HS_* style, 0-5) or pattern (6) brush's picture, which the
  // driver realizes; -1 for a solid brush.
  LONG brushHatch = -1;
  std::shared_ptr<const JobImage> brushPattern;
  // The clip the drawing keeps to: DC_TRIVIAL (none), DC_RECT with
  // `clipRect`, or DC_COMPLEX with `clipPath`'s inside.
  ULONG clip = DC_TRIVIAL;
  RECTL clipRect{};
  std::vector<Record> clipPath;
  std::shared_ptr<const JobFont> font;  // for Kind::Text
  std::u16string text;                  // for Kind::Text, UTF-16
  int line = 0;
};

struct JobPage {
  int line = 0;
  std::vector<JobStep> steps;
};

struct JobScript {
  std::optional<std::u16string> documentName;
  std::vector<Setting> settings;
  std::vector<JobPage> pages;
};

// The longest job script read, and the longest document name.
inline constexpr size_t kMaxJobScriptBytes = 16u << 20;
inline constexpr size_t kMaxDocumentNameChars = 1024;
// The longest text line (UTF-16 units) and the font sizes taken, in points.
inline constexpr size_t kMaxTextChars = 4096;
inline constexpr LONG kMaxFontPoints = 1000;

// Parses a script's text. False with `line` (1-based) and `message` set
// for the first bad line.
// Files the script names are read from `folder` (the working folder when
// empty).
bool ParseJobScript(std::string_view text, JobScript& script, int& line, std::string& message,
                    const std::string& folder = {});

// Reads and parses the script at `path`; false with `error` as
// "PATH:LINE: message" (or "PATH: message" when the file can't be read).
bool ReadJobScript(const std::string& path, JobScript& script, std::string& error);

}  // namespace drvhost
