// The spooler's forms of a state as a printer of that state lists them,
// read in the test's own process.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "winplat/host.h"
#include "winplat/spooler.h"

namespace e2e {

struct ListedForm {
  std::u16string name;
  DWORD flags;
  LONG width, height;
  RECTL area;
};

// The forms of the state folder `state`, listed through `printer` of it;
// none when the printer does not open.
inline std::vector<ListedForm> FormsOf(const std::string& state, const std::u16string& printer) {
  std::vector<ListedForm> out;
  WinPlatSetStateDirectory(state.c_str());
  HANDLE handle = nullptr;
  if (OpenPrinterW(printer.c_str(), &handle, nullptr)) {
    DWORD needed = 0, returned = 0;
    EnumFormsW(handle, 1, nullptr, 0, &needed, &returned);
    std::vector<uint8_t> buffer(needed);
    if (needed > 0 && EnumFormsW(handle, 1, buffer.data(), needed, &needed, &returned)) {
      for (DWORD i = 0; i < returned; ++i) {
        FORM_INFO_1W f;
        std::memcpy(&f, buffer.data() + i * sizeof f, sizeof f);
        out.push_back({f.pName, f.Flags, f.Size.cx, f.Size.cy, f.ImageableArea});
      }
    }
    ClosePrinter(handle);
  }
  WinPlatSetStateDirectory(nullptr);
  return out;
}

}  // namespace e2e
