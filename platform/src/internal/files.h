// The file object behind a file handle, shared by files.cpp and mapping.cpp,
// and the error codes of failed path operations.
#pragma once

#include <string>

#include "internal/kobject.h"

namespace winplat {

struct File : KernelObject {
  File() : KernelObject(ObjectKind::File) {}
  ~File() override;
  int fd = -1;
  std::string path;  // host path
  bool canRead = false;
  bool canWrite = false;
  bool deleteOnClose = false;
};

bool IsDirectoryPath(const std::string& path);
// A descriptor for reading the regular file at `path`, or -1 with errno set:
// opened without waiting, so that a FIFO or a device there is refused
// (EINVAL) instead of blocking the reader.
int OpenRegularFileForRead(const std::string& path);
// ERROR_FILE_NOT_FOUND when the folder of `path` exists, else
// ERROR_PATH_NOT_FOUND.
DWORD MissingPathError(const std::string& path);
// The Windows code of errno `error` from an operation on `path`.
DWORD PathError(int error, const std::string& path);

}  // namespace winplat
