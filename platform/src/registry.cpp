// The fonts key of the registry, kept as a record file in the spooler state
// and derived from the machine's TrueType files, so it can always be built
// again: a missing or damaged file is written afresh.
#include "winplat/registry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/fail.h"
#include "internal/font_files.h"
#include "internal/state.h"
#include "internal/text.h"
#include "spooler_store.h"

namespace winplat {
namespace {

// Answers the read-only registry calls for a single key under HKEY_LOCAL_MACHINE. Opening it loads
// the values from the record file, building that file first if it cannot be read, and gives the
// caller a snapshot entered in g_keys. Query and enumeration work on the snapshot alone, with
// neither the file nor the state lock, until RegCloseKey frees it. WinPlatRegisterMachineFonts
// rewrites the file, which keys already open do not notice.
constexpr std::string_view kFontsTag = "FNTK";
// Must be spelled the way Folded leaves a path, since RegOpenKeyExW compares it with folded text.
constexpr std::u16string_view kFontsKey = u"software\\microsoft\\windows nt\\currentversion\\fonts";
constexpr std::u16string_view kTrueTypeSuffix = u" (TrueType)";
// More values than any machine's fonts folder gives is a damaged file.
constexpr uint32_t kMaxValues = 65536;

struct RegValue {
  std::u16string name;
  std::u16string data;  // without its terminator
};

struct OpenKey {
  std::vector<RegValue> values;  // as the key was when it was opened
};

// Guards the set, not the keys in it: a key's values do not change once it has been entered.
std::mutex g_keysLock;
std::set<OpenKey*> g_keys;

std::string FontsKeyPath() {
  return StateDirectory() + "/registry/fonts";
}

// All or nothing: a bad count, a missing text or bytes left over after the last value give no list
// at all, which makes LoadFontsKey build the file again. The caller holds the state lock.
std::optional<std::vector<RegValue>> ReadFontsKey() {
  std::optional<Bytes> bytes = ReadWholeFile(FontsKeyPath());
  if (!bytes) return std::nullopt;
  RecordReader in(*bytes, kFontsTag);
  std::optional<uint32_t> count = in.Number();
  if (!count || *count > kMaxValues) return std::nullopt;
  std::vector<RegValue> values;
  for (uint32_t i = 0; i < *count; ++i) {
    std::optional<std::u16string> name = in.Text(), data = in.Text();
    if (!name || !data) return std::nullopt;
    values.push_back({std::move(*name), std::move(*data)});
  }
  if (!in.AtEnd()) return std::nullopt;
  return values;
}

// Caller holds the state lock exclusive.
bool WriteFontsKey() {
  // The layout must match ReadFontsKey: the count, then a name and a path for each font. A full
  // name of "Arial" is stored as "Arial (TrueType)".
  const std::vector<FontFileEntry> files = MachineFontFiles();
  RecordWriter out(kFontsTag);
  out.Number(static_cast<uint32_t>(files.size()));
  for (const FontFileEntry& f : files)
    out.Text(f.fullName + std::u16string(kTrueTypeSuffix)).Text(FromUtf8(f.path));
  return MakeDirectories(StateDirectory() + "/registry") &&
         WriteFileAtomic(FontsKeyPath(), out.Data());
}

// Tries under the shared lock first, so readers do not hold each other up. That lock is dropped
// before the exclusive one is asked for, as holding both could block on itself; the gap between
// them is why the file is read a second time.
std::optional<std::vector<RegValue>> LoadFontsKey() {
  {
    StateLock lock(StateLock::Mode::Shared);
    if (!lock.Held()) return std::nullopt;
    if (auto values = ReadFontsKey()) return values;
  }
  StateLock lock(StateLock::Mode::Exclusive);
  if (!lock.Held()) return std::nullopt;
  if (auto values = ReadFontsKey()) return values;  // another writer was first
  if (!WriteFontsKey()) return std::nullopt;
  return ReadFontsKey();
}

// Only compares addresses, so a stale or foreign handle is never dereferenced. The key must not be
// closed while the caller is still using the result.
OpenKey* FindKey(HKEY key) {
  std::lock_guard<std::mutex> guard(g_keysLock);
  auto* k = static_cast<OpenKey*>(key);
  return g_keys.count(k) != 0 ? k : nullptr;
}

// Makes both kinds of slash and both cases compare equal; it is applied to both sides when value
// names are matched.
std::u16string Folded(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) out += c == u'/' ? u'\\' : FoldCase(c);
  return out;
}

// The type and data of a value into the caller's buffers, as both calls
// answer them.
LONG PutData(const RegValue& value, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
  if (type != nullptr) *type = REG_SZ;
  // In bytes and with the terminator: "a.ttf" needs (5 + 1) * 2 = 12. With room for 10, the caller
  // gets ERROR_MORE_DATA, 12 in *dataBytes and no data. The sum is done in 64 bits so that the
  // range check below can work.
  const uint64_t needed = (uint64_t{value.data.size()} + 1) * sizeof(WCHAR);
  if (dataBytes == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  if (needed > 0xFFFFFFFFu) return ERROR_INVALID_PARAMETER;
  // Read before the needed size overwrites it. A null `data` then makes the call a plain size
  // query.
  const DWORD room = *dataBytes;
  *dataBytes = static_cast<DWORD>(needed);
  if (data == nullptr) return ERROR_SUCCESS;
  if (room < needed) return ERROR_MORE_DATA;
  std::memcpy(data, value.data.data(), value.data.size() * sizeof(WCHAR));
  const WCHAR zero = 0;
  // Copied as bytes, because the caller's buffer need not be aligned for a WCHAR.
  std::memcpy(data + value.data.size() * sizeof(WCHAR), &zero, sizeof zero);
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace winplat

using namespace winplat;

WINAPI_DECL LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access,
                               HKEY* result) {
  (void)options;
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (key != HKEY_LOCAL_MACHINE) return ERROR_INVALID_HANDLE;
  // Any right beyond KEY_READ is refused, so a caller that wants to write learns it at open.
  if ((access & ~KEY_READ) != 0) return ERROR_ACCESS_DENIED;
  if (Folded(WideView(subKey)) != kFontsKey) return ERROR_FILE_NOT_FOUND;
  std::optional<std::vector<RegValue>> values = LoadFontsKey();
  if (!values) return ERROR_FILE_NOT_FOUND;
  auto opened = std::make_unique<OpenKey>();
  opened->values = std::move(*values);
  std::lock_guard<std::mutex> guard(g_keysLock);
  // Entered before release(), so that if the insert throws, the unique_ptr still frees the key.
  g_keys.insert(opened.get());
  *result = opened.release();
  return ERROR_SUCCESS;
}

WINAPI_DECL LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type,
                                  LPBYTE data, LPDWORD dataBytes) {
  (void)reserved;
  OpenKey* k = FindKey(key);
  if (k == nullptr) return ERROR_INVALID_HANDLE;
  const std::u16string wanted = Folded(WideView(name));
  // The first match wins, in the order of the file.
  for (const RegValue& v : k->values)
    if (Folded(v.name) == wanted) return PutData(v, type, data, dataBytes);
  return ERROR_FILE_NOT_FOUND;
}

// Callers count index up from 0 until ERROR_NO_MORE_ITEMS. The name is written before the data, so
// it may be filled in even when the data answers ERROR_MORE_DATA.
WINAPI_DECL LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars,
                               LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
  (void)reserved;
  OpenKey* k = FindKey(key);
  if (k == nullptr) return ERROR_INVALID_HANDLE;
  if (name == nullptr || nameChars == nullptr) return ERROR_INVALID_PARAMETER;
  if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
  const RegValue& v = k->values[index];
  // The size counts the terminator on the way in but not on the way out: "Arial (TrueType)" needs
  // 17 and answers 16. When it is too small, it is left as it was.
  if (*nameChars <= v.name.size()) return ERROR_MORE_DATA;
  std::memcpy(name, v.name.data(), v.name.size() * sizeof(WCHAR));
  name[v.name.size()] = 0;
  *nameChars = static_cast<DWORD>(v.name.size());
  return PutData(v, type, data, dataBytes);
}

WINAPI_DECL LONG RegCloseKey(HKEY key) {
  // Declared outside the block so that the values are freed after the lock is released. Erasing
  // decides who owns the key, so a second close gets ERROR_INVALID_HANDLE.
  std::unique_ptr<OpenKey> k;
  {
    std::lock_guard<std::mutex> guard(g_keysLock);
    auto* p = static_cast<OpenKey*>(key);
    if (g_keys.erase(p) == 0) return ERROR_INVALID_HANDLE;
    k.reset(p);
  }
  return ERROR_SUCCESS;
}

// Writes the file even when a good one exists, so that fonts added or removed since then are
// picked up.
WINAPI_DECL BOOL WinPlatRegisterMachineFonts(void) {
  StateLock lock(StateLock::Mode::Exclusive);
  if (!lock.Held()) return FailWith(lock.Error());
  if (!WriteFontsKey()) return FailWith(StoreError());
  return TRUE;
}
