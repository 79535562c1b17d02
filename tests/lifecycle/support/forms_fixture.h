// Shared pieces of the paper-id tests: a fresh spooler state with one
// printer and the forms a test gives it, and a record whose paper arrays
// (texts, geometry, ids) are built by hand over movable blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/compiled/bdd_arrays.h"
#include "library/compiled/bdd_format.h"
#include "support/spooler_fixture.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace formstest {

// Holds the two sides a paper-id test compares: forms given to the spooler, and papers written
// into a compiled record. A list of FormSpec goes through ToForm into the spooler and comes back
// from Forms() as plain values. A list of PaperSpec is turned into described, allocated and mapped
// arrays, but the constructor writes no ids; these come from SetIds() or from code run on the
// record. The two classes share no members, so a test passes the printer handle and the record to
// the code it exercises.
struct FormSpec {
  std::u16string name;
  DWORD flags;
  LONG width, height;  // 1/1000 mm
};

// The spooler's own forms in the order a new drvhost state lists them.
inline const std::vector<FormSpec>& BuiltInForms() {
  // One static list serves each call, so the name pointers ToForm takes from its entries stay
  // valid after the caller's loop ends.
  static const std::vector<FormSpec> forms = {
      {u"Letter", FORM_BUILTIN, 215900, 279400},
      {u"Legal", FORM_BUILTIN, 215900, 355600},
      {u"A4", FORM_BUILTIN, 210000, 297000},
      {u"A3", FORM_BUILTIN, 297000, 420000},
      {u"A5", FORM_BUILTIN, 148000, 210000},
      {u"B5 (JIS)", FORM_BUILTIN, 182000, 257000},
      {u"Executive", FORM_BUILTIN, 184150, 266700},
      {u"Envelope #10", FORM_BUILTIN, 104775, 241300},
      {u"Envelope DL", FORM_BUILTIN, 110000, 220000},
  };
  return forms;
}

// The form borrows its name from `spec`, which must outlive it. The imageable area is set to the
// whole sheet, without margins.
inline FORM_INFO_1W ToForm(const FormSpec& spec) {
  return FORM_INFO_1W{spec.flags,
                      const_cast<LPWSTR>(spec.name.c_str()),
                      {spec.width, spec.height},
                      {0, 0, spec.width, spec.height}};
}

// A printer "P" with administration rights in a state of its own.
class FormsPrinter {
 public:
  // The forms go in before the printer is opened, in the order given. The member `state_` is
  // already constructed when this body runs, and is destroyed only after the destructor body has
  // closed the handle.
  explicit FormsPrinter(const std::vector<FormSpec>& forms = {}) {
    AddTestPrinter(u"P", u"MODEL.PDD", 3, u"FILE:", u"Driver");
    for (const FormSpec& f : forms) AddForm(f);
    OpenTestPrinter(u"P", &printer_);
  }
  ~FormsPrinter() {
    if (printer_ != nullptr) ClosePrinter(printer_);
  }
  FormsPrinter(const FormsPrinter&) = delete;
  FormsPrinter& operator=(const FormsPrinter&) = delete;

  HANDLE handle() const { return printer_; }
  // Takes no handle, so it works before the printer is opened as well as after. The borrowed name
  // only has to last for this call.
  static bool AddForm(const FormSpec& spec) {
    FORM_INFO_1W form = ToForm(spec);
    return WinPlatAddForm(&form) != 0;
  }

  // The spooler's list as plain values.
  struct Listed {
    std::u16string name;
    DWORD flags;
    LONG width, height;
    RECTL area;
  };
  // Asks for the size first, then fetches the list. A failed call returns an empty list too, so an
  // empty result alone does not prove that there are no forms.
  std::vector<Listed> Forms() const {
    std::vector<Listed> out;
    DWORD needed = 0, returned = 0;
    EnumFormsW(printer_, 1, nullptr, 0, &needed, &returned);
    if (needed == 0) return out;
    std::vector<uint8_t> buffer(needed);
    if (!EnumFormsW(printer_, 1, buffer.data(), needed, &needed, &returned)) return out;
    for (DWORD i = 0; i < returned; ++i) {
      FORM_INFO_1W f;
      std::memcpy(&f, buffer.data() + i * sizeof f, sizeof f);
      // The name is copied into a string of its own here, because the text pName points to must
      // not be relied on once `buffer` is gone.
      out.push_back({f.pName, f.Flags, f.Size.cx, f.Size.cy, f.ImageableArea});
    }
    return out;
  }

 private:
  TempSpoolerState state_;
  HANDLE printer_ = nullptr;
};

// Sizes here use another unit than FormSpec: Letter is 8.5 by 11 inches, thus 6120 by 7920 here
// but 215900 by 279400 there.
struct PaperSpec {
  std::u16string text;
  int32_t width, height;  // 1/720 inch
  BddArea printable;
};

// A laid-out record with arrays 0 (display texts), 2 (paper records) and 4
// (paper ids, marked for the paper-id fix-up). The texts are UTF-16, or
// 8-bit with the widening mark when `narrowTexts` is set. The arrays stay
// mapped until Unmap().
class PaperRecordSet {
 public:
  explicit PaperRecordSet(const std::vector<PaperSpec>& papers, bool narrowTexts = false) {
    std::memset(static_cast<void*>(&record_), 0, sizeof record_);
    LayoutBddBlocks(record_);
    ClearBddSections(record_);
    // A zero left by the clearing would name the first paper as the custom page size; -1 matches
    // no position.
    record_.CustomPage.PaperIndex = -1;
    record_.CustomPage.AliasIndex = -1;
    const int32_t count = static_cast<int32_t>(papers.size());
    size_t longest = 0;
    for (const PaperSpec& p : papers) longest = std::max(longest, p.text.size());
    // Each element has room for the longest text and a terminator in UTF-16, even when the texts
    // are narrow, so they can be widened in place. With "Letter" as the longest, that is (6 + 1) *
    // 2 = 14 bytes.
    const int32_t textSize = static_cast<int32_t>((longest + 1) * 2);
    Describe(BddArrayIndex::PaperDisplayNames, count, textSize, count * textSize,
             narrowTexts ? BddFixupWidenTexts : BddFixupNone);
    Describe(BddArrayIndex::PaperRecords, count, BddPaperElementSize, count * BddPaperElementSize,
             BddFixupNone);
    Describe(BddArrayIndex::PaperIds, count, 2, count * 2, BddFixupPaperIds);
    // Allocation sees only the array entries, so they must be described before this call, and the
    // blocks must be mapped before the loop writes through Data.
    AllocBddArrays(record_.Arrays, BddArrayCount);
    LockBddArrays(record_.Arrays, BddArrayCount);
    for (int32_t i = 0; i < count; ++i) {
      const PaperSpec& p = papers[static_cast<size_t>(i)];
      auto* text = static_cast<uint8_t*>(record_.Arrays[BddArrayIndex::PaperDisplayNames].Data) +
                   static_cast<size_t>(i * textSize);
      for (size_t c = 0; c < p.text.size(); ++c) {
        if (narrowTexts) {
          text[c] = static_cast<uint8_t>(p.text[c]);
        } else {
          text[2 * c] = static_cast<uint8_t>(p.text[c] & 0xFF);
          text[2 * c + 1] = static_cast<uint8_t>(p.text[c] >> 8);
        }
      }
      PaperRecord portrait{p.width, p.height, 0, p.printable, {0, 0, p.width, p.height}};
      // The landscape record is a plain copy, with width and height not swapped.
      PaperRecord landscape = portrait;
      auto* records = static_cast<uint8_t*>(record_.Arrays[BddArrayIndex::PaperRecords].Data);
      std::memcpy(records + sizeof(PaperRecord) * static_cast<size_t>(i), &portrait,
                  sizeof portrait);
      // Landscape records follow all the portrait ones: with 3 papers, paper 1 has its records at
      // positions 1 and 4. One paper element therefore has to cover two PaperRecords.
      std::memcpy(records + sizeof(PaperRecord) * static_cast<size_t>(count + i), &landscape,
                  sizeof landscape);
    }
  }
  ~PaperRecordSet() {
    UnlockBddArrays(record_.Arrays, BddArrayCount);
    FreeBddArrays(record_.Arrays, BddArrayCount);
  }
  // The destructor frees the blocks, so a copy would free the same handles twice.
  PaperRecordSet(const PaperRecordSet&) = delete;
  PaperRecordSet& operator=(const PaperRecordSet&) = delete;

  BddHeader* get() { return &record_; }
  BddHeader* operator->() { return &record_; }
  BddArray* ids() { return &record_.Arrays[BddArrayIndex::PaperIds]; }
  void Unmap() { UnlockBddArrays(record_.Arrays, BddArrayCount); }
  void Map() { LockBddArrays(record_.Arrays, BddArrayCount); }

  // The ids, read through a mapping of their own.
  std::vector<uint16_t> Ids() const {
    const BddArray& a = record_.Arrays[BddArrayIndex::PaperIds];
    std::vector<uint16_t> out(static_cast<size_t>(a.Count));
    const auto* data = static_cast<const uint8_t*>(GlobalLock(a.Handle));
    if (data == nullptr) return {};
    std::memcpy(out.data(), data, out.size() * sizeof(uint16_t));
    GlobalUnlock(a.Handle);
    return out;
  }
  // Writes from the first id on and leaves Count alone; `ids` must not hold more entries than
  // there are papers. Like Ids(), it locks the handle itself and so does not depend on Data after
  // Unmap().
  void SetIds(const std::vector<uint16_t>& ids) {
    const BddArray& a = record_.Arrays[BddArrayIndex::PaperIds];
    auto* data = static_cast<uint8_t*>(GlobalLock(a.Handle));
    if (data == nullptr) return;
    std::memcpy(data, ids.data(), ids.size() * sizeof(uint16_t));
    GlobalUnlock(a.Handle);
  }
  // Display text i as UTF-16 bytes of the element.
  std::vector<uint8_t> TextBytes(int i) const {
    const BddArray& a = record_.Arrays[BddArrayIndex::PaperDisplayNames];
    const auto* data = static_cast<const uint8_t*>(GlobalLock(a.Handle));
    if (data == nullptr) return {};
    const size_t size = static_cast<size_t>(a.ElementSize);
    std::vector<uint8_t> out(data + size * static_cast<size_t>(i),
                             data + size * static_cast<size_t>(i + 1));
    GlobalUnlock(a.Handle);
    return out;
  }

 private:
  void Describe(int k, int32_t count, int32_t size, int32_t total, int32_t fixup) {
    BddArray& a = record_.Arrays[k];
    a.Count = count;
    a.ElementSize = size;
    a.TotalBytes = total;
    a.PendingFixup = fixup;
  }

  BddHeader record_;
};

// UTF-16 bytes of `text` in an element of `size` bytes.
inline std::vector<uint8_t> WideElement(const std::u16string& text, size_t size) {
  // Bytes after the text stay zero, to compare equal with a zero-padded element. Text too long for
  // `size` is cut at a whole unit: 6 bytes hold three units and leave no terminator.
  std::vector<uint8_t> out(size, 0);
  for (size_t i = 0; i < text.size() && 2 * i + 1 < size; ++i) {
    out[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return out;
}

}  // namespace formstest
