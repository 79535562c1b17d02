// The engine's paths, clip regions, brushes, transforms and path hand-backs.
// Each object the stand-in hands out is the first member of a record of its
// own, so the calls find the rest of what the engine keeps from the object.
#include "winplat/engine_paths.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <vector>

namespace {

// Keeps paths, clip regions and brushes on the heap, each behind an engine object whose address is
// the handle, and steps callers through path records and clip rectangles with a cursor stored
// beside that object. A complex clip can produce a path from its outline, which g_clipPaths counts
// until EngDeletePath frees it. Pattern brushes are realized on demand through a callback. Stroke
// and fill calls draw nothing; they append to a locked list that WinPlatPathHandBacks reads and
// WinPlatClearPathHandBacks empties.
struct Record {
  FLONG flags;
  std::vector<POINTFIX> points;
};

struct Path {
  PATHOBJ object{};
  std::vector<Record> records;
  size_t next = 0;
  bool fromClip = false;
};
// PathOf casts the PATHOBJ address straight to Path, so object has to stay at offset zero.
static_assert(offsetof(Path, object) == 0);

struct Clip {
  CLIPOBJ object{};
  std::vector<RECTL> rects;
  std::vector<Record> outline;
  size_t nextRect = 0;
};
static_assert(offsetof(Clip, object) == 0);

struct Brush {
  BRUSHOBJ object{};
  WinPlatRealizeFn realize = nullptr;
  SURFOBJ* target = nullptr;
  SURFOBJ* pattern = nullptr;
  XLATEOBJ* xlate = nullptr;
  ULONG hatch = 0;
  ULONG realizeCount = 0;
  // Backs the pointer BRUSHOBJ_pvAllocRbrush returns; a further allocation on the same brush
  // overwrites it and may move it, which ends the earlier pointer.
  std::vector<uint8_t> realized;
};
static_assert(offsetof(Brush, object) == 0);

std::atomic<ULONG> g_clipPaths{0};
std::atomic<ULONG> g_nextClipId{1};
std::atomic<bool> g_failBrushAllocations{false};

std::mutex& HandBackLock() {
  // Allocated once and left alive, so a hand-back made during exit still finds its lock.
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::vector<WinPlatPathHandBack>& HandBacks() {
  static auto* list = new std::vector<WinPlatPathHandBack>;
  return *list;
}

Path* PathOf(PATHOBJ* path) {
  return reinterpret_cast<Path*>(path);
}

// Deep-copies the points, so the caller's arrays may go afterwards. Needs input that RecordsUsable
// accepted; a record with no points is kept as an empty one.
void CopyRecords(const PATHDATA* records, ULONG count, std::vector<Record>& out) {
  for (ULONG i = 0; i < count; ++i) {
    Record r{records[i].flags, {}};
    if (records[i].count > 0)
      r.points.assign(records[i].pptfx, records[i].pptfx + records[i].count);
    out.push_back(std::move(r));
  }
}

bool RecordsUsable(const PATHDATA* records, ULONG count) {
  if (count > 0 && records == nullptr) return false;
  for (ULONG i = 0; i < count; ++i)
    if (records[i].count > 0 && records[i].pptfx == nullptr) return false;
  return true;
}

ULONG PointCount(PATHOBJ* path) {
  if (path == nullptr) return 0;
  ULONG n = 0;
  for (const Record& r : PathOf(path)->records) n += static_cast<ULONG>(r.points.size());
  return n;
}

BOOL RecordHandBack(ULONG call, PATHOBJ* path, MIX mix, FLONG options) {
  std::lock_guard<std::mutex> guard(HandBackLock());
  // The path is reduced to its point count here, so the entry stays valid after the path is
  // deleted. A null path counts as zero points.
  HandBacks().push_back({call, PointCount(path), mix, options});
  return TRUE;
}

}  // namespace

// ---- paths ----

void PATHOBJ_vEnumStart(PATHOBJ* path) {
  if (path != nullptr) PathOf(path)->next = 0;
}

// TRUE means more records follow, so the last one arrives together with FALSE and has to be used
// whatever the result. With two records the calls give TRUE, then FALSE with data, then FALSE with
// zeroed data. pptfx points into the path's own storage and ends with the path.
BOOL PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data) {
  if (data == nullptr) return FALSE;
  *data = PATHDATA{};
  if (path == nullptr) return FALSE;
  Path* p = PathOf(path);
  if (p->next >= p->records.size()) return FALSE;
  Record& r = p->records[p->next++];
  data->flags = r.flags;
  data->count = static_cast<ULONG>(r.points.size());
  data->pptfx = r.points.empty() ? nullptr : r.points.data();
  return p->next < p->records.size() ? TRUE : FALSE;
}

void PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds) {
  if (bounds == nullptr) return;
  *bounds = RECTFX{};
  if (path == nullptr) return;
  bool first = true;
  for (const Record& r : PathOf(path)->records) {
    for (const POINTFIX& pt : r.points) {
      // The first point seeds the box; starting from the zeroed one would pull the origin in.
      // Points (16,32) and (48,8) give left 16, top 8, right 48, bottom 32. Bezier control points
      // count too.
      if (first) {
        *bounds = {pt.x, pt.y, pt.x, pt.y};
        first = false;
      }
      bounds->xLeft = std::min(bounds->xLeft, pt.x);
      bounds->yTop = std::min(bounds->yTop, pt.y);
      bounds->xRight = std::max(bounds->xRight, pt.x);
      bounds->yBottom = std::max(bounds->yBottom, pt.y);
    }
  }
}

void EngDeletePath(PATHOBJ* path) {
  if (path == nullptr) return;
  Path* p = PathOf(path);
  // Paths from WinPlatCreatePath were not counted, so they must not lower the counter.
  if (p->fromClip) --g_clipPaths;
  delete p;
}

PATHOBJ* WinPlatCreatePath(const PATHDATA* records, ULONG count) {
  if (!RecordsUsable(records, count)) return nullptr;
  auto* p = new (std::nothrow) Path;
  if (p == nullptr) return nullptr;
  CopyRecords(records, count, p->records);
  for (const Record& r : p->records)
    if ((r.flags & PD_BEZIERS) != 0) p->object.fl |= PO_BEZIERS;
  p->object.cCurves = count;
  return &p->object;
}

void WinPlatDeletePath(PATHOBJ* path) {
  EngDeletePath(path);
}

// ---- clip regions ----

CLIPOBJ* WinPlatCreateClip(ULONG complexity, const RECTL* bounds, const RECTL* rects,
                           ULONG rectCount, const PATHDATA* outline, ULONG outlineCount) {
  if (complexity != DC_TRIVIAL && complexity != DC_RECT && complexity != DC_COMPLEX) return nullptr;
  if (complexity == DC_RECT && bounds == nullptr) return nullptr;
  // A complex clip needs rectangles, while its outline may be absent: a null outline passes with a
  // count of zero, and CLIPOBJ_ppoGetPath then returns null.
  if (complexity == DC_COMPLEX &&
      (rects == nullptr || rectCount == 0 || !RecordsUsable(outline, outlineCount)))
    return nullptr;
  auto* c = new (std::nothrow) Clip;
  if (c == nullptr) return nullptr;
  c->object.iDComplexity = static_cast<BYTE>(complexity);
  c->object.iMode = TC_RECTANGLES;
  if (complexity == DC_RECT) {
    c->object.rclBounds = *bounds;
    c->object.iFComplexity = FC_RECT;
    c->rects.push_back(*bounds);
  } else if (complexity == DC_COMPLEX) {
    c->rects.assign(rects, rects + rectCount);
    // The bounds argument is ignored for a complex clip; the union of its rectangles is stored
    // instead. Seeding from the first rectangle keeps the origin out.
    RECTL u = rects[0];
    for (const RECTL& r : c->rects) {
      u.left = std::min(u.left, r.left);
      u.top = std::min(u.top, r.top);
      u.right = std::max(u.right, r.right);
      u.bottom = std::max(u.bottom, r.bottom);
    }
    c->object.rclBounds = u;
    c->object.iFComplexity = FC_COMPLEX;
    c->object.iUniq = g_nextClipId++;
    CopyRecords(outline, outlineCount, c->outline);
  } else if (bounds != nullptr) {
    c->object.rclBounds = *bounds;
  }
  return &c->object;
}

void WinPlatDeleteClip(CLIPOBJ* clip) {
  delete reinterpret_cast<Clip*>(clip);
}

ULONG WinPlatLiveClipPaths(void) {
  return g_clipPaths.load();
}

PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* clip) {
  if (clip == nullptr || clip->iDComplexity != DC_COMPLEX) return nullptr;
  Clip* c = reinterpret_cast<Clip*>(clip);
  if (c->outline.empty()) return nullptr;
  auto* p = new (std::nothrow) Path;
  if (p == nullptr) return nullptr;
  // A copy, so the path can outlive the clip. The caller owns it and gives it back through
  // EngDeletePath, which lowers the counter again.
  p->records = c->outline;
  p->fromClip = true;
  p->object.cCurves = static_cast<ULONG>(p->records.size());
  ++g_clipPaths;
  return &p->object;
}

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL, ULONG, ULONG, ULONG) {
  if (clip == nullptr) return 0;
  Clip* c = reinterpret_cast<Clip*>(clip);
  c->nextRect = 0;
  // A trivial clip stores no rectangles and so reports 0, even when it was given bounds.
  return static_cast<ULONG>(c->rects.size());
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG bytes, ULONG* rects) {
  if (clip == nullptr || rects == nullptr || bytes < sizeof(ENUMRECTS)) return FALSE;
  Clip* c = reinterpret_cast<Clip*>(clip);
  // Whole rectangles that fit behind the count field. With a 4-byte count and 16-byte rectangles,
  // 52 bytes hold three: five rectangles then come as three with TRUE and two with FALSE.
  const size_t room = (bytes - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
  const size_t left = c->rects.size() - std::min(c->nextRect, c->rects.size());
  const size_t n = std::min(room, left);
  auto* out = reinterpret_cast<ENUMRECTS*>(rects);
  out->c = static_cast<ULONG>(n);
  if (n > 0) std::memcpy(out->arcl, c->rects.data() + c->nextRect, n * sizeof(RECTL));
  c->nextRect += n;
  return c->nextRect < c->rects.size() ? TRUE : FALSE;
}

// ---- brushes ----

BRUSHOBJ* WinPlatCreateSolidBrush(ULONG color) {
  auto* b = new (std::nothrow) Brush;
  if (b == nullptr) return nullptr;
  b->object.iSolidColor = color;
  return &b->object;
}

BRUSHOBJ* WinPlatCreatePatternBrush(WinPlatRealizeFn realize, SURFOBJ* target, SURFOBJ* pattern,
                                    XLATEOBJ* xlate, ULONG hatch) {
  auto* b = new (std::nothrow) Brush;
  if (b == nullptr) return nullptr;
  b->object.iSolidColor = 0xFFFFFFFFu;
  b->realize = realize;
  b->target = target;
  b->pattern = pattern;
  b->xlate = xlate;
  b->hatch = hatch;
  return &b->object;
}

ULONG WinPlatBrushRealizeCount(BRUSHOBJ* brush) {
  return brush != nullptr ? reinterpret_cast<Brush*>(brush)->realizeCount : 0;
}

void WinPlatDeleteBrush(BRUSHOBJ* brush) {
  delete reinterpret_cast<Brush*>(brush);
}

void WinPlatFailBrushAllocations(BOOL fail) {
  g_failBrushAllocations = fail != FALSE;
}

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG bytes) {
  if (brush == nullptr || bytes == 0 || g_failBrushAllocations) return nullptr;
  Brush* b = reinterpret_cast<Brush*>(brush);
  try {
    b->realized.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return b->realized.data();
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush) {
  if (brush == nullptr) return nullptr;
  if (brush->pvRbrush != nullptr) return brush->pvRbrush;
  Brush* b = reinterpret_cast<Brush*>(brush);
  if (b->realize == nullptr) return nullptr;
  // Counts attempts, failed ones included. A failure leaves pvRbrush null, so the next call runs
  // the callback again; once pvRbrush is set, calls return above without reaching this.
  ++b->realizeCount;
  if (b->realize(brush, b->target, b->pattern, nullptr, b->xlate, b->hatch) == FALSE) {
    brush->pvRbrush = nullptr;
    return nullptr;
  }
  // The driver handed its block back by storing it in pvRbrush; the engine
  // keeps it from now on.
  if (brush->pvRbrush == nullptr && !b->realized.empty()) brush->pvRbrush = b->realized.data();
  return brush->pvRbrush;
}

ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* brush) {
  return brush != nullptr ? brush->iSolidColor : 0xFFFFFFFFu;
}

// ---- translation objects ----

ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG color) {
  const std::span<const ULONG> table = XlateTable(xlate);
  // Colours past the end of the table pass through unchanged, so an empty table is the identity;
  // with 16 entries, 20 stays 20.
  return color < table.size() ? table[color] : color;
}

// ---- hand-backs ----

BOOL EngStrokePath(SURFOBJ*, PATHOBJ* path, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*,
                   MIX mix) {
  // In the list, 1 marks a stroke, 2 a fill and 3 both.
  return RecordHandBack(1, path, mix, 0);
}

BOOL EngFillPath(SURFOBJ*, PATHOBJ* path, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX mix, FLONG options) {
  return RecordHandBack(2, path, mix, options);
}

BOOL EngStrokeAndFillPath(SURFOBJ*, PATHOBJ* path, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*,
                          BRUSHOBJ*, POINTL*, MIX mix, FLONG options) {
  return RecordHandBack(3, path, mix, options);
}

ULONG WinPlatPathHandBacks(WinPlatPathHandBack* out, ULONG capacity) {
  std::lock_guard<std::mutex> guard(HandBackLock());
  const auto& list = HandBacks();
  if (out != nullptr)
    for (size_t i = 0; i < list.size() && i < capacity; ++i) out[i] = list[i];
  // The full count, even above capacity, so a call with a null buffer tells how much room is
  // needed. Five entries and a capacity of 2 copy two and return 5.
  return static_cast<ULONG>(list.size());
}

void WinPlatClearPathHandBacks(void) {
  std::lock_guard<std::mutex> guard(HandBackLock());
  HandBacks().clear();
}
