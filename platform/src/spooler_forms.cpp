// The spooler's forms: one list for the whole spooler, kept in <state>/forms.
#include "internal/fail.h"
#include "internal/state.h"
#include "internal/text.h"
#include "spooler_store.h"
#include "winplat/host.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"
#include "winplat/spooler_state.h"

namespace winplat {
namespace {

constexpr std::string_view kFormsTag = "FRM1";
// Form names longer than this are refused; the driver's are at most 64.
constexpr size_t kMaxFormName = 255;
// Bounds the count read from the file, so that a damaged one is refused before the loop starts.
constexpr uint32_t kMaxForms = 100000;

struct StoredForm {
  DWORD flags = 0;
  std::u16string name;
  SIZEL size{};
  RECTL area{};
};

std::string FormsPath() { return StateDirectory() + "/forms"; }

// The stored forms: empty when none were ever added, nothing when the file is
// damaged (so a writer does not replace what it could not read).
std::optional<std::vector<StoredForm>> LoadForms() {
  std::vector<StoredForm> forms;
  auto bytes = ReadWholeFile(FormsPath());
  if (!bytes) {
    // A file that exists but cannot be read is not the same as no file. Answering an empty list
    // here would let the next AddForm overwrite the stored forms.
    if (PathExists(FormsPath())) return std::nullopt;
    return forms;
  }
  RecordReader in(*bytes, kFormsTag);
  auto count = in.Number();
  if (!count || *count > kMaxForms) return std::nullopt;
  for (uint32_t i = 0; i < *count; ++i) {
    StoredForm f;
    // The reads must follow the order in which StoreForms writes: flags, width, height, left, top,
    // right, bottom, name. They are separate initializers, so they run from left to right.
    auto flags = in.Number();
    auto cx = in.Number(), cy = in.Number();
    auto l = in.Number(), t = in.Number(), r = in.Number(), b = in.Number();
    auto name = in.Text();
    // One check covers the eight reads above and must come before the first dereference.
    if (!in.Ok()) return std::nullopt;
    f.flags = *flags;
    // Signed coordinates travel as 32-bit unsigned numbers: -5 is stored as 0xFFFFFFFB and turns
    // back into -5 here.
    f.size = {static_cast<LONG>(*cx), static_cast<LONG>(*cy)};
    f.area = {static_cast<LONG>(*l), static_cast<LONG>(*t), static_cast<LONG>(*r),
              static_cast<LONG>(*b)};
    f.name = std::move(*name);
    forms.push_back(std::move(f));
  }
  // Bytes left after the last form mean that the count and the contents disagree, so the whole
  // file counts as damaged.
  if (!in.AtEnd()) return std::nullopt;
  return forms;
}

// Writes the complete list anew, so the caller must pass the forms already stored along with the
// new ones, and hold the exclusive lock from LoadForms to here.
bool StoreForms(const std::vector<StoredForm>& forms) {
  RecordWriter out(kFormsTag);
  out.Number(static_cast<uint32_t>(forms.size()));
  for (const auto& f : forms) {
    out.Number(f.flags)
        .Number(static_cast<uint32_t>(f.size.cx))
        .Number(static_cast<uint32_t>(f.size.cy))
        .Number(static_cast<uint32_t>(f.area.left))
        .Number(static_cast<uint32_t>(f.area.top))
        .Number(static_cast<uint32_t>(f.area.right))
        .Number(static_cast<uint32_t>(f.area.bottom))
        .Text(f.name);
  }
  return WriteFileAtomic(FormsPath(), out.Data());
}

// The checks a form passes before it is stored; FALSE with the last error
// set.
BOOL CheckForm(const FORM_INFO_1W* form, bool allowBuiltin) {
  // Flags above FORM_PRINTER are unknown kinds. FORM_BUILTIN passes only for the callers that
  // allow it, which AddFormW does not.
  if (form == nullptr || form->Flags > FORM_PRINTER ||
      (form->Flags == FORM_BUILTIN && !allowBuiltin))
    return winplat::FailWith(ERROR_INVALID_PARAMETER);
  std::u16string_view name = WideView(form->pName);
  if (name.empty() || name.size() > kMaxFormName) return winplat::FailWith(ERROR_INVALID_FORM_NAME);
  const RECTL& a = form->ImageableArea;
  // The sheet needs a positive width and height, while the printable area may be empty: left equal
  // to right passes, left greater than right does not.
  if (form->Size.cx <= 0 || form->Size.cy <= 0 || a.left > a.right || a.top > a.bottom)
    return winplat::FailWith(ERROR_INVALID_FORM_SIZE);
  return TRUE;
}

// Names differing only in case count as the same form, so "A4" blocks "a4".
bool HasForm(const std::vector<StoredForm>& forms, std::u16string_view name) {
  for (const auto& f : forms) {
    if (EqualNoCase(f.name, name)) return true;
  }
  return false;
}

// Checks and appends one form; answers FALSE with the last error set.
BOOL AddForm(const FORM_INFO_1W* form, bool allowBuiltin) {
  if (!CheckForm(form, allowBuiltin)) return FALSE;
  std::u16string_view name = WideView(form->pName);
  // The lock is held over loading, the duplicate check and storing. If it were released in
  // between, two programs adding forms at once could each write a list without the other's form.
  StateLock lock(StateLock::Mode::Exclusive);
  if (!lock.Held()) return winplat::FailWith(lock.Error());
  auto forms = LoadForms();
  if (!forms) return winplat::FailWith(ERROR_GEN_FAILURE);
  if (HasForm(*forms, name)) return winplat::FailWith(ERROR_FILE_EXISTS);
  forms->push_back({form->Flags, std::u16string(name), form->Size, form->ImageableArea});
  if (!StoreForms(*forms)) return winplat::FailWith(StoreError());
  return TRUE;
}

}  // namespace
}  // namespace winplat

using namespace winplat;

WINAPI_DECL BOOL EnumFormsW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size,
                            LPDWORD needed, LPDWORD returned) {
  if (returned != nullptr) *returned = 0;
  if (FindHandle(printer) == nullptr) return winplat::FailWith(ERROR_INVALID_HANDLE);
  if (level != 1) return winplat::FailWith(ERROR_INVALID_LEVEL);
  std::optional<std::vector<StoredForm>> forms;
  {
    // The lock covers just the loading; packing works on the copy in memory.
    StateLock lock(StateLock::Mode::Shared);
    forms = LoadForms();
  }
  if (!forms) return winplat::FailWith(ERROR_GEN_FAILURE);
  // Runs twice: with a null base it only measures, then with the caller's buffer it writes. The
  // fixed records lie at the front and the names behind them, so with 3 forms the names start at 3
  // * sizeof(FORM_INFO_1W).
  auto pack = [&](uint8_t* base) -> size_t {
    Packer p(base, forms->size() * sizeof(FORM_INFO_1W));
    for (size_t i = 0; i < forms->size(); ++i) {
      const StoredForm& f = (*forms)[i];
      FORM_INFO_1W info{f.flags, p.Put(f.name), f.size, f.area};
      // Copied bytewise because the caller's byte buffer need not be aligned for the structure.
      if (base != nullptr) std::memcpy(base + i * sizeof info, &info, sizeof info);
    }
    return p.Size();
  };
  // An empty list needs no bytes, so it skips both passes and succeeds with a count of 0.
  size_t required = forms->empty() ? 0 : pack(nullptr);
  if (!CheckBuffer(required, buffer, size, needed)) return FALSE;
  if (required > 0) pack(buffer);
  if (returned != nullptr) *returned = static_cast<DWORD>(forms->size());
  return TRUE;
}

WINAPI_DECL BOOL AddFormW(HANDLE printer, DWORD level, LPBYTE form) {
  auto handle = FindHandle(printer);
  if (handle == nullptr) return winplat::FailWith(ERROR_INVALID_HANDLE);
  if (level != 1) return winplat::FailWith(ERROR_INVALID_LEVEL);
  if (!HasAdminAccess(*handle)) return winplat::FailWith(ERROR_ACCESS_DENIED);
  if (form == nullptr) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  FORM_INFO_1W info;
  // The caller passes a plain byte pointer, so the structure is copied out instead of being read
  // in place.
  std::memcpy(&info, form, sizeof info);
  return AddForm(&info, false);
}

// Needs no printer handle and, unlike AddFormW, accepts FORM_BUILTIN.
WINAPI_DECL BOOL WinPlatAddForm(const FORM_INFO_1W* form) { return AddForm(form, true); }

WINAPI_DECL BOOL WinPlatAddBuiltInForms(const FORM_INFO_1W* forms, DWORD count) {
  if (forms == nullptr && count > 0) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  // The whole batch is checked before the lock is taken, so one bad entry refuses the call with
  // nothing stored.
  for (DWORD i = 0; i < count; ++i) {
    if (forms[i].Flags != FORM_BUILTIN) return winplat::FailWith(ERROR_INVALID_PARAMETER);
    if (!CheckForm(&forms[i], true)) return FALSE;
  }
  // Decided and written under one lock, in one write: parallel installs
  // never see each other's half, and a kill leaves all of them or none.
  StateLock lock(StateLock::Mode::Exclusive);
  if (!lock.Held()) return winplat::FailWith(lock.Error());
  auto stored = LoadForms();
  if (!stored) return winplat::FailWith(ERROR_FILE_CORRUPT);
  const size_t before = stored->size();
  for (DWORD i = 0; i < count; ++i) {
    const std::u16string_view name = WideView(forms[i].pName);
    // Looks in the growing list, so a name that is already stored or occurs twice in the batch is
    // skipped without an error: "A4" and "a4" together add one form.
    if (!HasForm(*stored, name))
      stored->push_back(
          {forms[i].Flags, std::u16string(name), forms[i].Size, forms[i].ImageableArea});
  }
  // Nothing new was added, so the file is left alone and repeating an install costs no write.
  if (stored->size() == before) return TRUE;
  if (!StoreForms(*stored)) return winplat::FailWith(StoreError());
  return TRUE;
}
