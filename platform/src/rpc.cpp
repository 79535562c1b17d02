// Local RPC over Unix-domain sockets in the per-user runtime folder of the
// state: string bindings, binding handles, time-bounded framed calls and the
// serving loop of a local service program.
#include "winplat/outside_programs.h"
#include "winplat/rpc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "internal/state.h"
#include "internal/text.h"

namespace {

// The handle callers hold as RPC_BINDING_HANDLE points to one of these. It keeps the endpoint name
// and drops the object id and options, and no connection stays open between calls: each call
// connects anew through Connect.
struct Binding {
  std::u16string endpoint;
};

// Milliseconds on the monotonic clock, so a change of the wall clock neither shortens nor
// stretches a deadline. 5 s and 250000000 ns give 5250. The value has a meaning only when compared
// with other results of this function.
uint64_t NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Accepts ASCII letters, digits, '_' and '-', from one character up to the limit. With '/' and '.'
// excluded, the name stays a single entry of the runtime folder and cannot be "..", and in UTF-8
// it takes one byte per character.
bool ValidEndpoint(std::u16string_view name) {
  if (name.empty() || name.size() > WINPLAT_RPC_MAX_ENDPOINT) return false;
  for (char16_t c : name) {
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
              c == u'-';
    if (!ok) return false;
  }
  return true;
}

// <state>/rpc-<uid>, made 0700 when missing; refused unless it is a real
// folder of this user that nobody else may enter.
bool RuntimeFolder(std::string* out) {
  std::string dir = winplat::StateDirectory() + "/rpc-" + std::to_string(::geteuid());
  // An existing entry is not yet a failure; what it is gets decided by the checks below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the S_ISDIR test
  // even when it leads to a proper folder.
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return false;
  *out = dir;
  return true;
}

// Builds the socket path that clients and server share, so both sides must come through here to
// meet. The endpoint is checked again before it becomes part of a path. Use the address only after
// true.
bool SocketAddress(std::u16string_view endpoint, sockaddr_un* address) {
  std::string dir;
  if (!ValidEndpoint(endpoint) || !RuntimeFolder(&dir)) return false;
  std::string path = dir + "/" + winplat::ToUtf8(endpoint);
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // sun_path must also hold the terminating zero, so a path of exactly its size is refused rather
  // than cut, since a cut path would name another socket.
  if (path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Asks the kernel who is at the other end of the socket. Both sides use it: Connect on the server
// it reached, WinPlatRpcServerServeOne on the client it accepted. A failed query counts as a
// different user.
bool SameUser(int fd) {
  ucred cred{};
  socklen_t length = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred)) return false;
  return cred.uid == ::geteuid();
}

// Compares before subtracting, because the unsigned difference would wrap once the deadline has
// passed. The result 0 makes poll look once without waiting.
int RemainingMs(uint64_t deadline) {
  uint64_t now = NowMs();
  return now >= deadline ? 0 : static_cast<int>(deadline - now);
}

// Waits for `events` on fd until the deadline; false when the time ran out.
bool WaitFor(int fd, short events, uint64_t deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int left = RemainingMs(deadline);
    int r = ::poll(&p, 1, left);
    // Errors and hang-ups also wake poll with r > 0, so true means "try again", not "ready"; the
    // caller's next send or recv finds out which it was.
    if (r > 0) return true;
    if (r == 0) return false;
    // After a signal the loop works out the remaining time anew, so repeated signals do not extend
    // the wait.
    if (errno != EINTR) return false;
  }
}

// How a transfer ended. Closed comes from ReceiveAll when the peer ends the stream early.
// WinPlatRpcCall reports TimedOut as a cancelled call and the other two failures as a failed one.
enum class Io { Ok, Closed, TimedOut, Failed };

// Sends the whole block or reports why not. The send is tried before the clock is looked at, so
// even past the deadline the bytes the socket takes at once still go out; only a full socket leads
// to TimedOut.
Io SendAll(int fd, const BYTE* data, size_t size, uint64_t deadline) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error; without it SIGPIPE would by default
    // end the process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return Io::TimedOut;
      continue;
    }
    return Io::Failed;
  }
  return Io::Ok;
}

// Fills exactly size bytes, since a stream socket may deliver one message in several pieces. On
// any result but Ok the buffer may be partly filled and must not be used.
Io ReceiveAll(int fd, BYTE* data, size_t size, uint64_t deadline) {
  while (size > 0) {
    ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    // size is above zero here, so a result of 0 can only mean that the peer ended the stream,
    // possibly in the middle of a block.
    if (n == 0) return Io::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd, POLLIN, deadline)) return Io::TimedOut;
      continue;
    }
    return Io::Failed;
  }
  return Io::Ok;
}

// Writes the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
// Get32 is its inverse.
void Put32(BYTE* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
uint32_t Get32(const BYTE* p) {
  // The casts come before the shifts because a BYTE would be promoted to signed int, and shifting
  // a large top byte by 24 would reach the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A connected socket to the binding's endpoint whose peer is this user, or
// -1 (unavailable when nobody listens).
int Connect(const Binding& binding, uint64_t deadline, RPC_STATUS* status) {
  *status = RPC_S_SERVER_UNAVAILABLE;
  if (!WinPlatOutsideProgramsAvailable()) return -1;
  sockaddr_un address{};
  if (!SocketAddress(binding.endpoint, &address)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int r = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  if (r != 0 && (errno == EAGAIN || errno == EINPROGRESS)) {
    // A full backlog: wait for room, within the call's bound.
    if (WaitFor(fd, POLLOUT, deadline)) {
      int error = 0;
      socklen_t length = sizeof(error);
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) r = 0;
    } else {
      *status = RPC_S_CALL_CANCELLED;
    }
  }
  // The user check comes before a single byte is sent, so a request does not reach a server run by
  // someone else. To the caller such a server looks unavailable.
  if (r != 0 || !SameUser(fd)) {
    ::close(fd);
    return -1;
  }
  *status = RPC_S_OK;
  return fd;
}

}  // namespace

// A listening socket and the identity of the file it was bound to. The path alone is not enough:
// the file may be removed and another server may bind the same name, so device and inode are kept
// to tell the two apart.
struct WinPlatRpcServer {
  int fd = -1;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};

WINAPI_DECL BOOL WinPlatRuntimeDirectory(char* buffer, DWORD capacity) {
  std::string dir;
  // capacity counts the terminating zero, so a folder of 20 characters needs 21. The buffer is
  // untouched when the answer is FALSE.
  if (buffer == nullptr || !RuntimeFolder(&dir) || dir.size() >= capacity) return FALSE;
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return TRUE;
}

WINAPI_DECL RPC_STATUS RpcStringBindingComposeW(LPCWSTR objectUuid, LPCWSTR protseq, LPCWSTR networkAddress,
                                                LPCWSTR endpoint, LPCWSTR options, LPWSTR* stringBinding) {
  if (stringBinding == nullptr) return RPC_S_INVALID_ARG;
  *stringBinding = nullptr;
  std::u16string text;
  // The object id and its '@' appear only when an id is given. Protocol "ncalrpc", an empty
  // address, endpoint "spool" and options "x=1" give "ncalrpc:[spool,x=1]".
  if (objectUuid != nullptr && *objectUuid != 0) text += std::u16string(winplat::WideView(objectUuid)) + u"@";
  text += winplat::WideView(protseq);
  text += u":";
  text += winplat::WideView(networkAddress);
  if ((endpoint != nullptr && *endpoint != 0) || (options != nullptr && *options != 0)) {
    text += u"[";
    text += winplat::WideView(endpoint);
    if (options != nullptr && *options != 0) text += std::u16string(u",") + std::u16string(winplat::WideView(options));
    text += u"]";
  }
  // Allocated with malloc because RpcStringFreeW releases it with free; the caller owns the
  // string.
  auto* out = static_cast<WCHAR*>(std::malloc((text.size() + 1) * sizeof(WCHAR)));
  if (out == nullptr) return RPC_S_OUT_OF_MEMORY;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  *stringBinding = out;
  return RPC_S_OK;
}

WINAPI_DECL RPC_STATUS RpcBindingFromStringBindingW(LPCWSTR stringBinding, RPC_BINDING_HANDLE* binding) {
  if (binding == nullptr) return RPC_S_INVALID_ARG;
  *binding = nullptr;
  std::u16string_view text = winplat::WideView(stringBinding);
  // An object id in front is accepted but dropped; it plays no part in reaching the server.
  if (size_t at = text.find(u'@'); at != std::u16string_view::npos) text.remove_prefix(at + 1);
  size_t colon = text.find(u':');
  if (colon == std::u16string_view::npos) return RPC_S_INVALID_STRING_BINDING;
  if (text.substr(0, colon) != u"ncalrpc") return RPC_S_PROTSEQ_NOT_SUPPORTED;
  std::u16string_view rest = text.substr(colon + 1);
  size_t open = rest.find(u'[');
  if (open == std::u16string_view::npos || rest.empty() || rest.back() != u']') return RPC_S_INVALID_STRING_BINDING;
  if (open != 0) return RPC_S_INVALID_STRING_BINDING;  // local calls name no host
  // The brackets are cut off: "[spool,x=1]" has 11 characters, so 9 are taken from position 1,
  // giving "spool,x=1", and the comma then ends the name at "spool". The checks above guarantee
  // both brackets, so the length cannot go below zero; "[]" gives an empty name, which
  // ValidEndpoint refuses.
  std::u16string_view endpoint = rest.substr(open + 1, rest.size() - open - 2);
  if (size_t comma = endpoint.find(u','); comma != std::u16string_view::npos) endpoint = endpoint.substr(0, comma);
  if (!ValidEndpoint(endpoint)) return RPC_S_INVALID_ENDPOINT_FORMAT;
  auto* b = new (std::nothrow) Binding{std::u16string(endpoint)};
  if (b == nullptr) return RPC_S_OUT_OF_MEMORY;
  *binding = b;
  return RPC_S_OK;
}

WINAPI_DECL RPC_STATUS RpcBindingCopy(RPC_BINDING_HANDLE source, RPC_BINDING_HANDLE* copy) {
  if (copy == nullptr) return RPC_S_INVALID_ARG;
  *copy = nullptr;
  if (source == nullptr) return RPC_S_INVALID_BINDING;
  // The copy has its own endpoint string, so either handle can be freed first, and each needs its
  // own RpcBindingFree.
  auto* b = new (std::nothrow) Binding(*static_cast<Binding*>(source));
  if (b == nullptr) return RPC_S_OUT_OF_MEMORY;
  *copy = b;
  return RPC_S_OK;
}

WINAPI_DECL RPC_STATUS RpcStringFreeW(LPWSTR* string) {
  if (string == nullptr) return RPC_S_INVALID_ARG;
  // free accepts null, so freeing an already cleared string again succeeds. RpcBindingFree
  // differs: it answers RPC_S_INVALID_BINDING for a cleared handle.
  std::free(*string);
  *string = nullptr;
  return RPC_S_OK;
}

WINAPI_DECL RPC_STATUS RpcBindingFree(RPC_BINDING_HANDLE* binding) {
  if (binding == nullptr || *binding == nullptr) return RPC_S_INVALID_BINDING;
  delete static_cast<Binding*>(*binding);
  *binding = nullptr;
  return RPC_S_OK;
}

WINAPI_DECL RPC_STATUS RpcMgmtIsServerListening(RPC_BINDING_HANDLE binding) {
  if (binding == nullptr) return RPC_S_INVALID_BINDING;
  RPC_STATUS status;
  // The probe is a real connection that is closed without a request. The server's ServeOne picks
  // it up, finds the stream ended before a header, and drops it without calling dispatch.
  int fd = Connect(*static_cast<Binding*>(binding), NowMs() + WINPLAT_RPC_PROBE_MS, &status);
  if (fd < 0) return RPC_S_NOT_LISTENING;
  ::close(fd);
  return RPC_S_OK;
}

// malloc(0) may return null, so at least one byte is asked for. Null then means out of memory,
// which ServeOne relies on for requests without a payload.
WINAPI_DECL void* RpcUserAlloc(SIZE_T bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
WINAPI_DECL void RpcUserFree(void* block) { std::free(block); }

WINAPI_DECL RPC_STATUS WinPlatRpcCall(RPC_BINDING_HANDLE binding, WORD procedure, const BYTE* request,
                                      DWORD requestLength, DWORD timeoutMs, DWORD* callStatus, BYTE** reply,
                                      DWORD* replyLength) {
  // The outputs are cleared before the first check, so after every failure the caller finds a null
  // reply and zero lengths, with nothing to free.
  if (reply != nullptr) *reply = nullptr;
  if (replyLength != nullptr) *replyLength = 0;
  if (callStatus != nullptr) *callStatus = 0;
  if (binding == nullptr) return RPC_S_INVALID_BINDING;
  if (reply == nullptr || replyLength == nullptr || callStatus == nullptr ||
      (request == nullptr && requestLength != 0) || requestLength > WINPLAT_RPC_MAX_PAYLOAD)
    return RPC_S_INVALID_ARG;
  // One deadline covers connecting, sending and receiving together; the steps do not get a fresh
  // timeout each.
  uint64_t deadline = NowMs() + timeoutMs;
  RPC_STATUS status;
  int fd = Connect(*static_cast<Binding*>(binding), deadline, &status);
  if (fd < 0) return status;
  // The header is 12 bytes: magic at 0, procedure at 4 with two zero bytes after it, payload
  // length at 8. Procedure 0x0102 is stored as 02 01. The reply uses the same layout, with a
  // 32-bit status in place of the procedure.
  BYTE header[12];
  Put32(header, WINPLAT_RPC_MAGIC);
  header[4] = static_cast<BYTE>(procedure);
  header[5] = static_cast<BYTE>(procedure >> 8);
  header[6] = header[7] = 0;
  Put32(header + 8, requestLength);
  // Closes the socket as well as choosing the status, so it must be the last use of fd on its
  // path.
  auto fail = [&](Io io) {
    ::close(fd);
    return io == Io::TimedOut ? RPC_S_CALL_CANCELLED : RPC_S_CALL_FAILED;
  };
  if (Io io = SendAll(fd, header, sizeof(header), deadline); io != Io::Ok) return fail(io);
  if (requestLength != 0)
    if (Io io = SendAll(fd, request, requestLength, deadline); io != Io::Ok) return fail(io);
  if (Io io = ReceiveAll(fd, header, sizeof(header), deadline); io != Io::Ok) return fail(io);
  uint32_t length = Get32(header + 8);
  // The length comes from the peer, so it is held against the limit before memory is allocated for
  // it.
  if (Get32(header) != WINPLAT_RPC_MAGIC || length > WINPLAT_RPC_MAX_PAYLOAD) return fail(Io::Failed);
  BYTE* payload = nullptr;
  if (length != 0) {
    payload = static_cast<BYTE*>(RpcUserAlloc(length));
    if (payload == nullptr) {
      ::close(fd);
      return RPC_S_OUT_OF_MEMORY;
    }
    if (Io io = ReceiveAll(fd, payload, length, deadline); io != Io::Ok) {
      RpcUserFree(payload);
      return fail(io);
    }
  }
  ::close(fd);
  *callStatus = Get32(header + 4);
  *reply = payload;
  *replyLength = length;
  // Success means that a whole reply arrived; how the procedure itself fared is in callStatus. An
  // empty reply leaves *reply null. Otherwise the caller owns the block and releases it with
  // RpcUserFree.
  return RPC_S_OK;
}

WINAPI_DECL RPC_STATUS WinPlatRpcServerListen(LPCWSTR endpoint, WINPLAT_RPC_SERVER* server) {
  if (server == nullptr) return RPC_S_INVALID_ARG;
  *server = nullptr;
  sockaddr_un address{};
  // Checked ahead of SocketAddress so that a bad name gets its own error; a failure there then
  // comes from the folder or the path length.
  if (!ValidEndpoint(winplat::WideView(endpoint))) return RPC_S_INVALID_ENDPOINT_FORMAT;
  if (!SocketAddress(winplat::WideView(endpoint), &address)) return RPC_S_ACCESS_DENIED;
  Binding probe{std::u16string(winplat::WideView(endpoint))};
  // This probe must come before the unlink below: a socket file with a live server behind it must
  // not be removed. The local Binding serves as a handle because a handle is just a pointer to
  // one.
  if (RpcMgmtIsServerListening(&probe) == RPC_S_OK) return RPC_S_DUPLICATE_ENDPOINT;
  struct stat st{};
  if (::lstat(address.sun_path, &st) == 0) {
    // Something other than a socket under this name was not left by a server, so it is kept and
    // the call refused.
    if (!S_ISSOCK(st.st_mode)) return RPC_S_ACCESS_DENIED;
    ::unlink(address.sun_path);  // left by a server that died
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return RPC_S_OUT_OF_MEMORY;
  // bind creates the socket file, and lstat then records its device and inode, which later checks
  // of ownership compare against.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0 ||
      ::lstat(address.sun_path, &st) != 0) {
    // Saved first, because close may change errno.
    int error = errno;
    ::close(fd);
    return error == EADDRINUSE ? RPC_S_DUPLICATE_ENDPOINT : RPC_S_ACCESS_DENIED;
  }
  auto* s = new (std::nothrow) WinPlatRpcServer{fd, address.sun_path, st.st_dev, st.st_ino};
  if (s == nullptr) {
    ::close(fd);
    return RPC_S_OUT_OF_MEMORY;
  }
  *server = s;
  return RPC_S_OK;
}

// FALSE once the file is gone or another one stands in its place. New clients reach whatever the
// path names now, so from then on this socket would wait in vain.
WINAPI_DECL BOOL WinPlatRpcServerStillOwned(WINPLAT_RPC_SERVER server) {
  if (server == nullptr) return FALSE;
  struct stat st{};
  return ::lstat(server->path.c_str(), &st) == 0 && st.st_dev == server->device && st.st_ino == server->inode;
}

// Handles at most one connection; the program calls it in a loop. RPC_S_OK means a connection was
// dealt with, even one dropped as malformed, so a bad client does not end the loop.
// RPC_S_CALL_CANCELLED means that no client was taken, and RPC_S_NOT_LISTENING that the socket
// file is no longer this server's.
WINAPI_DECL RPC_STATUS WinPlatRpcServerServeOne(WINPLAT_RPC_SERVER server, WINPLAT_RPC_DISPATCH dispatch,
                                                void* context, DWORD timeoutMs) {
  if (server == nullptr || dispatch == nullptr) return RPC_S_INVALID_ARG;
  if (!WinPlatRpcServerStillOwned(server)) return RPC_S_NOT_LISTENING;
  if (!WaitFor(server->fd, POLLIN, NowMs() + timeoutMs)) return RPC_S_CALL_CANCELLED;
  int fd = ::accept4(server->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  // The listening socket does not block, so a client that left between the poll and this call
  // shows up as an error instead of a hang.
  if (fd < 0) return RPC_S_CALL_CANCELLED;
  if (!SameUser(fd)) {
    ::close(fd);
    return RPC_S_OK;
  }
  // A client that stalls mid-request does not hold the server.
  uint64_t deadline = NowMs() + 5000;
  BYTE header[12];
  if (ReceiveAll(fd, header, sizeof(header), deadline) != Io::Ok) {
    ::close(fd);
    return RPC_S_OK;
  }
  uint32_t length = Get32(header + 8);
  if (Get32(header) != WINPLAT_RPC_MAGIC || length > WINPLAT_RPC_MAX_PAYLOAD) {
    ::close(fd);
    return RPC_S_OK;
  }
  BYTE* request = static_cast<BYTE*>(RpcUserAlloc(length));
  if (request == nullptr || (length != 0 && ReceiveAll(fd, request, length, deadline) != Io::Ok)) {
    // RpcUserFree passes null on to free, so this also covers the failed allocation.
    RpcUserFree(request);
    ::close(fd);
    return RPC_S_OK;
  }
  WORD procedure = static_cast<WORD>(header[4] | header[5] << 8);
  DWORD status = 0;
  BYTE* reply = nullptr;
  DWORD replyLength = 0;
  // dispatch must not keep the request, which is freed right after, nor return it as the reply,
  // since both are freed separately. The reply has to come from RpcUserAlloc and belongs to this
  // function afterwards.
  dispatch(context, procedure, request, length, &status, &reply, &replyLength);
  RpcUserFree(request);
  // An impossible reply is not sent; the client sees the stream end before a header and reports
  // RPC_S_CALL_FAILED.
  if (replyLength > WINPLAT_RPC_MAX_PAYLOAD || (reply == nullptr && replyLength != 0)) {
    RpcUserFree(reply);
    ::close(fd);
    return RPC_S_OK;
  }
  Put32(header, WINPLAT_RPC_MAGIC);
  Put32(header + 4, status);
  Put32(header + 8, replyLength);
  // The payload follows only a complete header. A failed send is not reported, as it concerns this
  // one client and not the server.
  if (SendAll(fd, header, sizeof(header), deadline) == Io::Ok && replyLength != 0)
    SendAll(fd, reply, replyLength, deadline);
  RpcUserFree(reply);
  ::close(fd);
  return RPC_S_OK;
}

WINAPI_DECL void WinPlatRpcServerClose(WINPLAT_RPC_SERVER server) {
  if (server == nullptr) return;
  // The file is removed only while it is still this server's; otherwise closing an old server
  // would cut off a newer one that has bound the same name.
  if (WinPlatRpcServerStillOwned(server)) ::unlink(server->path.c_str());
  ::close(server->fd);
  delete server;
}
