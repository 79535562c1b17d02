// The operators that frame a job and its pages, written by the job's own
// PCL XL writer into the job's output.
#pragma once

#include "jobproc/job/job_context.h"

namespace xljob {

// Attribute ids of the framing operators.
inline constexpr BYTE DataOrg = 0x82, Measure = 0x86, SourceType = 0x88, UnitsPerMeasure = 0x89,
                      ErrorReport = 0x8F, CommentData = 0x81, Orientation = 0x28, PageOrigin = 0x2A,
                      PageCopies = 0x31, SimplexPageMode = 0x34, DuplexPageMode = 0x35,
                      MediaDestination = 0x24, MediaSize = 0x25, MediaSource = 0x26,
                      CustomMediaSize = 0x2F, CustomMediaSizeUnits = 0x30;

}  // namespace xljob

// The universal exit language sequence.
inline constexpr char kUniversalExit[] = "\x1B%-12345X";
inline constexpr size_t kUniversalExitLength = 9;

void XLBeginSession(JobContext* context, WORD unitsX, WORD unitsY, BYTE measure, BYTE errorReport);
void XLEndSession(JobContext* context);
void XLOpenDataSource(JobContext* context, BYTE sourceType, BYTE dataOrg);
void XLCloseDataSource(JobContext* context);
void XLEndPage(JobContext* context, WORD copies);
// The text as a ubyte_array; at most the writer's array limit of it.
void XLComment(JobContext* context, const BYTE* text, size_t length);
// ubyte_xy when both values are 0..255, else sint16_xy.
void XLSetPageOrigin(JobContext* context, LONG x, LONG y);
void XLPushGS(JobContext* context);
void XLPopGS(JobContext* context);

// The media attributes of a sheet setup: its size (the description's
// custom paper in tenths of a millimetre, else the paper's value text), its
// source when it differs from the last one sent, and its destination. The
// job's attribute cache then holds the setup's values.
void XLPageMedia(JobContext* context, PageSetupRecord* setup);
void XLBeginPageDuplex(JobContext* context, PageSetupRecord* setup, BYTE orientation,
                       BYTE duplexMode);
void XLBeginPageSimplex(JobContext* context, PageSetupRecord* setup, BYTE orientation);
// BeginPage for a setup, duplex or simplex as the setup asks.
void EmitBeginPage(JobContext* context, PageSetupRecord* setup);

void EmitComment(JobContext* context, const BYTE* text, size_t length);
void EmitEndPage(JobContext* context, WORD copies);
// CloseDataSource, EndSession, then the universal exit.
void EndJobStream(JobContext* context);

// Marks the BeginPage attribute cache of a sheet setup unknown, so that the
// next BeginPage writes every media attribute.
void ResetPageAttrCache(PageSetupRecord* setup);

// The PCL XL orientation (0 portrait, 1 landscape, 2 and 3 reversed) of a
// sheet orientation (1 portrait, 2 landscape) and its half turn.
BYTE GetXLOrientation(const JobContext* context, LONG orientation, LONG rotate180);
// 0 no duplex, 1 long edge, 2 short edge, from a dmDuplex value.
BYTE GetDuplexPageMode(LONG duplex);
// The DuplexPageMode binding of a duplex mode on a page of orientation o:
// 1 vertical, 0 horizontal.
BYTE DuplexBinding(BYTE mode, BYTE orientation);
