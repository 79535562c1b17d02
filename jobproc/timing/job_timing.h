// The elapsed time of a job, from its start to its close, for the debug flag
// "JOBTIME": bit 0 shows it in a message box, bit 1 appends it to
// JOBTIME.LOG in the Windows directory.
#pragma once

#include <string>

#include "jobproc/job/job_context.h"

inline constexpr DWORD kJobTimeMessageBox = 0x1;
inline constexpr DWORD kJobTimeLog = 0x2;

// Starts timing when the debug flag asks for it (once per job).
void StartJobTimer(JobTimer* timer);
// Shows and/or logs the time since the start, then stops the timer.
// `documentName` is a handle to the job's UTF-16 name, or null.
void ReportJobTime(JobTimer* timer, HGLOBAL documentName);

// "<seconds>.<milliseconds>", milliseconds in three digits.
std::string FormatElapsed(DWORD elapsed);
// The log line of a job: the elapsed time, " : ", the name in the ANSI code
// page (or "(Unknown JobName)"), CR LF.
std::string JobTimeLogLine(DWORD elapsed, HGLOBAL documentName);
