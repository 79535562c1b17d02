// Fix-ups that complete a compiled description after it is loaded: widening
// of its 8-bit texts to UTF-16 (kind 2) and the paper ids from the spooler's
// forms (kind 1); the copy of one array with its fix-up run, through which
// the compiler reads names as UTF-16 before the record itself is fixed up;
// and the rebuild of a record from a stored image (fixed part, section
// chain, stored descriptors).
#pragma once

#include <span>
#include <string>

#include <cstddef>
#include <cstdint>

#include "library/compiled/bdd_format.h"
#include "winplat/spooler.h"
#include "winplat/types.h"

// ---- running the fix-ups ----

// One fix-up kind. The graphics module runs its own paper-id step (it never
// adds forms), so the kinds are dispatched through a table.
typedef void (*BddFixupFn)(BddArray* array, BddHeader* record, HANDLE printer);
struct BddFixupTable {
  BddFixupFn paperIds;    // kind 1
  BddFixupFn widenTexts;  // kind 2
};
// The library's table: FixupPaperIds and WidenArrayStringsFixup.
extern const BddFixupTable LibraryBddFixups;

// Maps the 53 arrays and runs the pending fix-up of each in index order (so
// the paper texts of array 0 are UTF-16 before the ids of array 4 are
// assigned), then unmaps them. When one array can't be mapped nothing runs,
// the marks stay for the next try and 0 is answered; else 1. Expects a
// record whose arrays are allocated and not mapped.
int RunBddFixups(BddHeader* record, HANDLE printer);
int RunBddFixupsWith(BddHeader* record, HANDLE printer, const BddFixupTable* table);

// Runs the descriptor's pending fix-up (library table) and clears the mark;
// a kind without a routine runs nothing and is cleared too.
void RunBddFixup(BddArray* array, BddHeader* record, HANDLE printer);
void RunBddFixupWith(BddArray* array, BddHeader* record, HANDLE printer,
                     const BddFixupTable* table);

// Converts every element in place from the ANSI code page to UTF-16 and
// terminates it. A text that would not fit its element (only a damaged stored
// image holds one) is cut to fit. 0 when a scratch block could not be had.
int WidenArrayStrings(BddArray* array);
// WidenArrayStrings in the shape of a table entry.
void WidenArrayStringsFixup(BddArray* array, BddHeader* record, HANDLE printer);

// ---- paper ids from the spooler's forms ----

// Papers that match no form are numbered from here on; 256 is the custom
// page size's paper and 257 its alias.
inline constexpr uint16_t BddNoFormPaperId = 256;
inline constexpr uint16_t BddAliasPaperId = 257;
inline constexpr uint16_t BddFirstAddedPaperId = 258;

// The printer's forms at level 1 in a new locked block (FreeLockedBlock),
// their number in *count; null (and *count 0) when they can't be listed or
// there are none.
FORM_INFO_1W* EnumPrinterForms(HANDLE printer, DWORD* count);

// The position + 1 of the spooler form that a paper of `width` x `height`
// (1/720 inch) named `text` matches, or 256. Built-in forms first: one of
// the same size (within 10/720 inch) and exactly the same name answers at
// once; with `exact` nothing else does. Without it the first built-in form
// of the size answers, else the printer forms are searched the same way.
// User forms never match. Forms at position 255 or later are never
// answered: their number would collide with the special ids.
int MatchSpoolerForm(const WCHAR* text, const FORM_INFO_1W* forms, int count, int32_t width,
                     int32_t height, int exact);

// Assigns the paper ids of array 4 (`array`) from the printer's forms: an
// exact pass, a size pass, with `addForms` a printer form added for each
// paper that is still unmatched, and the numbering of what is left (custom
// 256, alias 257, the others 258, 259, ...). Without a form list the ids
// stay as they are.
void AssignPaperIds(BddArray* array, BddHeader* record, HANDLE printer, bool addForms);
// The library's kind-1 fix-up: AssignPaperIds with the add pass.
void FixupPaperIds(BddArray* array, BddHeader* record, HANDLE printer);

// ---- the array copy ----

// A copy of the array in one locked block: the 37-byte descriptor (handle 0,
// pointer at the copied data) followed by the data, with the copy's pending
// fix-up run. The array keeps its own mark. Null when memory is short or the
// array's data is not mapped.
BddArray* CloneBddArray(const BddArray* array, BddHeader* record, HANDLE printer);
void FreeBddArrayClone(BddArray* clone);

// ---- rebuilding a record from a stored image ----

// Copies the fixed part (bytes 0-153) of `image`, merges its sections and
// copies the 53 stored 20-byte descriptors (handles and pointers cleared).
// Answers the offset in the image where the array data begin (1422 for
// this format), or 0, with the record untouched, when the image is too
// short for its fixed part and descriptors or names a descriptor offset
// inside the fixed part. The record's own descriptor offset stays 362.
size_t UnpackBddHeader(BddHeader* record, const uint8_t* image, size_t length);

// Copies the sections of a stored image into the record (the descriptors'
// section excepted, UnpackBddHeader copies those in their stored form).
// Walks the image's chain from offset 154 and stops silently at the first
// header that does not check out; what was merged before stays. Never reads
// beyond `length` bytes nor writes outside the record's own sections.
void MergeBddSections(const uint8_t* image, size_t length, BddHeader* record);

// The UTF-16 text of one text element, bounded by the element (its data need
// not be aligned for WCHAR). While the array's widening is still pending the
// element holds an 8-bit ANSI text, which is widened here.
std::u16string ReadWideElementText(std::span<const uint8_t> element, bool widenPending);
