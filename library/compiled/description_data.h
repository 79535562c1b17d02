// The process description block: the one compiled printer description that
// this module keeps per process, the two mutexes that guard it, the rule by
// which a settings record is attached to it (reuse or reload), the bit-field
// helpers and the array lookups that the whole library reads it through.
//
// Lock order: DescriptionLoadMutex before DescriptionDataMutex. Both are
// recursive, because a plug-in may call back into the settings exports while
// a load is in progress on the same thread.
#pragma once

#include <cstdint>

#include "interface/driver_devmode.h"
#include "library/compiled/bdd_format.h"
#include "winplat/types.h"

// Module attach: creates both mutexes (they are also created on first use,
// so a caller that never attached still locks). 1, or 0 when one could not
// be had.
int InitDescriptionData();
// Module detach: frees the arrays and the block, drops the cached names and
// closes both mutexes.
void ShutdownDescriptionData();

// The block: the existing one, else a new zero-filled block of a BddHeader's
// size; null when memory is short.
HGLOBAL AllocDescriptionData();
// The block made ready for a load: allocated when needed, every array still
// in it freed, the record zeroed, its sections laid out and cleared; all
// under DescriptionDataMutex. Null when memory is short.
HGLOBAL ResetDescriptionData();
// The block or null.
HGLOBAL ProcessDescriptionBlock();

// Waits on DescriptionDataMutex and maps the block; null (and the mutex
// released) when the handle is empty, can't be mapped or is too small for a
// record. Pair every success with one UnlockDescriptionData.
BddHeader* LockDescriptionData(HGLOBAL block);
// Unmaps the block and releases the mutex; 1.
int UnlockDescriptionData(HGLOBAL block);

// Frees the 53 arrays of the block under the data lock. With `freeBlock` set
// it then frees the block itself and clears the settings record's
// DescriptionHandle (when a record is given).
void ReleaseDescriptionData(DriverDevmode* settings, int freeBlock);

// DescriptionDataMutex and DescriptionLoadMutex, waited on without time-out.
int LockDescriptionMutex();
int UnlockDescriptionMutex();
int LockDescriptionLoadMutex();
int UnlockDescriptionLoadMutex();

// Attaches the settings record to the description of its model: the loaded
// one when the model (or the named printer) matches, else a new load through
// the plug-in bridge. 1 when the record is attached to a loaded description.
int EnsureDescriptionData(DriverDevmode* settings, const WCHAR* printerName);

// What the queries call to make the description current. By default
// EnsureDescriptionData(settings, nullptr); the graphics module installs its
// own loader. Null restores the default.
typedef int (*DescriptionCurrentFn)(DriverDevmode* settings);
void SetDescriptionCurrentFn(DescriptionCurrentFn fn);
int MakeDescriptionCurrent(DriverDevmode* settings);

// The step of EnsureDescriptionData that loads the block (OEMGetConfig with
// the record and 0 by default). Null restores the default. For hosts and
// tests that load a description without a plug-in module.
typedef int (*DescriptionLoaderFn)(DriverDevmode* settings, LONG_PTR value);
void SetDescriptionLoaderFn(DescriptionLoaderFn fn);

// Forgets the cached model text and printer name: the next request loads.
void DropCachedDescriptionNames();

// Descriptor k of the attached description, with the description locked;
// null (nothing held) when there is no record, k is out of range or the
// description can't be locked. ReleaseDescriptionArray releases one hold
// taken by this thread and does nothing when it holds none.
BddArray* GetDescriptionArray(DriverDevmode* settings, int k);
void ReleaseDescriptionArray(DriverDevmode* settings);

// Element n of array k with the array's block mapped, or null. On success
// the description stays locked until UnlockArrayElement(settings, k) on the
// same thread, so no reload can free the array under the reader.
// UnlockArrayElement without a matching success does nothing.
void* LockArrayElement(DriverDevmode* settings, int n, int k);
void UnlockArrayElement(DriverDevmode* settings, int k);

// Bit fields of 32-bit words under masks of contiguous bits.
uint32_t LowestSetBit(uint32_t mask);  // 4 for a zero mask
uint32_t GetBitField(uint32_t word, uint32_t mask);
uint32_t SetBitField(uint32_t word, uint32_t value, uint32_t mask);

// Paper n is the custom page size's own paper or its alias.
bool IsSpecialPaperIndex(const BddHeader* record, int n);

// Fills hook slots; does nothing and answers 1.
int NullHook(void* context);
