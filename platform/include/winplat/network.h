// The network provider of the stand-in: the remote name behind a local
// device. This machine has no network drives or redirected ports, so every
// local device answers ERROR_NOT_CONNECTED unless a test has mapped it
// (WinPlatTestMapNetworkDevice, winplat/testing.h).
#pragma once

#include "winplat/types.h"

#define ERROR_BAD_DEVICE 1200u
#define ERROR_NOT_CONNECTED 2250u

// The remote name of `localName` ("LPT1:", "Z:"; letter case and one
// trailing colon do not matter) into `remoteName`, whose room *length gives
// in characters. ERROR_SUCCESS; ERROR_MORE_DATA with the needed room
// (terminator included) in *length and the buffer untouched when it is too
// short; ERROR_NOT_CONNECTED for a device with no connection;
// ERROR_BAD_DEVICE for a missing or empty name; ERROR_INVALID_PARAMETER
// without a length; ERROR_INVALID_ADDRESS for a missing buffer with room.
WINAPI_DECL DWORD WNetGetConnectionW(LPCWSTR localName, LPWSTR remoteName, LPDWORD length);
