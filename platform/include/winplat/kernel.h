// Kernel services of the stand-in: last error, global memory, locks, version,
// files and mapping, INI files, directories, code pages, modules and version
// resources. Each behaves as the driver modules rely on, including failures.
#pragma once

#include "winplat/types.h"

// ---- last error (per thread) ----
WINAPI_DECL DWORD GetLastError(void);
WINAPI_DECL void SetLastError(DWORD code);

// ---- global memory blocks ----
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_MODIFY 0x0080u
#define GMEM_LOCKCOUNT 0x00FFu
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
WINAPI_DECL HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
WINAPI_DECL HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
WINAPI_DECL LPVOID GlobalLock(HGLOBAL mem);  // a fixed block is its own address
// FALSE with last error 0 when the count reaches 0; a fixed block answers TRUE.
WINAPI_DECL BOOL GlobalUnlock(HGLOBAL mem);
WINAPI_DECL HGLOBAL GlobalFree(HGLOBAL mem);  // null on success, the handle on failure
WINAPI_DECL SIZE_T GlobalSize(HGLOBAL mem);
WINAPI_DECL HGLOBAL GlobalHandle(LPCVOID locked);  // handle of a locked block's address
WINAPI_DECL UINT GlobalFlags(HGLOBAL mem);        // low byte: lock count

// ---- synchronisation ----
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_ABANDONED 0x80u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
WINAPI_DECL HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attrs, BOOL initialOwner, LPCWSTR name);
WINAPI_DECL HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
WINAPI_DECL BOOL ReleaseMutex(HANDLE mutex);
WINAPI_DECL DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
WINAPI_DECL BOOL CloseHandle(HANDLE object);  // files, mappings, mutexes
WINAPI_DECL void InitializeCriticalSection(LPCRITICAL_SECTION cs);
WINAPI_DECL void EnterCriticalSection(LPCRITICAL_SECTION cs);
WINAPI_DECL BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
WINAPI_DECL void LeaveCriticalSection(LPCRITICAL_SECTION cs);
WINAPI_DECL void DeleteCriticalSection(LPCRITICAL_SECTION cs);
WINAPI_DECL void Sleep(DWORD milliseconds);
WINAPI_DECL DWORD GetTickCount(void);
WINAPI_DECL DWORD GetCurrentThreadId(void);
WINAPI_DECL DWORD GetCurrentProcessId(void);

// ---- version ----
WINAPI_DECL BOOL GetVersionExA(OSVERSIONINFOA* info);  // dwOSVersionInfoSize must be 148

// ---- files ----
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_ARCHIVE 0x20u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_ATTRIBUTE_TEMPORARY 0x100u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define PAGE_READONLY 0x02u
#define FILE_MAP_WRITE 0x2u
#define FILE_MAP_READ 0x4u

// Paths accept "\" and "/" as separators; a component that is not found as
// written is looked up again without regard to letter case.
WINAPI_DECL HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attrs,
                               DWORD disposition, DWORD flags, HANDLE templateFile);
WINAPI_DECL HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attrs,
                               DWORD disposition, DWORD flags, HANDLE templateFile);
WINAPI_DECL BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
WINAPI_DECL BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                           void* overlapped);
WINAPI_DECL DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
WINAPI_DECL BOOL SetEndOfFile(HANDLE file);
WINAPI_DECL DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
WINAPI_DECL BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write);
WINAPI_DECL BOOL FlushFileBuffers(HANDLE file);
WINAPI_DECL BOOL DeleteFileW(LPCWSTR name);
WINAPI_DECL BOOL DeleteFileA(LPCSTR name);
WINAPI_DECL BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
WINAPI_DECL BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
WINAPI_DECL BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES attrs);
WINAPI_DECL DWORD GetFileAttributesW(LPCWSTR name);
// Only read-only mappings (PAGE_READONLY, FILE_MAP_READ) are served; views
// start at a multiple of 64 KiB.
WINAPI_DECL HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attrs, DWORD protect,
                                      DWORD sizeHigh, DWORD sizeLow, LPCWSTR name);
WINAPI_DECL LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                                 SIZE_T bytes);
WINAPI_DECL BOOL UnmapViewOfFile(LPCVOID view);

// ---- INI files (relative names are taken from the Windows directory) ----
WINAPI_DECL UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue,
                                       LPCWSTR file);
WINAPI_DECL DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText,
                                           LPWSTR buffer, DWORD size, LPCWSTR file);
WINAPI_DECL BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR text,
                                            LPCWSTR file);

// ---- directories and drives ----
#define DRIVE_UNKNOWN 0u
#define DRIVE_NO_ROOT_DIR 1u
#define DRIVE_REMOVABLE 2u
#define DRIVE_FIXED 3u
#define DRIVE_REMOTE 4u
#define DRIVE_CDROM 5u
#define DRIVE_RAMDISK 6u
WINAPI_DECL UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
WINAPI_DECL UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
WINAPI_DECL DWORD GetTempPathW(DWORD size, LPWSTR buffer);  // ends with a separator
WINAPI_DECL UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR name);
WINAPI_DECL UINT GetDriveTypeA(LPCSTR root);
WINAPI_DECL BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                   LPDWORD freeClusters, LPDWORD totalClusters);

// ---- code pages and strings (the ANSI page is Windows-1252) ----
#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_THREAD_ACP 3u
#define MB_ERR_INVALID_CHARS 0x8u
#define WC_ERR_INVALID_CHARS 0x80u
#define CP_UTF8 65001u
WINAPI_DECL int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes,
                                    LPWSTR out, int outChars);
WINAPI_DECL int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int chars, LPSTR out,
                                    int outBytes, LPCSTR defaultChar, BOOL* usedDefault);
WINAPI_DECL int lstrlenW(LPCWSTR text);
WINAPI_DECL int lstrcmpiW(LPCWSTR a, LPCWSTR b);
WINAPI_DECL int lstrcmpW(LPCWSTR a, LPCWSTR b);
WINAPI_DECL int lstrcmpiA(LPCSTR a, LPCSTR b);

// ---- modules and version resources ----
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x8u
// A bare file name first answers an already loaded module of that name.
WINAPI_DECL HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
WINAPI_DECL HMODULE LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags);
WINAPI_DECL HMODULE LoadLibraryW(LPCWSTR name);
WINAPI_DECL HMODULE LoadLibraryA(LPCSTR name);
WINAPI_DECL HMODULE GetModuleHandleW(LPCWSTR name);
WINAPI_DECL void* GetProcAddress(HMODULE module, LPCSTR name);
WINAPI_DECL BOOL FreeLibrary(HMODULE module);
WINAPI_DECL DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
WINAPI_DECL DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle);
WINAPI_DECL BOOL GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD size, LPVOID data);
WINAPI_DECL BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* out, UINT* length);
WINAPI_DECL DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle);
WINAPI_DECL BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data);
WINAPI_DECL BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* out, UINT* length);

// ---- thread message queue (the host has no windows; the queue stays empty) ----
struct MSG {
  HWND hwnd;
  UINT message;
  ULONG_PTR wParam;
  LONG_PTR lParam;
  DWORD time;
  POINTL pt;
};
#define PM_REMOVE 0x1u
WINAPI_DECL BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
WINAPI_DECL LONG_PTR DispatchMessageA(const MSG* msg);
