// The reasons behind the spooler's and the file calls' error codes, worded
// as the system words them, so that a message says why and not only a number.
#include <string>

#include "host/drvhost/drvhost.h"
#include "winplat/types.h"

namespace drvhost {
namespace {

struct Reason {
  unsigned long code;
  const char* text;
};

constexpr Reason kReasons[] = {
    {ERROR_FILE_NOT_FOUND, "no such file"},
    {ERROR_PATH_NOT_FOUND, "no such file or directory"},
    {ERROR_ACCESS_DENIED, "permission denied"},
    {ERROR_NOT_ENOUGH_MEMORY, "out of memory"},
    {ERROR_WRITE_PROTECT, "read-only file system"},
    {ERROR_WRITE_FAULT, "write error"},
    {ERROR_READ_FAULT, "read error"},
    {ERROR_GEN_FAILURE, "input/output error"},
    {ERROR_DISK_FULL, "no space left on device"},
    {ERROR_FILENAME_EXCED_RANGE, "file name too long"},
    {ERROR_FILE_CORRUPT, "the stored record is damaged"},
    {ERROR_INVALID_PRINTER_NAME, "no such printer"},
    {ERROR_PRINTER_ALREADY_EXISTS, "the printer exists"},
};

}  // namespace

std::string ErrorReason(unsigned long code) {
  for (const Reason& r : kReasons) {
    if (r.code == code) return std::string(r.text) + " (error " + std::to_string(code) + ")";
  }
  return "error " + std::to_string(code);
}

}  // namespace drvhost
