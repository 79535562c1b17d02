// The two temporary files of a job that is recorded for reordering: the sort
// data file takes the job's output bytes in production order, the sort index
// file one TagRecord per structural boundary, each naming the data file's
// position at that moment. Their names, their life from the first page to
// the end of the document, and the writers of the records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/render/layout/layout_state.h"
#include "winplat/kernel.h"

enum TagType : int32_t {
  TagEndOfSection = 0,
  TagJobHeader = 1,
  TagJobFooter = 2,
  TagSheet = 3,
  TagPageHeader = 4,
  TagPageFooter = 5,
  TagSubpage = 6,
  TagSubpageOrigin = 7,
  TagWatermarkHeader = 8,
  TagWatermarkFooter = 9,
  TagPageSetup = 10,
  TagReserved = 11,
  TagSubpageProperties = 12,
  TagTypeLast = TagSubpageProperties,
};

#pragma pack(push, 1)
// One record of the sort index file, little endian.
struct TagRecord {
  int32_t TagType;
  int32_t Value;      // the watermark id of types 8 and 9 when given, else 0
  uint32_t Position;  // where the bytes of this tag begin in the data file
};
// Written into the data file right after a subpage-origin tag.
struct SubpageOriginRecord {
  int32_t X, Y;                      // the page's origin minus its cell's origin
  int32_t CorrectionX, CorrectionY;  // subtracted from the new cell at playback
  int32_t LayoutOffsetX, LayoutOffsetY;
  int32_t ShiftX, ShiftY;
};
// Written into the data file right after a subpage-properties tag.
struct SubpageProperties {
  int32_t InsertGroup;  // of the pending insert page, 0 without one
  int32_t HasContent;   // 0 for a blank that fills a side
  int32_t DropMark;     // set by the blank-side pass
};
#pragma pack(pop)
static_assert(sizeof(TagRecord) == 12);
static_assert(offsetof(TagRecord, Value) == 4);
static_assert(offsetof(TagRecord, Position) == 8);
static_assert(sizeof(SubpageOriginRecord) == 32);
static_assert(offsetof(SubpageOriginRecord, CorrectionX) == 8);
static_assert(offsetof(SubpageOriginRecord, LayoutOffsetX) == 16);
static_assert(offsetof(SubpageOriginRecord, ShiftX) == 24);
static_assert(sizeof(SubpageProperties) == 12);
static_assert(offsetof(SubpageProperties, HasContent) == 4);
static_assert(offsetof(SubpageProperties, DropMark) == 8);

// SortFlags bits.
constexpr WORD SortRecording = 0x1;   // both files open, tags are written
constexpr WORD SortRedirected = 0x2;  // output goes into the data file
constexpr WORD SortPlayback = 0x4;
constexpr WORD SortFinished = 0x8;
// A tag or data write failed: the recording is incomplete and must not be
// played back as if it were the whole job.
constexpr WORD SortWriteFailed = 0x10;

constexpr DWORD SortPathCapacity = MAX_PATH;

// One per job, zero-filled at creation.
struct SortFileState {
  WORD SortFlags;
  WCHAR DataPath[SortPathCapacity];
  HANDLE DataFile;
  WCHAR IndexPath[SortPathCapacity];
  HANDLE IndexFile;
  WORD SortSequence;
  int32_t SortSheetCount;  // sheet tags written
  int32_t SortSubpageCount;  // subpage tags written
  // Where bytes written between two sides began (the plug-in's page-header
  // hook); the side that opens next takes them into its page header.
  WORD HoldsSideBytes;
  uint32_t SideBytesStart;
};

// The output sink's write of job bytes: 1 when all `count` bytes were taken.
// While the output is redirected the sink writes them with WriteSortData.
using SortOutputFunction = int (*)(void* sink, const BYTE* data, DWORD count);

struct JobContext;

// What the sort files use of the job context: the job's sort state, its
// layout copy and its output sink; the playback also needs the job context
// itself (settings, writer, printer), none where only files are recorded.
struct SortJobContext {
  SortFileState* SortFiles;
  const LayoutState* Layout;
  SortOutputFunction JobWrite;
  void* Sink;
  JobContext* Owner = nullptr;
};

// The playback of a recorded job: 1 when the whole job reached the printer.
using SortPlaybackFunction = int (*)(SortJobContext& job);

// The next sequence number of the process: 0 to 10000, then 0 again.
WORD TakeSortSequence();

// 1 with both files created and open for recording; 0 (nothing left behind)
// when the temporary directory or either file cannot be had.
int OpenSortFiles(SortJobContext* job);
// At the end of the document: plays a recorded job back, then closes and
// removes both files in every case. 0 when the recording was incomplete or
// the playback failed.
int FinishSortFiles(SortJobContext* job, SortPlaybackFunction playback);
// Closes and removes both files (unless KEEPSORT); answers 1.
int AbortSortFiles(SortJobContext* job);
// Closes both handles, removes both files unless the driver INI file's
// DebugFlags KEEPSORT is nonzero, clears both names and the sort flags.
void CloseSortFiles(SortJobContext* job);
// Builds both names and creates both files, kept open by the handles that
// created them; a name that is taken moves on to the next number.
int CreateSortFiles(SortJobContext* job, SortFileState* state);

// 1 only when the read succeeds with the whole count; `count` becomes the
// bytes read.
int ReadTempFile(HANDLE file, void* buffer, DWORD* count);
// 1 when every byte was written; `count` becomes the bytes written.
int WriteTempFile(HANDLE file, const void* buffer, DWORD* count);
// The file's current position, or -1.
int64_t TempFilePosition(HANDLE file);
// Moves to `position` from the start; 1 or 0.
int SeekTempFile(HANDLE file, int64_t position);
// The file's size, or -1.
int64_t TempFileSize(HANDLE file);

int WriteTag(SortJobContext* job, int32_t type);
// Appends {type, value, data position} to the index file when both files
// are open; 0 (and the recording marked incomplete) when it cannot.
int WriteTagValue(SortJobContext* job, int32_t type, int32_t value);
// Bytes written from here on, before the next side opens, belong to that
// side: its sheet and page-header tags take this position, so the playback
// writes them with the side wherever the side lands. A hold already taken
// stays where it began.
void HoldSideBytes(SortJobContext* job);
// Writes job bytes at the data file's current position; 0 (and the recording
// marked incomplete) on a failed or short write.
int WriteSortData(SortFileState* state, const BYTE* data, DWORD count);
// Whether a device record read back from the data file may be assembled:
// its 6-byte head is held, what is held lies inside the record (payload
// `length` plus the head) and the whole record lies inside the `remaining`
// bytes of its range. In 64 bits, so no length can wrap.
bool SortDeviceRecordFits(uint64_t held, uint64_t length, uint64_t remaining);
// The 32-byte origin record of a subpage through the job's output sink; the
// layout's offsets come from the job's layout copy, the shift pair is the
// caller's (what the page's place holds beyond its cell, below).
int WriteSubpageOriginRecord(SortJobContext* job, int32_t x, int32_t y, int32_t correctionX,
                             int32_t correctionY, int32_t shiftX = 0, int32_t shiftY = 0);
