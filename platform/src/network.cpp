// WNetGetConnectionW over the test mappings: the stand-in has no network.
#include "winplat/network.h"

#include <cstring>
#include <string>

#include "internal/controls.h"
#include "internal/text.h"

WINAPI_DECL DWORD WNetGetConnectionW(LPCWSTR localName, LPWSTR remoteName, LPDWORD length) {
  if (localName == nullptr || localName[0] == 0) return ERROR_BAD_DEVICE;
  if (length == nullptr) return ERROR_INVALID_PARAMETER;
  std::u16string remote;
  if (!winplat::MappedNetworkDevice(winplat::WideView(localName), &remote))
    return ERROR_NOT_CONNECTED;
  // Counted in WCHARs with the terminating null, so a 12-character name needs 13.
  const DWORD needed = static_cast<DWORD>(remote.size() + 1);
  // The size test comes before the null-buffer test, so a caller can pass length 0 with no buffer
  // to learn the size needed. On success the length is left as it was.
  if (*length < needed) {
    *length = needed;
    return ERROR_MORE_DATA;
  }
  if (remoteName == nullptr) return ERROR_INVALID_ADDRESS;
  std::memcpy(remoteName, remote.c_str(), needed * sizeof(WCHAR));
  return ERROR_SUCCESS;
}
