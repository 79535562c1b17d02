// Watermark definitions from the plug-in and from the watermark INI files.
#include "jobproc/watermark/watermark_definition.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "library/plugin/oem_bridge.h"
#include "library/system/memblock.h"
#include "library/system/sysutil.h"

namespace {

// Limits of what is read from an INI file.
constexpr WCHAR kSection[] = u"Watermarks";
constexpr WCHAR kCommonIniName[] = u"KVWMARK.INI";
// The key list's buffer grows by this step until the whole list fits or it reaches 256 steps,
// 512000 characters.
constexpr size_t kKeyListStep = 2000;  // characters
constexpr size_t kKeyListLimit = 256 * kKeyListStep;
constexpr size_t kPathChars = 4 * MAX_PATH;
constexpr size_t kPrinterNameChars = 1024;
// Ten numbers come first, then the face and the text. Fields past the twelfth are dropped, so a
// comma inside the text ends it there.
constexpr int kFieldCount = 12;
constexpr int kNumberFields = 10;

// Takes 64 bits so that a value outside the LONG range is limited before it is narrowed, not
// wrapped.
LONG Clamp(int64_t value, LONG low, LONG high) {
  return static_cast<LONG>(std::clamp<int64_t>(value, low, high));
}

// A decimal integer as the INI files write them: leading blanks, a sign,
// then digits; anything else ends it, and no digits read 0. Held in 32 bits.
LONG ParseNumber(const WCHAR* text, size_t length) {
  size_t at = 0;
  while (at < length && (text[at] == u' ' || text[at] == u'\t')) ++at;
  bool negative = false;
  if (at < length && (text[at] == u'-' || text[at] == u'+')) negative = text[at++] == u'-';
  // The running value stops at 2^32, which is beyond both 32-bit limits: however many digits
  // follow, the product cannot overflow, and the final clamp still gives the nearest limit.
  // "-99999999999" reads as INT32_MIN.
  int64_t value = 0;
  for (; at < length && text[at] >= u'0' && text[at] <= u'9'; ++at)
    value = std::min<int64_t>(value * 10 + (text[at] - u'0'), int64_t{1} << 32);
  return Clamp(negative ? -value : value, INT32_MIN, INT32_MAX);
}

// A stretch of the caller's value, without a terminator of its own; it is good only as long as
// that buffer is.
struct Field {
  const WCHAR* Start;
  size_t Length;
};

// The value's fields: separated by commas, where a run of commas is one
// separator, so that no field is empty. At most `capacity` are taken.
int SplitFields(const WCHAR* value, size_t length, Field* fields, int capacity) {
  // ",,a,,b," gives two fields, "a" and "b". A number left blank therefore does not read as 0: the
  // fields after it move up one place and the entry ends up one field short.
  int count = 0;
  size_t at = 0;
  while (at < length && count < capacity) {
    while (at < length && value[at] == u',') ++at;
    // Trailing commas end here; without this test they would add an empty field.
    if (at == length) break;
    const size_t start = at;
    while (at < length && value[at] != u',') ++at;
    fields[count++] = {value + start, at - start};
  }
  return count;
}

// Answers `limit` when no terminator comes earlier, and does not read the character at `limit`
// itself.
size_t TextLength(const WCHAR* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// One HLS component at hue `h` degrees.
double HlsComponent(double m1, double m2, double h) {
  // fmod keeps the sign, so a hue below zero needs the extra turn: blue at hue 0 asks for -120,
  // which becomes 240.
  h = std::fmod(h, 360.0);
  if (h < 0) h += 360.0;
  // Around the circle the component climbs from m1 to m2 over 0..60, stays at m2 until 180, falls
  // back by 240 and rests at m1 for the remainder. At 30 degrees it is halfway between the two.
  if (h < 60) return m1 + (m2 - m1) * h / 60;
  if (h < 180) return m2;
  if (h < 240) return m1 + (m2 - m1) * (240 - h) / 60;
  return m1;
}

LONG ToByte(double component) {
  // The fraction is cut, not rounded: 0.5 gives 127.
  const double scaled = std::clamp(component, 0.0, 1.0) * 255;
  return static_cast<LONG>(scaled);
}

// The INI file of the settings' printer, else the common one, when it can be
// read; 0 when neither can.
int FindWatermarkIni(const DriverDevmode* settings, WCHAR* path, size_t capacity) {
  WCHAR printer[kPrinterNameChars];
  if (GetSettingsPrinterName(settings, printer, std::size(printer)) != 0) {
    LockedBlock name(GetPrinterIniName(printer));
    // A name that leads to no readable file leaves its path in the buffer; the common name below
    // then overwrites it.
    if (name && WindowsDirPath(name.as<WCHAR>(), path, capacity) && FileExists(path)) return 1;
  }
  return WindowsDirPath(kCommonIniName, path, capacity) && FileExists(path) ? 1 : 0;
}

}  // namespace

WCHAR* GetPrinterIniName(const WCHAR* printerName) {
  return GetPrinterIniPath(printerName);
}

int WindowsDirPath(const WCHAR* name, WCHAR* buffer, size_t capacity) {
  if (name == nullptr || buffer == nullptr || capacity == 0) return 0;
  // Emptied first, so that the failures below leave an empty string and not an old path.
  buffer[0] = 0;
  WCHAR directory[kPathChars];
  // A buffer that is too small makes the call answer the size it needs, so a length at or above
  // the capacity means no directory was written.
  const UINT dirLength = GetWindowsDirectoryW(directory, static_cast<UINT>(std::size(directory)));
  if (dirLength == 0 || dirLength >= std::size(directory)) return 0;
  const size_t nameLength = TextLength(name, capacity);
  const bool rooted = name[0] == u'\\' || name[0] == u'/';
  const size_t total = static_cast<size_t>(dirLength) + (rooted ? 0 : 1) + nameLength;
  // A nonzero character here means the name alone fills the capacity. The total leaves out the
  // terminator, hence >=: "C:\Windows" and "KVWMARK.INI" make 22 characters and need a capacity of
  // 23.
  if (name[nameLength] != 0 || total >= capacity) return 0;
  WCHAR* out = buffer;
  std::memcpy(out, directory, dirLength * sizeof(WCHAR));
  out += dirLength;
  if (!rooted) *out++ = u'\\';
  std::memcpy(out, name, nameLength * sizeof(WCHAR));
  buffer[total] = 0;
  return 1;
}

int FileExists(const WCHAR* path) {
  if (path == nullptr || path[0] == 0) return 0;
  // Reading is all a definition needs: a file the user may not write is
  // still the one to read.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return 0;
  CloseHandle(file);
  return 1;
}

void HlsToRgb(double hue, double saturation, double lightness, LONG* red, LONG* green, LONG* blue) {
  const double s = std::clamp(saturation, 0.0, 1.0);
  // The cap keeps an unsaturated colour from reaching white: full lightness without saturation
  // gives 221 for all three components.
  const double l = std::clamp(lightness, 0.0, 0.87);
  double r = l, g = l, b = l;
  if (s != 0) {
    // m2 is the strongest component and m1 the weakest, with the lightness midway between them;
    // red and blue read the same curve a third of a turn to either side of green.
    const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    const double m1 = 2 * l - m2;
    r = HlsComponent(m1, m2, hue + 120);
    g = HlsComponent(m1, m2, hue);
    b = HlsComponent(m1, m2, hue - 120);
  }
  if (red != nullptr) *red = ToByte(r);
  if (green != nullptr) *green = ToByte(g);
  if (blue != nullptr) *blue = ToByte(b);
}

int ParseWatermarkEntry(const WCHAR* value, size_t length, WatermarkDefinition* definition) {
  if (value == nullptr || definition == nullptr) return 0;
  Field fields[kFieldCount];
  if (SplitFields(value, length, fields, kFieldCount) < kFieldCount) return 0;
  const Field& face = fields[10];
  const Field& text = fields[11];
  // Checked before the copies below: a face of 32 or a text of 50 characters fills its array up to
  // the last element, which stays as the terminator.
  if (face.Length > kWatermarkFaceChars || text.Length > kWatermarkTextChars) return 0;

  LONG n[kNumberFields];
  for (int i = 0; i < kNumberFields; ++i) n[i] = ParseNumber(fields[i].Start, fields[i].Length);
  // Built apart and copied out only when complete, so a refused entry leaves the caller's
  // definition as it was. The zero fill also ends the two strings, whose fields carry no
  // terminator.
  WatermarkDefinition parsed{};
  parsed.X = n[0];
  parsed.Y = n[1];
  parsed.ThirdValue = n[2];
  parsed.Hue = n[3];
  // Held to what the plug-in's values are held to.
  parsed.Saturation = Clamp(n[4], kWatermarkMinFraction, kWatermarkMaxFraction);
  parsed.Lightness = Clamp(n[5], kWatermarkMinFraction, kWatermarkMaxFraction);
  parsed.Angle = Clamp(n[6], kWatermarkMinAngle, kWatermarkMaxAngle);
  parsed.Weight = n[7];
  parsed.Italic = n[8] != 0 ? 255 : 0;
  parsed.Size = Clamp(n[9], kWatermarkMinSize, kWatermarkMaxSize);
  std::memcpy(parsed.Face, face.Start, face.Length * sizeof(WCHAR));
  std::memcpy(parsed.Text, text.Start, text.Length * sizeof(WCHAR));
  *definition = parsed;
  return 1;
}

LONG ReadWatermarkEntries(const WCHAR* keys, size_t chars, const WCHAR* file, WatermarkList* list) {
  if (keys == nullptr || file == nullptr || list == nullptr || list->Records == nullptr) return 0;
  // One character more than a value may have shows a value that was cut.
  WCHAR value[kWatermarkValueChars + 2];
  LONG appended = 0;
  for (size_t at = 0; at < chars && keys[at] != 0;) {
    const WCHAR* key = keys + at;
    const size_t keyLength = TextLength(key, chars - at);
    at += keyLength + 1;
    if (at > chars) break;  // a name cut at the end of the list
    const DWORD read = GetPrivateProfileStringW(kSection, key, u"", value,
                                                static_cast<DWORD>(std::size(value)), file);
    // The buffer takes 801 characters and a terminator: a value of 800 is kept, while any longer
    // one reads as 801 and is passed over.
    if (read > kWatermarkValueChars) continue;
    WatermarkDefinition parsed;
    if (!ParseWatermarkEntry(value, read, &parsed)) continue;
    // Only entries that parse take a place, so a malformed one moves the numbers of all later
    // definitions down by one.
    list->Records[list->Count++] = parsed;
    ++appended;
  }
  return appended;
}

WatermarkList* LoadWatermarkList(const DriverDevmode* settings) {
  if (settings == nullptr) return nullptr;
  LockedBlock listBlock(sizeof(WatermarkList));
  if (!listBlock) return nullptr;
  auto* list = listBlock.as<WatermarkList>();
  WCHAR file[kPathChars];
  if (!FindWatermarkIni(settings, file, std::size(file))) return nullptr;

  LockedBlock keys;
  size_t capacity = 0;
  DWORD read = 0;
  // A list of names that does not fit is cut and reported as the capacity less 2: with 2000
  // characters, an answer of 1998 means another round. Each round reads the list again from its
  // start into a new block.
  do {
    capacity += kKeyListStep;
    keys = LockedBlock(capacity * sizeof(WCHAR));
    if (!keys) return nullptr;
    read = GetPrivateProfileStringW(kSection, nullptr, u"", keys.as<WCHAR>(),
                                    static_cast<DWORD>(capacity), file);
  } while (read + 2 >= capacity && capacity < kKeyListLimit);
  const size_t chars = std::min<size_t>(read, capacity);

  // Every key names at most one definition.
  size_t keyCount = 0;
  for (size_t i = 0; i < chars; ++i)
    if (keys.as<WCHAR>()[i] == 0) ++keyCount;
  // A last name whose terminator is not in the count is counted too, so the block cannot come out
  // a record short.
  if (chars > 0 && keys.as<WCHAR>()[chars - 1] != 0) ++keyCount;
  if (keyCount > 0) {
    // Sized by keys, not by definitions: entries that do not parse leave the end of the block
    // unused.
    list->Records =
        static_cast<WatermarkDefinition*>(AllocLockedBlock(keyCount * sizeof(WatermarkDefinition)));
    if (list->Records == nullptr) return nullptr;
    ReadWatermarkEntries(keys.as<WCHAR>(), chars, file, list);
  }
  return static_cast<WatermarkList*>(listBlock.release());
}

void FreeWatermarkList(WatermarkList* list) {
  if (list == nullptr) return;
  // The records go first, as the pointer to them lies in the list's own block.
  FreeLockedBlock(list->Records);
  FreeLockedBlock(list);
}

int LoadWatermarkDefinition(const DriverDevmode* settings, WatermarkDefinition* definition) {
  if (settings == nullptr || definition == nullptr || settings->WatermarkIndex == 0) return 0;
  WatermarkList* list = LoadWatermarkList(settings);
  if (list == nullptr) return 0;
  int found = 0;
  if (settings->WatermarkIndex <= list->Count) {
    *definition = list->Records[settings->WatermarkIndex - 1];
    // The INI file gives no red, green or blue; they are worked out here, for the chosen
    // definition only. Hue 0, saturation 50 and lightness 0 become the fractions 1.0 and 0.5, and
    // so 255, 0, 0.
    HlsToRgb(definition->Hue, (definition->Saturation + 50) / 100.0,
             (definition->Lightness + 50) / 100.0, &definition->Red, &definition->Green,
             &definition->Blue);
    found = 1;
  }
  FreeWatermarkList(list);
  return found;
}

int GetWatermarkParams(DriverDevmode* settings, WatermarkDefinition* definition, LONG* style) {
  if (settings == nullptr || definition == nullptr || style == nullptr ||
      settings->WatermarkIndex == 0)
    return 0;
  *definition = WatermarkDefinition{};
  *style = 0;
  int flags = 0, weight = 0, size = 0, angle = 0, red = 0, green = 0, blue = 0, x = 0, y = 0;
  int plugStyle = 0;
  if (OEMGetWmarkParams(settings, settings->WatermarkIndex, definition->Text, definition->Face,
                        &flags, &weight, &size, &angle, &red, &green, &blue, &x, &y,
                        &plugStyle) != 0) {
    // Ends both strings at their arrays' last element, whether or not the plug-in terminated them.
    definition->Text[kWatermarkTextChars] = 0;
    definition->Face[kWatermarkFaceChars] = 0;
    definition->Italic = (flags & 1) != 0 ? 255 : 0;
    // A weight of -1 leaves the choice to flag 2: flags of 3 give an italic at 700, flags of 1 an
    // italic at 400. Any other weight is taken unchanged.
    definition->Weight = weight == -1 ? ((flags & 2) != 0 ? 700 : 400) : weight;
    // Limited, not wrapped: 3600 becomes 3599 and -900 becomes 0.
    definition->Angle = Clamp(angle, kWatermarkMinAngle, kWatermarkMaxAngle);
    definition->Size = Clamp(size, kWatermarkMinSize, kWatermarkMaxSize);
    definition->Red = Clamp(red, 0, 255);
    definition->Green = Clamp(green, 0, 255);
    definition->Blue = Clamp(blue, 0, 255);
    definition->X = x;
    definition->Y = y;
    *style = plugStyle;
    return 1;
  }
  // Whatever a refusing plug-in left in the buffers is not a definition.
  *definition = WatermarkDefinition{};
  // This writes the definition only when it finds one, so after a failure the caller holds a
  // zeroed definition and style.
  return LoadWatermarkDefinition(settings, definition);
}
