// Local RPC: string bindings of the "ncalrpc" protocol sequence, binding
// handles, framed calls with a time bound, and the server side that a local
// service program runs. An endpoint is a Unix-domain socket in the state's
// per-user runtime folder (<state>/rpc-<uid>, mode 0700); both ends check
// that the peer runs as the same user.
//
// A call carries a procedure number and a request payload and answers a
// status and a reply payload. On the wire every frame is little-endian:
//   request: u32 magic 0x31435052, u16 procedure, u16 0, u32 length, payload
//   reply:   u32 magic 0x31435052, u32 status, u32 length, payload
// Payloads are at most WINPLAT_RPC_MAX_PAYLOAD bytes.
#pragma once

#include "winplat/types.h"

typedef void* RPC_BINDING_HANDLE;
typedef LONG RPC_STATUS;

#define RPC_S_OK 0
#define RPC_S_OUT_OF_MEMORY 14
#define RPC_S_INVALID_ARG 87
#define RPC_S_ACCESS_DENIED 5
#define RPC_S_INVALID_STRING_BINDING 1700
#define RPC_S_INVALID_BINDING 1702
#define RPC_S_PROTSEQ_NOT_SUPPORTED 1703
#define RPC_S_INVALID_ENDPOINT_FORMAT 1706
#define RPC_S_NOT_LISTENING 1715
#define RPC_S_SERVER_UNAVAILABLE 1722
#define RPC_S_CALL_FAILED 1726
#define RPC_S_PROCNUM_OUT_OF_RANGE 1745
#define RPC_S_DUPLICATE_ENDPOINT 1740
#define RPC_X_BAD_STUB_DATA 1783
#define RPC_S_CALL_CANCELLED 1818

#define WINPLAT_RPC_MAGIC 0x31435052u
#define WINPLAT_RPC_MAX_PAYLOAD (1u << 20)
#define WINPLAT_RPC_MAX_ENDPOINT 64

// "<protseq>:<address>[<endpoint>]" (with "uuid@" in front and ",options"
// inside the brackets when given) in a new string; free with RpcStringFreeW.
WINAPI_DECL RPC_STATUS RpcStringBindingComposeW(LPCWSTR objectUuid, LPCWSTR protseq, LPCWSTR networkAddress,
                                                LPCWSTR endpoint, LPCWSTR options, LPWSTR* stringBinding);
// A binding for a string binding of "ncalrpc" with a plain endpoint name
// (letters, digits, '_' and '-', at most WINPLAT_RPC_MAX_ENDPOINT).
WINAPI_DECL RPC_STATUS RpcBindingFromStringBindingW(LPCWSTR stringBinding, RPC_BINDING_HANDLE* binding);
WINAPI_DECL RPC_STATUS RpcBindingCopy(RPC_BINDING_HANDLE source, RPC_BINDING_HANDLE* copy);
WINAPI_DECL RPC_STATUS RpcStringFreeW(LPWSTR* string);
// Frees the binding and sets *binding to null.
WINAPI_DECL RPC_STATUS RpcBindingFree(RPC_BINDING_HANDLE* binding);
// RPC_S_OK when a server of the same user accepts connections at the
// binding's endpoint, else RPC_S_NOT_LISTENING. Never waits longer than
// WINPLAT_RPC_PROBE_MS.
#define WINPLAT_RPC_PROBE_MS 200u
WINAPI_DECL RPC_STATUS RpcMgmtIsServerListening(RPC_BINDING_HANDLE binding);

// The run time's heap for stub buffers.
WINAPI_DECL void* RpcUserAlloc(SIZE_T bytes);
WINAPI_DECL void RpcUserFree(void* block);

// One call: sends `procedure` with the request and waits at most
// `timeoutMs` in all for the reply. On RPC_S_OK *reply (RpcUserAlloc, null
// when empty) and *replyLength hold the reply payload and *callStatus the
// server's status word. RPC_S_SERVER_UNAVAILABLE when nobody listens or the
// peer is another user, RPC_S_CALL_CANCELLED when the time runs out,
// RPC_S_CALL_FAILED when the server drops the call or answers a malformed
// frame.
WINAPI_DECL RPC_STATUS WinPlatRpcCall(RPC_BINDING_HANDLE binding, WORD procedure, const BYTE* request,
                                      DWORD requestLength, DWORD timeoutMs, DWORD* callStatus, BYTE** reply,
                                      DWORD* replyLength);

// The server side. A dispatch function answers one request: it sets
// *status, and *reply (RpcUserAlloc) with *replyLength, or leaves them null
// and 0.
typedef void (*WINPLAT_RPC_DISPATCH)(void* context, WORD procedure, const BYTE* request, DWORD requestLength,
                                     DWORD* status, BYTE** reply, DWORD* replyLength);
typedef struct WinPlatRpcServer* WINPLAT_RPC_SERVER;
// Listens at `endpoint` of this user's runtime folder. A stale socket file
// is replaced; a live one fails with RPC_S_DUPLICATE_ENDPOINT.
WINAPI_DECL RPC_STATUS WinPlatRpcServerListen(LPCWSTR endpoint, WINPLAT_RPC_SERVER* server);
// Waits at most `timeoutMs` for one connection and serves it (a connection
// that closes without a request, as a listening probe does, is no error).
// RPC_S_OK when one was served, RPC_S_CALL_CANCELLED when none came,
// RPC_S_NOT_LISTENING when the endpoint's socket file was removed (the
// server is to end).
WINAPI_DECL RPC_STATUS WinPlatRpcServerServeOne(WINPLAT_RPC_SERVER server, WINPLAT_RPC_DISPATCH dispatch,
                                                void* context, DWORD timeoutMs);
// TRUE while the endpoint's socket file is still the one this server made.
WINAPI_DECL BOOL WinPlatRpcServerStillOwned(WINPLAT_RPC_SERVER server);
WINAPI_DECL void WinPlatRpcServerClose(WINPLAT_RPC_SERVER server);

// The host path of this user's runtime folder, created 0700 when missing, in
// `buffer` (UTF-8); FALSE when it is not a private folder of this user or
// does not fit.
WINAPI_DECL BOOL WinPlatRuntimeDirectory(char* buffer, DWORD capacity);
