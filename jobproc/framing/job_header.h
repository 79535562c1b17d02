// The PJL job header and the PCL XL stream header that open a job, and the
// footers that close it.
#pragma once

#include <string>

#include "jobproc/job/job_context.h"

// The most bytes of a name (printer, document) a PJL line carries.
inline constexpr size_t kPjlNameLimit = 99;

// The personality name of a language word (bit 0x4000 ignored).
const char* PersonalityName(WORD languageWord);
// The PCL XL stream header of a protocol class (16 bytes, no terminator).
const char* StreamHeader(DWORD protocolClass);
// The comment that completes the stream header line.
extern const char kStreamHeaderComment[];
inline constexpr size_t kStreamHeaderCommentLength = 58;

// The copies a job asks for: dmCopies held to 1..kMaxJobCopies, so that a
// record from outside can't ask for none or wrap into thousands.
inline constexpr WORD kMaxJobCopies = 9999;
WORD JobCopies(const DriverDevmode* settings);

// A name made safe for a PJL line: control characters, DEL and double
// quotes dropped, at most kPjlNameLimit bytes.
std::string PjlSafeName(const char* text);

struct AppInfo;
// The most characters of an application name the application line carries,
// with its terminator.
inline constexpr DWORD kAppNameChars = 40;
// The application line of an identity, which it frees; empty without one.
std::string ApplicationLine(AppInfo* info);

// Whether a colour job's colour settings print it in gray.
bool IsGrayJob(DriverDevmode* settings);

// The universal exit, "@PJL", the comment lines, orientation, render mode,
// resolution and a collated job's copies, then the plug-in's PJL header; answers the plug-in's
// result (0 without a settings copy).
int WriteJobHeaderPJL(JobContext* context);
// ENTER LANGUAGE, the stream header, BeginSession and OpenDataSource, the
// page copies (one for a collated job, whose copies the PJL header asks
// for) and the plug-in's PDL header.
void WriteJobHeaderPDL(JobContext* context);
// CloseDataSource, EndSession and the universal exit; the insert list is
// done with.
void WriteJobFooterPDL(JobContext* context);
// The plug-in's PJL footer, and a universal exit after it when it answered
// nonzero.
void WriteJobFooterPJL(JobContext* context);
