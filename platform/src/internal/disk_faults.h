// The disk as the stand-in's writers meet it: the POSIX calls that change
// the disk, answering as a full or read-only disk would while a test asks
// for one (winplat/testing.h), and the Windows code of a failed store.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "winplat/types.h"

namespace winplat {

// 0, or the errno the disk answers every change with (ENOSPC: full, EROFS:
// read-only), as set by WinPlatTestSetDiskFault.
int DiskFault();

// open(2); with write access or O_CREAT on a read-only disk it fails with
// EROFS. A full disk still creates empty files, as a real one with inodes
// left does.
int DiskOpen(const char* path, int flags, mode_t mode = 0);
// write(2); any byte to a full or read-only disk fails with that errno.
ssize_t DiskWrite(int fd, const void* data, size_t size);
// rename(2) and unlink(2): refused by a read-only disk.
int DiskRename(const char* from, const char* to);
int DiskUnlink(const char* path);
// mkdir(2): refused by a full or read-only disk.
int DiskMkdir(const char* path, mode_t mode);

// The Windows code for errno `error` from a write: ERROR_DISK_FULL,
// ERROR_WRITE_PROTECT, ERROR_ACCESS_DENIED, else ERROR_WRITE_FAULT.
DWORD StoreErrorFromErrno(int error);

}  // namespace winplat
