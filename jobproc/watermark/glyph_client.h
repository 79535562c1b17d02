// The job's glyph source: the client of the glyph server program, which
// renders the watermark's glyphs as 1-bit bitmaps. The first glyph call of a
// job binds the five glyph procedures and opens a context, starting the
// server when nobody listens; a server that fails, hangs or answers a bad
// reply loses the job's context at that call, and every later call of the
// job answers -1 at once, so the job prints without its watermark.
#pragma once

#include "jobproc/watermark/glyph_interface.h"
#include "winplat/rpc.h"
#include "winplat/types.h"

// A context opened at the server: its own copy of the binding and the
// server's token.
struct GlyphContextHandle {
  RPC_BINDING_HANDLE Binding;
  GlyphContextToken Token;
};

struct GlyphSource;
typedef LONG_PTR (*GlyphCreateFontProc)(GlyphSource*, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, ULONG_PTR,
                                        const WCHAR*);
typedef LONG_PTR (*GlyphTextMetricsProc)(GlyphSource*, GlyphTextMetrics*);
typedef LONG (*GlyphOutlineProc)(GlyphSource*, ULONG_PTR, ULONG_PTR, GlyphMetricsRecord*, DWORD*, BYTE**,
                                 const GlyphMatrix*);
typedef LONG (*GlyphOutlineSizeProc)(GlyphSource*, ULONG_PTR, ULONG_PTR, GlyphMetricsRecord*, const GlyphMatrix*);
typedef void (*GlyphCloseProc)(GlyphSource*);

// The glyph source of one job, inside its watermark context; zero is
// unbound.
struct GlyphSource {
  int Bound;
  GlyphContextHandle* Context;
  GlyphCreateFontProc CreateFont;
  GlyphTextMetricsProc TextMetrics;
  GlyphOutlineProc Outline;
  GlyphOutlineSizeProc OutlineSize;
  GlyphCloseProc Close;
  int InProcess;  // always 0: the glyph server is the only source
};

// The bound on each call to the server, and on waiting for the process-wide
// lock around opening and closing contexts.
inline constexpr DWORD kGlyphCallTimeoutMs = 2000;
inline constexpr DWORD kGlyphLockTimeoutMs = 10000;
// How long a server that was just started may take to listen.
inline constexpr DWORD kGlyphStartWaitMs = 2000;

// Result of procedure 1, or -1.
LONG_PTR GlyphCreateFont(GlyphSource* source, LONG_PTR height, LONG_PTR width, LONG_PTR escapement,
                         LONG_PTR weight, ULONG_PTR italic, const WCHAR* face);
// Result of procedure 2, or -1.
LONG_PTR GlyphGetTextMetrics(GlyphSource* source, GlyphTextMetrics* metrics);
// Byte count of the glyph, or -1. *size is the buffer size asked for on the
// way in and the bytes in *buffer on the way out; *buffer (RpcUserFree) is
// set only with a bitmap whose rows all fit.
LONG GlyphGetGlyphOutline(GlyphSource* source, ULONG_PTR code, ULONG_PTR format, GlyphMetricsRecord* metrics,
                          DWORD* size, BYTE** buffer, const GlyphMatrix* matrix);
// Byte count the glyph needs, or -1.
LONG GlyphGetGlyphOutlineSize(GlyphSource* source, ULONG_PTR code, ULONG_PTR format, GlyphMetricsRecord* metrics,
                              const GlyphMatrix* matrix);
// Closes the job's context; nothing is sent when it has none.
void GlyphClose(GlyphSource* source);

// Binds the job's procedures and opens its context once per job.
void GlyphSourceBind(GlyphSource* source);
// A context at the server (started when nobody listens), or null.
GlyphContextHandle* GlyphServerOpen();
// 1 when the process-wide binding exists afterwards.
int ComposeGlyphServerBinding();
// 1 when the server listens after starting it.
int StartGlyphServer();
// 1 when the server at `binding` listens within `totalMs`, polled ten times.
int WaitServerListening(RPC_BINDING_HANDLE binding, DWORD totalMs);
void TimerSleep(DWORD milliseconds);

// The program that serves glyphs for the module at `modulePath` (beside it:
// "KVWMRK__.DLL" for a module whose name begins with "MELSKO" in any case,
// else the module's name with ".MRX") in `out`; 0 when it does not fit in
// `capacity` characters with its terminator.
int GlyphServerProgramPath(const WCHAR* modulePath, WCHAR* out, size_t capacity);
