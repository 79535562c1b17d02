// `drvhost print NAME JOB -o OUT [--set ID=VALUE ...]`: prints a job script
// on an installed printer as an application and the spooler do. The
// application's settings (the printer's current ones with the changes) pass
// the printer interface module's create-DC document event, the graphics
// module makes the device on the merged record, and the document runs page
// by page. Every byte the modules write to the printer goes to the job's
// output file: a temporary file beside OUT that becomes OUT only when every
// call succeeded, so a failed job leaves no partial OUT behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/drvhost/drvhost.h"
#include "host/drvhost/engine_device.h"
#include "host/drvhost/job_script.h"
#include "host/drvhost/spooler_handles.h"
#include "winplat/engine_paths.h"
#include "winplat/engine_xlate.h"
#include "winplat/engine.h"
#include "winplat/kernel.h"
#include "winplat/printer_events.h"
#include "winplat/spooler.h"

namespace drvhost {

const char kPrintHelp[] =
    "Usage: drvhost [--state DIR] print NAME JOB -o OUT [--set ID=VALUE ...]\n"
    "\n"
    "  Prints job script JOB on printer NAME. The application's settings are\n"
    "  the printer's current ones with the script's `set` lines, then each\n"
    "  --set ID=VALUE, changed through the printer interface module's\n"
    "  DDISetDWord; they pass its DrvDocumentEvent (DOCUMENTEVENT_CREATEDCPRE)\n"
    "  as the spooler passes them. The graphics module then makes the device\n"
    "  on the merged settings (DrvEnableDriver, DrvEnablePDEV, DrvCompletePDEV,\n"
    "  DrvEnableSurface), runs the document (DrvStartDoc with the script's\n"
    "  document name; for each page DrvStartPage, its escapes, DrvSendPage;\n"
    "  DrvEndDoc) and disables everything again. A banding surface (a poster)\n"
    "  gets each page once a band, from DrvStartBanding to the last DrvNextBand,\n"
    "  instead of DrvSendPage.\n"
    "\n"
    "  Every byte the modules write to the printer goes to OUT ('-' for\n"
    "  standard output), which is written only when every call succeeded.\n"
    "  The job script format is in the README (\"Job scripts\").\n"
    "\n"
    "  Exit 0 printed; 1 a call failed (the message names it) and OUT is left\n"
    "  as it was; 2 bad usage, or a bad job script line reported as\n"
    "  JOB:LINE: MESSAGE, and nothing printed.\n";

namespace {

using DocumentEventFn = int (*)(HANDLE, HDC, int, ULONG, void*, ULONG, void*);
using DrvStartDocFn = BOOL (*)(SURFOBJ*, LPWSTR, DWORD);
using DrvSurfaceFn = BOOL (*)(SURFOBJ*);
using DrvEndDocFn = BOOL (*)(SURFOBJ*, FLONG);
using DrvBandFn = BOOL (*)(SURFOBJ*, POINTL*);
using DrvEscapeFn = ULONG (*)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
using DrvBitBltFn = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*,
                             POINTL*, BRUSHOBJ*, POINTL*, ROP4);
using DrvStretchBltFn = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                 COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
using DrvStrokePathFn = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*,
                                 LINEATTRS*, MIX);
using DrvFillPathFn = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
using DrvStrokeAndFillPathFn = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*,
                                        LINEATTRS*, BRUSHOBJ*, POINTL*, MIX, FLONG);

std::string Failed(const char* call) {
  return std::string(call) + " failed: " + ErrorReason(GetLastError());
}

// The engine's codes: a pattern copy, a plain pen mix, colour-on-colour
// stretching.
constexpr ROP4 kPatternCopy = 0xF0F0;
constexpr ROP4 kSourceCopy = 0xCCCC;
constexpr MIX kCopyPen = 0x0D0D;

// A line's or path's mix: the script's, or the plain pen copy.
MIX Mix(const JobStep& step) {
  return step.ropSet ? static_cast<MIX>(step.rop) : kCopyPen;
}
constexpr ULONG kColorOnColor = 3;

// The translation the engine gives with an application's bitmap: gray and
// two-colour pictures through their palettes, colour ones in the bitmap's
// own order (blue first).
XLATEOBJ* ImageXlate(const JobImage& image) {
  if (image.format == BMF_24BPP) return WinPlatCreateXlate(0, nullptr, 0);
  std::vector<ULONG> table;
  if (image.format == BMF_1BPP) {
    table = {0xFFFFFF, 0};
  } else {
    for (ULONG v = 0; v < 256; ++v) table.push_back(v | v << 8 | v << 16);
  }
  return WinPlatCreateXlate(0, table.data(), static_cast<ULONG>(table.size()));
}

// The step's brush as the engine makes it for a call: solid, or a hatch
// or pattern picture the driver realizes through DrvRealizeBrush.
class EngineBrush {
 public:
  EngineBrush(const EngineDevice& device, const JobStep& step, ULONG colour) {
    if (step.brushHatch < 0 || step.brushPattern == nullptr) {
      brush_ = WinPlatCreateSolidBrush(colour);
      return;
    }
    auto realize = device.Function<WinPlatRealizeFn>(INDEX_DrvRealizeBrush);
    if (realize == nullptr) return;
    const JobImage& image = *step.brushPattern;
    bits_ = image.bits;
    bitmap_ = EngCreateBitmap(SIZEL{image.width, image.height}, image.stride, image.format,
                              BMF_TOPDOWN, bits_.data());
    pattern_ = bitmap_ != nullptr ? EngLockSurface(bitmap_) : nullptr;
    if (step.brushHatch < 6) {
      // A hatch's lines in the brush's colour on white.
      const ULONG table[2] = {0xFFFFFF, colour};
      xlate_ = WinPlatCreateXlate(0, table, 2);
    } else {
      xlate_ = ImageXlate(image);
    }
    if (pattern_ != nullptr && xlate_ != nullptr)
      brush_ = WinPlatCreatePatternBrush(realize, device.surfaceObject(), pattern_, xlate_,
                                         static_cast<ULONG>(step.brushHatch));
  }
  ~EngineBrush() {
    WinPlatDeleteBrush(brush_);
    WinPlatDeleteXlate(xlate_);
    if (pattern_ != nullptr) EngUnlockSurface(pattern_);
    if (bitmap_ != nullptr) EngDeleteSurface(bitmap_);
  }
  EngineBrush(const EngineBrush&) = delete;
  EngineBrush& operator=(const EngineBrush&) = delete;
  BRUSHOBJ* get() const { return brush_; }

 private:
  std::vector<BYTE> bits_;
  HBITMAP bitmap_ = nullptr;
  SURFOBJ* pattern_ = nullptr;
  XLATEOBJ* xlate_ = nullptr;
  BRUSHOBJ* brush_ = nullptr;
};

// The pen's line attributes: a cosmetic width in pixels, its join, cap
// and dash lengths (kept in `dashes`).
LINEATTRS PenAttributes(const JobStep& step, std::vector<FLOAT_LONG>& dashes) {
  LINEATTRS line{};
  line.iJoin = step.penJoin;
  line.iEndCap = step.penCap;
  line.elWidth.l = step.penWidth;
  line.eMiterLimit = 10.0f;
  for (LONG length : step.penDash) {
    FLOAT_LONG v{};
    v.l = length;
    dashes.push_back(v);
  }
  if (!dashes.empty()) {
    line.fl |= LA_STYLED;
    line.cstyle = static_cast<ULONG>(dashes.size());
    line.pstyle = dashes.data();
  }
  return line;
}

// A script's path records as the engine's (which copies their points).
struct EngineRecords {
  explicit EngineRecords(const std::vector<JobStep::Record>& path) {
    points.reserve(path.size());
    for (const JobStep::Record& r : path) {
      points.push_back(r.points);
      data.push_back({r.flags, static_cast<ULONG>(points.back().size()), points.back().data()});
    }
  }
  ULONG count() const { return static_cast<ULONG>(data.size()); }
  std::vector<std::vector<POINTFIX>> points;
  std::vector<PATHDATA> data;
};

// The step's clip region as the engine makes it for a call; a path clip
// is its outline with its bounding rectangle as the region's rectangles.
CLIPOBJ* MakeClip(const JobStep& step) {
  if (step.clip == DC_RECT) return WinPlatCreateClip(DC_RECT, &step.clipRect, nullptr, 0, nullptr, 0);
  if (step.clip != DC_COMPLEX || step.clipPath.empty())
    return WinPlatCreateClip(DC_TRIVIAL, nullptr, nullptr, 0, nullptr, 0);
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  for (const JobStep::Record& r : step.clipPath)
    for (const POINTFIX& p : r.points) {
      left = std::min<int64_t>(left, p.x >> 4);
      top = std::min<int64_t>(top, p.y >> 4);
      right = std::max<int64_t>(right, (p.x >> 4) + 1);
      bottom = std::max<int64_t>(bottom, (p.y >> 4) + 1);
    }
  const RECTL bounds{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                     static_cast<LONG>(bottom)};
  EngineRecords outline(step.clipPath);
  return WinPlatCreateClip(DC_COMPLEX, &bounds, &bounds, 1, outline.data.data(), outline.count());
}

// A path block painted as the engine hands an application's path on:
// filled, stroked, or both in one call.
std::string PaintPath(const EngineDevice& device, const JobStep& step) {
  SURFOBJ* surface = device.surfaceObject();
  const std::string where = " at line " + std::to_string(step.line);
  EngineRecords records(step.path);
  PATHOBJ* path = WinPlatCreatePath(records.data.data(), records.count());
  BRUSHOBJ* pen = WinPlatCreateSolidBrush(step.colour);
  EngineBrush fillBrush(device, step, step.fillColour);
  BRUSHOBJ* fill = fillBrush.get();
  CLIPOBJ* clip = MakeClip(step);
  std::vector<FLOAT_LONG> dashes;
  LINEATTRS line = PenAttributes(step, dashes);
  POINTL origin{0, 0};
  const char* call = "DrvFillPath";
  BOOL drawn = FALSE;
  std::string missing;
  if (path != nullptr && pen != nullptr && fill != nullptr && clip != nullptr) {
    if (step.paint == JobStep::Paint::Fill) {
      auto fillPath = device.Function<DrvFillPathFn>(INDEX_DrvFillPath);
      if (fillPath == nullptr) missing = call;
      else drawn = fillPath(surface, path, clip, fill, &origin, Mix(step), step.fillMode);
    } else if (step.paint == JobStep::Paint::Stroke) {
      call = "DrvStrokePath";
      auto strokePath = device.Function<DrvStrokePathFn>(INDEX_DrvStrokePath);
      if (strokePath == nullptr) missing = call;
      else drawn = strokePath(surface, path, clip, nullptr, pen, &origin, &line, Mix(step));
    } else {
      call = "DrvStrokeAndFillPath";
      auto both = device.Function<DrvStrokeAndFillPathFn>(INDEX_DrvStrokeAndFillPath);
      if (both == nullptr) missing = call;
      else
        drawn = both(surface, path, clip, nullptr, pen, &line, fill, &origin, Mix(step),
                     step.fillMode);
    }
  }
  WinPlatDeleteClip(clip);
  WinPlatDeleteBrush(pen);
  WinPlatDeletePath(path);
  if (!missing.empty()) return "the driver's function table lacks " + missing;
  return drawn ? std::string() : Failed(call) + where;
}

// One drawing step as the engine makes it of an application's call: its
// objects are made for the call and freed after it.
std::string DrawStep(const EngineDevice& device, const JobStep& step) {
  SURFOBJ* surface = device.surfaceObject();
  const std::string where = " at line " + std::to_string(step.line);
  RECTL rect = step.rect;
  if (step.kind == JobStep::Kind::Image) {
    auto bitBlt = device.Function<DrvBitBltFn>(INDEX_DrvBitBlt);
    auto stretchBlt = device.Function<DrvStretchBltFn>(INDEX_DrvStretchBlt);
    if (bitBlt == nullptr || stretchBlt == nullptr)
      return "the driver's function table lacks DrvBitBlt or DrvStretchBlt";
    const JobImage& image = step.image;
    std::vector<BYTE> bits = image.bits;
    HBITMAP bitmap = EngCreateBitmap(SIZEL{image.width, image.height}, image.stride, image.format,
                                     BMF_TOPDOWN, bits.data());
    SURFOBJ* source = bitmap != nullptr ? EngLockSurface(bitmap) : nullptr;
    XLATEOBJ* xlate = ImageXlate(image);
    CLIPOBJ* clip = MakeClip(step);
    BOOL drawn = FALSE;
    if (source != nullptr && xlate != nullptr && clip != nullptr) {
      if (step.stretch) {
        RECTL whole{0, 0, image.width, image.height};
        POINTL origin{0, 0};
        drawn = stretchBlt(surface, source, nullptr, clip, xlate, nullptr, &origin, &rect, &whole,
                           nullptr, kColorOnColor);
      } else {
        POINTL from{0, 0};
        drawn = bitBlt(surface, source, nullptr, clip, xlate, &rect, &from, nullptr, nullptr,
                       nullptr, step.ropSet ? step.rop : kSourceCopy);
      }
    }
    WinPlatDeleteClip(clip);
    WinPlatDeleteXlate(xlate);
    if (source != nullptr) EngUnlockSurface(source);
    if (bitmap != nullptr) EngDeleteSurface(bitmap);
    if (source == nullptr || xlate == nullptr || clip == nullptr)
      return "the image's engine objects could not be made" + where;
    return drawn ? std::string() : Failed(step.stretch ? "DrvStretchBlt" : "DrvBitBlt") + where;
  }
  if (step.kind == JobStep::Kind::Rect) {
    auto bitBlt = device.Function<DrvBitBltFn>(INDEX_DrvBitBlt);
    if (bitBlt == nullptr) return "the driver's function table lacks DrvBitBlt";
    EngineBrush fill(device, step, step.colour);
    BRUSHOBJ* brush = fill.get();
    CLIPOBJ* clip = MakeClip(step);
    POINTL origin{0, 0};
    const BOOL drawn = brush != nullptr && clip != nullptr &&
                       bitBlt(surface, nullptr, nullptr, clip, nullptr, &rect, nullptr, nullptr,
                              brush, &origin, step.ropSet ? step.rop : kPatternCopy);
    WinPlatDeleteClip(clip);
    return drawn ? std::string() : Failed("DrvBitBlt") + where;
  }
  if (step.kind == JobStep::Kind::Path) return PaintPath(device, step);
  auto strokePath = device.Function<DrvStrokePathFn>(INDEX_DrvStrokePath);
  if (strokePath == nullptr) return "the driver's function table lacks DrvStrokePath";
  // Path points are 28.4 fixed point.
  POINTFIX ends[2] = {{step.rect.left * 16, step.rect.top * 16},
                      {step.rect.right * 16, step.rect.bottom * 16}};
  PATHDATA record{PD_BEGINSUBPATH | PD_ENDSUBPATH, 2, ends};
  PATHOBJ* path = WinPlatCreatePath(&record, 1);
  BRUSHOBJ* pen = WinPlatCreateSolidBrush(step.colour);
  CLIPOBJ* clip = MakeClip(step);
  std::vector<FLOAT_LONG> dashes;
  LINEATTRS line = PenAttributes(step, dashes);
  POINTL origin{0, 0};
  const BOOL drawn = path != nullptr && pen != nullptr && clip != nullptr &&
                     strokePath(surface, path, clip, nullptr, pen, &origin, &line, Mix(step));
  WinPlatDeleteClip(clip);
  WinPlatDeleteBrush(pen);
  WinPlatDeletePath(path);
  return drawn ? std::string() : Failed("DrvStrokePath") + where;
}

// DrvEndDoc's flag for a document the application abandons.
constexpr FLONG kAbortDocument = 1;

// The job's output: a file of this process's own, made beside OUT (or in
// the temporary folder for standard output), removed unless committed.
class JobOutput {
 public:
  explicit JobOutput(std::string out) : out_(std::move(out)) {}
  ~JobOutput() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  JobOutput(const JobOutput&) = delete;
  JobOutput& operator=(const JobOutput&) = delete;

  bool Create(std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = ToStandardOutput() ? fs::temp_directory_path(ec)
                                         : fs::absolute(fs::path(out_), ec).parent_path();
    if (ec) {
      error = "cannot place the output '" + out_ + "': " + ec.message();
      return false;
    }
    // The spooler takes the job's file by a Windows path, in which a
    // backslash separates folders: a folder named with one would send the
    // job elsewhere.
    if (folder.string().find('\\') != std::string::npos) {
      error = "the output's folder '" + folder.string() + "' has a backslash in its name";
      return false;
    }
    std::string pattern = (folder / ".drvhost-print.XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
      error = "cannot write beside '" + out_ + "': " + std::strerror(errno);
      return false;
    }
    // OUT gets the mode any new file of the user's gets, not the private
    // one of a temporary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    path_ = pattern;
    return true;
  }
  const std::string& path() const { return path_; }

  // The job becomes OUT.
  bool Commit(std::string& error) {
    if (!ToStandardOutput()) {
      if (std::rename(path_.c_str(), out_.c_str()) != 0) {
        error = "cannot write '" + out_ + "': " + std::strerror(errno);
        return false;
      }
      path_.clear();
      return true;
    }
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot read the job back: " + std::string(std::strerror(errno));
      return false;
    }
    std::cout.flush();
    char buffer[65536];
    bool good = true;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        good = n == 0;
        break;
      }
      for (ssize_t done = 0; good && done < n;) {
        const ssize_t w = ::write(STDOUT_FILENO, buffer + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        good = w > 0;
        done += w > 0 ? w : 0;
      }
      if (!good) break;
    }
    ::close(fd);
    if (!good) error = "cannot write the job to standard output: " + std::string(std::strerror(errno));
    return good;
  }

 private:
  bool ToStandardOutput() const { return out_ == "-"; }
  std::string out_;
  std::string path_;
};

// The application's record through the create-DC document event; the
// merged record the event hands out is given back by its post event.
class CreateDcEvent {
 public:
  explicit CreateDcEvent(DocumentEventFn event, HANDLE printer)
      : event_(event), printer_(printer) {}
  ~CreateDcEvent() {
    if (merged_ == nullptr) return;
    DEVMODEW* record = merged_;
    event_(printer_, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof record, &record, 0, nullptr);
  }
  CreateDcEvent(const CreateDcEvent&) = delete;
  CreateDcEvent& operator=(const CreateDcEvent&) = delete;

  // The record the device is made on: the merged one, else the
  // application's when the event hands out none. Null with `error` set
  // when the event answers failure.
  DriverDevmode* Pre(std::u16string& printerName, DriverDevmode* application, std::string& error) {
    std::u16string driver = u"WINSPOOL";
    DOCEVENT_CREATEDCPRE in{driver.data(), printerName.data(), &application->Public, FALSE};
    DEVMODEW* merged = nullptr;
    const int answer = event_(printer_, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof in, &in,
                              sizeof merged, &merged);
    // As the spooler reads the answer: only a failure stops the device
    // context; a module that does not take the event (0) leaves the
    // application's record as it is.
    if (answer == DOCUMENTEVENT_FAILURE) {
      error = "DrvDocumentEvent (DOCUMENTEVENT_CREATEDCPRE) failed";
      return nullptr;
    }
    if (answer != DOCUMENTEVENT_SUCCESS) merged = nullptr;
    merged_ = merged;
    return merged != nullptr ? reinterpret_cast<DriverDevmode*>(merged) : application;
  }

 private:
  DocumentEventFn event_;
  HANDLE printer_;
  DEVMODEW* merged_ = nullptr;
};

// A drawing step moved by (dx, dy) pixels, as the engine moves a page's
// drawing into each band of a banding surface.
JobStep Translated(const JobStep& step, LONG dx, LONG dy) {
  JobStep moved = step;
  auto rect = [&](RECTL& r) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  };
  auto path = [&](std::vector<JobStep::Record>& records) {
    for (JobStep::Record& record : records)
      for (POINTFIX& p : record.points) {
        p.x += dx * 16;
        p.y += dy * 16;
      }
  };
  rect(moved.rect);
  rect(moved.clipRect);
  path(moved.path);
  path(moved.clipPath);
  return moved;
}

// One page's steps, moved by (dx, dy); an empty text, else the first failure.
std::string DrawPage(const EngineDevice& device, const JobPage& page, LONG dx, LONG dy,
                     DrvEscapeFn escape) {
  SURFOBJ* surface = device.surfaceObject();
  for (const JobStep& step : page.steps) {
    if (step.kind != JobStep::Kind::Escape) {
      std::string failure = DrawStep(device, dx == 0 && dy == 0 ? step : Translated(step, dx, dy));
      if (!failure.empty()) return failure;
      continue;
    }
    std::vector<BYTE> input = step.input;
    const ULONG count = input.size() >= 2 ? input[0] | (ULONG{input[1]} << 8) : 0;
    SetLastError(0);
    const ULONG answer =
        escape(surface, step.escape, static_cast<ULONG>(input.size()), input.data(), 0, nullptr);
    if (answer != count)
      return "DrvEscape PASSTHROUGH failed at line " + std::to_string(step.line) + ": answer " +
             std::to_string(static_cast<LONG>(answer));
  }
  return {};
}

// The document on a made device; an empty text, else the first failure.
std::string RunDocument(const EngineDevice& device, const JobScript& script, DWORD jobId) {
  auto startDoc = device.Function<DrvStartDocFn>(INDEX_DrvStartDoc);
  auto startPage = device.Function<DrvSurfaceFn>(INDEX_DrvStartPage);
  auto sendPage = device.Function<DrvSurfaceFn>(INDEX_DrvSendPage);
  auto endDoc = device.Function<DrvEndDocFn>(INDEX_DrvEndDoc);
  auto escape = device.Function<DrvEscapeFn>(INDEX_DrvEscape);
  if (startDoc == nullptr || startPage == nullptr || sendPage == nullptr || endDoc == nullptr ||
      escape == nullptr)
    return "the driver's function table lacks a document function";
  SURFOBJ* surface = device.surfaceObject();
  // A banding surface gets each page once a band, moved by the band's
  // origin, from DrvStartBanding to the DrvNextBand that answers no further
  // band; the bands end the page instead of DrvSendPage.
  HDEV associated = nullptr;
  FLONG hooks = 0;
  BOOL banding = FALSE;
  if (!WinPlatEngSurfaceInfo(device.surface(), &associated, &hooks, &banding)) banding = FALSE;
  auto startBanding = device.Function<DrvBandFn>(INDEX_DrvStartBanding);
  auto nextBand = device.Function<DrvBandFn>(INDEX_DrvNextBand);
  if (banding && (startBanding == nullptr || nextBand == nullptr))
    return "the driver's function table lacks DrvStartBanding or DrvNextBand";
  std::u16string name = script.documentName.value_or(u"");
  // A document that did not start has nothing to end; its device closes
  // whatever it holds when it is disabled.
  if (!startDoc(surface, script.documentName ? name.data() : nullptr, jobId)) {
    // The graphics module answers "not enough memory" when it has no job,
    // which is what a job processor module without the spooler hooks gives.
    if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY)
      return Failed("DrvStartDoc") + " (no job: the job processor module " +
             "may lack the spooler hooks or memory ran out)";
    return Failed("DrvStartDoc");
  }
  // Far more bands than any page is cut into: a driver that never answers
  // the last band stops the document instead of looping.
  constexpr int kMaxBandsAPage = 65536;
  std::string failure;
  for (size_t p = 0; p < script.pages.size() && failure.empty(); ++p) {
    const JobPage& page = script.pages[p];
    const std::string where = " on page " + std::to_string(p + 1);
    if (!startPage(surface)) {
      failure = Failed("DrvStartPage") + where;
      break;
    }
    POINTL band{0, 0};
    if (banding && !startBanding(surface, &band)) {
      failure = Failed("DrvStartBanding") + where;
      break;
    }
    for (int bands = 0; failure.empty(); ++bands) {
      if (bands == kMaxBandsAPage) {
        failure =
            "DrvNextBand answered more than " + std::to_string(kMaxBandsAPage) + " bands" + where;
        break;
      }
      failure = DrawPage(device, page, -band.x, -band.y, escape);
      if (!failure.empty() || !banding) break;
      if (!nextBand(surface, &band)) {
        failure = Failed("DrvNextBand") + where;
        break;
      }
      if (band.x == -1 && band.y == -1) break;
    }
    if (failure.empty() && !banding && !sendPage(surface)) failure = Failed("DrvSendPage") + where;
  }
  if (!failure.empty()) {
    endDoc(surface, kAbortDocument);
    return failure;
  }
  if (!endDoc(surface, 0)) return Failed("DrvEndDoc");
  return {};
}

}  // namespace

int RunPrintCommand(const Args& args) {
  static constexpr OptionSpec kOptions[] = {{"-o", 1}, {"--set", 1}};
  ParsedArgs parsed;
  std::string error;
  if (!ParseOptions(args, kOptions, parsed, error)) return UsageError(error, "print");
  if (parsed.help) {
    std::cout << kPrintHelp;
    return kDone;
  }
  if (parsed.positional.size() != 2)
    return UsageError("print takes a printer name and a job script", "print");
  if (!parsed.Has("-o") || parsed.Value("-o").empty())
    return UsageError("print needs -o OUT ('-' for standard output)", "print");
  const std::string& printerName = parsed.positional[0];
  const std::string& jobPath = parsed.positional[1];
  const std::string& outPath = parsed.Value("-o");
  std::vector<Setting> changes;
  for (const std::string& text : parsed.every["--set"]) {
    std::optional<Setting> s = ParseSetting(text);
    if (!s) return UsageError("--set takes ID=VALUE in decimal, not '" + text + "'", "print");
    changes.push_back(*s);
  }

  JobScript script;
  if (!ReadJobScript(jobPath, script, error)) {
    std::cerr << error << "\n";
    return kUsage;
  }
  // The script's settings first; the command line has the last word.
  changes.insert(changes.begin(), script.settings.begin(), script.settings.end());

  if (int exit = kDone; !StateHasPrinters(exit, printerName)) return exit;
  std::u16string name = Wide(printerName);
  OpenedPrinter printer(name);
  if (printer.handle == nullptr) return Fail(kFailed, "no printer '" + printerName + "'");
  std::optional<DriverFiles> files = ReadDriverFiles(printer.handle);
  if (!files) return Fail(kFailed, "the driver of '" + printerName + "' can't be read");

  ApplicationSettings settings(printerName, printer.handle, *files);
  if (!settings.error().empty()) return Fail(kFailed, settings.error());
  for (const Setting& s : changes)
    if (!settings.Change(s)) return Fail(kFailed, settings.error());
  auto documentEvent =
      settings.interfaceModule().Get<DocumentEventFn>("DrvDocumentEvent");
  if (documentEvent == nullptr)
    return Fail(kFailed, "the printer interface module lacks DrvDocumentEvent");
  CreateDcEvent createDc(documentEvent, printer.handle);
  DriverDevmode* record = createDc.Pre(name, settings.Detached(), error);
  if (record == nullptr) return Fail(kFailed, error);

  JobOutput output(outPath);
  if (!output.Create(error)) return Fail(kFailed, error);
  std::u16string documentName = script.documentName.value_or(u"");
  std::u16string outputFile = Wide(output.path());
  std::u16string dataType = u"RAW";
  DOC_INFO_1W doc{documentName.data(), outputFile.data(), dataType.data()};
  const DWORD jobId = StartDocPrinterW(printer.handle, 1, reinterpret_cast<LPBYTE>(&doc));
  if (jobId == 0) return Fail(kFailed, Failed("StartDocPrinter"));

  std::string failure;
  {
    EngineDevice device;
    failure = device.Enable(files->driverPath, printer.handle, name, record);
    if (failure.empty()) failure = RunDocument(device, script, jobId);
    if (std::string disabled = device.Disable(); failure.empty()) failure = disabled;
  }
  if (!EndDocPrinter(printer.handle) && failure.empty()) failure = Failed("EndDocPrinter");
  if (!failure.empty()) return Fail(kFailed, failure);
  if (!output.Commit(error)) return Fail(kFailed, error);
  return kDone;
}

}  // namespace drvhost
