// The texts of the settings exports: the buffer protocol's copy rules, the
// text settings by id, and the port's network path.
//
// A copy rule takes the text (nullopt: missing), the buffer (null: size query)
// and its capacity in characters, and answers the length the protocol
// stores. No rule writes beyond the capacity, and every text it writes is
// terminated inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "interface/driver_devmode.h"
#include "winplat/types.h"

// Wide copy: 0 for a negative capacity or a missing or empty text. The size
// query answers length + 1; a buffer receives at most capacity - 1
// characters and a terminator, and the answer is the characters written
// with it. A text that does not fit is cut.
int WideCopy(std::optional<std::u16string_view> text, WCHAR* buffer, int capacity);
// ANSI conversion of an 8-bit text (Windows-1252): as the wide copy, but an
// empty text answers 1 (an empty, terminated text).
int AnsiCopy(std::optional<std::string_view> text, WCHAR* buffer, int capacity);
// Whole copy: answers length + 1; the text and its terminator are written
// only when the capacity holds them all, else the buffer is left as it was.
int WholeCopy(std::u16string_view text, WCHAR* buffer, int capacity);

// Whether the caller's buffer may be written for `chars` characters (the
// platform's probe; nothing is written). Every export that writes into a
// caller's buffer asks first, so an unwritable one is refused, not faulted on.
bool IsWritableTextBuffer(WCHAR* buffer, int64_t chars);

// The fixed room of a path, and what the path texts answer to a size query.
inline constexpr int kPathRoom = MAX_PATH;

// The port name of the printer (GetPrinterW level 5) into `buffer`,
// terminated: 1, or 0 when the printer's information can't be had or the
// name does not fit in `capacity` characters.
int GetPrinterPortName(HANDLE printer, WCHAR* buffer, size_t capacity);

// The network path of the record's port: a port name beginning with two
// backslashes is one already; otherwise the remote name of the local device
// the port names. Answers the path's length + 1; 0 when the port can't be
// read or the device has no connection (or, with a buffer, its remote name
// does not fit, or the buffer can't be written for its capacity). With a buffer the path is written, terminated, only when it
// fits in `capacity` (held to 65535); a size query (no buffer) only reports.
int GetPortNetworkPath(DriverDevmode* record, WCHAR* buffer, int capacity);

// Text settings by id (0-8, 79, 177, 178).
inline constexpr DWORD kTextNone = 0;
inline constexpr DWORD kTextPrinterName = 1;
inline constexpr DWORD kTextPdlModule = 2;
inline constexpr DWORD kTextProduct = 3;
inline constexpr DWORD kTextModelName = 4;
inline constexpr DWORD kTextDocumentName = 5;
inline constexpr DWORD kTextPortName = 6;
inline constexpr DWORD kTextPortNetworkPath = 7;
inline constexpr DWORD kTextDriverVersion = 8;
inline constexpr DWORD kTextFileVersion = 79;
inline constexpr DWORD kTextDescriptionFileName = 177;
inline constexpr DWORD kTextDescriptionPath = 178;

// The answer of one text setting: the length the protocol stores, and
// whether the protocol may answer 1 (the path texts decide that themselves).
struct TextAnswer {
  bool known;   // false: the id is not a text setting
  int length;   // stored at the length address
  bool fits;    // the text was produced within the capacity
};
// Produces text `id` into `buffer` (null: size query) of `capacity`
// characters.
TextAnswer ProduceText(DriverDevmode* record, DWORD id, WCHAR* buffer, int capacity);
