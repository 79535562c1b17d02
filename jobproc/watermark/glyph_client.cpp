// The glyph server client: binding and start-up of the server, the job's
// context, and the stubs of the six procedures with every reply checked.
#include "jobproc/watermark/glyph_client.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "library/plugin/oem_bridge.h"
#include "winplat/kernel.h"
#include "winplat/process.h"

namespace {

// The binding's progress lines go to the debug channel (standard error
// here): the module's standard output may be the printer stream itself.
[[gnu::format(printf, 1, 2)]] void Trace(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

// The process-wide binding, used only while the lock is held.
RPC_BINDING_HANDLE g_binding = nullptr;

// Holds the lock that serialises opening and closing contexts across
// processes for a scope; Owned() is false when it could not be taken in
// time. A lock left by a process that died counts as owned. The named lock
// is opened afresh each time, as the server's endpoint is found afresh: a
// handle kept for the process would stay with the runtime folder of
// whichever state was current when it was first taken, and guard a server
// this process no longer reaches.
class LockGuard {
 public:
  LockGuard() : lock_(WinPlatCreateSharedMutex(kGlyphServerMutexName)) {
    if (lock_ == nullptr) return;
    DWORD wait = WinPlatWaitSharedMutex(lock_, kGlyphLockTimeoutMs);
    owned_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  }
  ~LockGuard() {
    if (owned_) WinPlatReleaseSharedMutex(lock_);
    if (lock_ != nullptr) WinPlatCloseSharedMutex(lock_);
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  bool Owned() const { return owned_; }

 private:
  HANDLE lock_;
  bool owned_ = false;
};

void FreeContext(GlyphContextHandle* context) {
  if (context == nullptr) return;
  if (context->Binding != nullptr) RpcBindingFree(&context->Binding);
  delete context;
}

// The job loses its context: no later call of the job reaches the server.
void DropContext(GlyphSource* source) {
  FreeContext(source->Context);
  source->Context = nullptr;
}

// One call on the job's context; false (and the context dropped) when the
// call fails or the server answers a failure status.
bool Call(GlyphSource* source, WORD procedure, const GlyphWriter& request, BYTE** reply, DWORD* replyLength) {
  DWORD status = 0;
  const std::vector<BYTE>& bytes = request.Bytes();
  RPC_STATUS rpc = WinPlatRpcCall(source->Context->Binding, procedure, bytes.data(),
                                  static_cast<DWORD>(bytes.size()), kGlyphCallTimeoutMs, &status, reply, replyLength);
  if (rpc != RPC_S_OK || status != 0) {
    RpcUserFree(*reply);
    *reply = nullptr;
    DropContext(source);
    return false;
  }
  return true;
}

// A reply the client cannot use: the server is not to be trusted further.
template <typename T>
T Refuse(GlyphSource* source, BYTE* reply, T result = -1) {
  RpcUserFree(reply);
  DropContext(source);
  return result;
}

bool MetricsFit(const GlyphMetricsRecord& m) { return m.BlackBoxX <= 0xFFFF && m.BlackBoxY <= 0xFFFF; }

LONG_PTR ClientCreateFont(GlyphSource* source, LONG_PTR height, LONG_PTR width, LONG_PTR escapement,
                          LONG_PTR weight, ULONG_PTR italic, const WCHAR* face) {
  uint32_t chars = 0;
  while (face != nullptr && face[chars] != 0 && chars <= kGlyphMaxFaceChars) ++chars;
  if (chars > kGlyphMaxFaceChars) return -1;
  GlyphWriter request;
  request.Put(source->Context->Token)
      .Put(static_cast<int64_t>(height))
      .Put(static_cast<int64_t>(width))
      .Put(static_cast<int64_t>(escapement))
      .Put(static_cast<int64_t>(weight))
      .Put(static_cast<uint64_t>(italic))
      .Put(chars)
      .PutBytes(face, chars * sizeof(WCHAR));
  BYTE* reply = nullptr;
  DWORD length = 0;
  if (!Call(source, kRemoteCreateFont, request, &reply, &length)) return -1;
  GlyphReader in(reply, length);
  int64_t result = -1;
  if (!in.Get(&result) || !in.AtEnd()) return Refuse<LONG_PTR>(source, reply);
  RpcUserFree(reply);
  return static_cast<LONG_PTR>(result);
}

LONG_PTR ClientTextMetrics(GlyphSource* source, GlyphTextMetrics* metrics) {
  GlyphWriter request;
  request.Put(source->Context->Token);
  BYTE* reply = nullptr;
  DWORD length = 0;
  if (!Call(source, kRemoteGetTextMetrics, request, &reply, &length)) return -1;
  GlyphReader in(reply, length);
  int64_t result = -1;
  GlyphTextMetrics got{};
  if (!in.Get(&result) || !in.Get(&got) || !in.AtEnd()) return Refuse<LONG_PTR>(source, reply);
  RpcUserFree(reply);
  if (result >= 0 && metrics != nullptr) *metrics = got;
  return static_cast<LONG_PTR>(result);
}

LONG ClientOutline(GlyphSource* source, ULONG_PTR code, ULONG_PTR format, GlyphMetricsRecord* metrics, DWORD* size,
                   BYTE** buffer, const GlyphMatrix* matrix) {
  DWORD asked = size != nullptr ? *size : 0;
  if (buffer != nullptr) *buffer = nullptr;
  if (size != nullptr) *size = 0;
  if (asked > WINPLAT_RPC_MAX_PAYLOAD / 2) return -1;
  GlyphWriter request;
  GlyphMatrix m = matrix != nullptr ? *matrix : GlyphMatrix{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  request.Put(source->Context->Token)
      .Put(static_cast<uint64_t>(code))
      .Put(static_cast<uint64_t>(format))
      .Put(static_cast<uint32_t>(asked))
      .Put(m);
  BYTE* reply = nullptr;
  DWORD length = 0;
  if (!Call(source, kRemoteGetGlyphOutline, request, &reply, &length)) return -1;
  GlyphReader in(reply, length);
  int32_t result = -1;
  GlyphMetricsRecord got{};
  uint32_t dataLength = 0;
  if (!in.Get(&result) || !in.Get(&got) || !in.Get(&dataLength)) return Refuse<LONG>(source, reply);
  const BYTE* data = in.Take(dataLength);
  if (data == nullptr || !in.AtEnd()) return Refuse<LONG>(source, reply);
  if (result < 0) {
    RpcUserFree(reply);
    return -1;
  }
  // The bytes must be the count answered and fit the buffer asked for (with
  // no buffer the count is the size needed and no bytes come); a bitmap
  // must hold every row of its box.
  uint64_t count = static_cast<uint64_t>(result);
  if (!MetricsFit(got)) return Refuse<LONG>(source, reply);
  if (format == kGlyphFormatBitmap && count < GlyphRowBytes(got.BlackBoxX) * got.BlackBoxY)
    return Refuse<LONG>(source, reply);
  if (asked == 0) {
    if (dataLength != 0 || count > WINPLAT_RPC_MAX_PAYLOAD / 2) return Refuse<LONG>(source, reply);
    RpcUserFree(reply);
    if (metrics != nullptr) *metrics = got;
    return result;
  }
  if (dataLength != count || count > asked) return Refuse<LONG>(source, reply);
  BYTE* out = nullptr;
  if (count != 0 && buffer != nullptr) {
    out = static_cast<BYTE*>(RpcUserAlloc(asked));
    if (out == nullptr) {
      RpcUserFree(reply);
      return -1;
    }
    std::memset(out, 0, asked);
    std::memcpy(out, data, count);
  }
  RpcUserFree(reply);
  if (metrics != nullptr) *metrics = got;
  if (buffer != nullptr) *buffer = out;
  if (size != nullptr) *size = static_cast<DWORD>(count);
  return result;
}

LONG ClientOutlineSize(GlyphSource* source, ULONG_PTR code, ULONG_PTR format, GlyphMetricsRecord* metrics,
                       const GlyphMatrix* matrix) {
  GlyphWriter request;
  GlyphMatrix m = matrix != nullptr ? *matrix : GlyphMatrix{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  request.Put(source->Context->Token).Put(static_cast<uint64_t>(code)).Put(static_cast<uint64_t>(format)).Put(m);
  BYTE* reply = nullptr;
  DWORD length = 0;
  if (!Call(source, kRemoteGetGlyphOutlineSize, request, &reply, &length)) return -1;
  GlyphReader in(reply, length);
  int32_t result = -1;
  GlyphMetricsRecord got{};
  if (!in.Get(&result) || !in.Get(&got) || !in.AtEnd()) return Refuse<LONG>(source, reply);
  RpcUserFree(reply);
  if (result < 0) return -1;
  if (!MetricsFit(got) || static_cast<uint64_t>(result) > WINPLAT_RPC_MAX_PAYLOAD / 2 ||
      (format == kGlyphFormatBitmap &&
       static_cast<uint64_t>(result) < GlyphRowBytes(got.BlackBoxX) * got.BlackBoxY))
    return Refuse<LONG>(source, nullptr);
  if (metrics != nullptr) *metrics = got;
  return result;
}

void ClientClose(GlyphSource* source) {
  GlyphWriter request;
  request.Put(source->Context->Token);
  BYTE* reply = nullptr;
  DWORD length = 0;
  if (Call(source, kRemoteClose, request, &reply, &length)) {
    RpcUserFree(reply);
    DropContext(source);
  }
}

// Procedure 0 on the process-wide binding: a context with its own binding,
// or null.
GlyphContextHandle* RemoteOpen() {
  DWORD status = 0;
  BYTE* reply = nullptr;
  DWORD length = 0;
  RPC_STATUS rpc = WinPlatRpcCall(g_binding, kRemoteOpen, nullptr, 0, kGlyphCallTimeoutMs, &status, &reply, &length);
  GlyphContextToken token{};
  bool ok = rpc == RPC_S_OK && status == 0 && length == sizeof(token);
  if (ok) std::memcpy(&token, reply, sizeof(token));
  RpcUserFree(reply);
  if (!ok || GlyphTokenIsNone(token)) return nullptr;
  auto* context = new (std::nothrow) GlyphContextHandle{nullptr, token};
  if (context == nullptr) return nullptr;
  if (RpcBindingCopy(g_binding, &context->Binding) != RPC_S_OK) {
    delete context;
    return nullptr;
  }
  return context;
}

bool IsPathSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

}  // namespace

int GlyphServerProgramPath(const WCHAR* modulePath, WCHAR* out, size_t capacity) {
  if (modulePath == nullptr || out == nullptr || capacity == 0) return 0;
  size_t length = 0;
  while (modulePath[length] != 0) ++length;
  size_t nameStart = length;
  while (nameStart > 0 && !IsPathSeparator(modulePath[nameStart - 1])) --nameStart;
  const WCHAR* name = modulePath + nameStart;
  size_t nameLength = length - nameStart;
  static constexpr char16_t kPrefix[] = u"MELSKO";
  bool jobProcessor = nameLength >= 6;
  for (size_t i = 0; jobProcessor && i < 6; ++i) {
    WCHAR c = name[i];
    if (c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - u'a' + u'A');
    jobProcessor = c == kPrefix[i];
  }
  std::u16string path(modulePath, nameStart);
  if (jobProcessor) {
    path += u"KVWMRK__.DLL";
  } else {
    size_t stem = nameLength;
    for (size_t i = nameLength; i > 0; --i)
      if (name[i - 1] == u'.') {
        stem = i - 1;
        break;
      }
    path.append(name, stem);
    path += u".MRX";
  }
  if (path.size() + 1 > capacity) return 0;  // never a cut path
  std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return 1;
}

void TimerSleep(DWORD milliseconds) {
  HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  if (timer == nullptr) {
    Sleep(milliseconds);
    return;
  }
  WinPlatWaitTimer(timer, milliseconds);
  WinPlatCloseTimer(timer);
}

int WaitServerListening(RPC_BINDING_HANDLE binding, DWORD totalMs) {
  for (int i = 0; i < 10; ++i) {
    if (RpcMgmtIsServerListening(binding) == RPC_S_OK) return 1;
    TimerSleep(totalMs / 10);
  }
  return 0;
}

int StartGlyphServer() {
  WCHAR module[MAX_PATH];
  DWORD got = GetModuleFileNameW(LibraryModuleInstance(), module, MAX_PATH - 1);
  if (got == 0 || got >= MAX_PATH - 1) return 0;
  WCHAR program[MAX_PATH];
  if (!GlyphServerProgramPath(module, program, MAX_PATH)) return 0;
  char ansi[MAX_PATH * 2];
  int bytes = WideCharToMultiByte(0 /* CP_ACP */, 0, program, -1, ansi, sizeof(ansi), nullptr, nullptr);
  if (bytes <= 0 || bytes > MAX_PATH) return 0;
  if (!WinPlatStartDetachedProcessA(ansi)) return 0;
  return WaitServerListening(g_binding, kGlyphStartWaitMs);
}

int ComposeGlyphServerBinding() {
  LPWSTR text = nullptr;
  RPC_STATUS status =
      RpcStringBindingComposeW(nullptr, kGlyphServerProtseq, nullptr, kGlyphServerEndpoint, nullptr, &text);
  Trace("RpcStringBindingCompose returned 0x%x\n", static_cast<unsigned>(status));
  if (status != RPC_S_OK) return 0;
  std::string shown;
  for (const WCHAR* p = text; *p != 0; ++p) shown += *p < 0x80 ? static_cast<char>(*p) : '?';
  Trace("sBinding = %s\n", shown.c_str());
  status = RpcBindingFromStringBindingW(text, &g_binding);
  Trace("RpcBindingFromStringBinding returned 0x%x\n", static_cast<unsigned>(status));
  if (status != RPC_S_OK) {
    RpcStringFreeW(&text);
    return 0;
  }
  status = RpcStringFreeW(&text);
  Trace("RpcStringFree returned 0x%x\n", static_cast<unsigned>(status));
  return status == RPC_S_OK ? 1 : 0;
}

GlyphContextHandle* GlyphServerOpen() {
  LockGuard lock;
  if (!lock.Owned()) return nullptr;
  GlyphContextHandle* context = nullptr;
  if (ComposeGlyphServerBinding() || g_binding != nullptr) {
    bool listening = false;
    for (int i = 0; i < 10 && !listening; ++i) listening = RpcMgmtIsServerListening(g_binding) == RPC_S_OK;
    if (!listening) StartGlyphServer();
    context = RemoteOpen();
    Trace("Calling RpcBindingFree\n");
    if (RpcBindingFree(&g_binding) != RPC_S_OK) Trace("Unable to free binding\n");
    }
  return context;
}

void GlyphSourceBind(GlyphSource* source) {
  if (source->Bound) return;
  source->CreateFont = ClientCreateFont;
  source->TextMetrics = ClientTextMetrics;
  source->Outline = ClientOutline;
  source->OutlineSize = ClientOutlineSize;
  source->Close = ClientClose;
  source->InProcess = 0;
  source->Context = GlyphServerOpen();
  source->Bound = 1;  // also after a failed open: one attempt per job
}

LONG_PTR GlyphCreateFont(GlyphSource* source, LONG_PTR height, LONG_PTR width, LONG_PTR escapement,
                         LONG_PTR weight, ULONG_PTR italic, const WCHAR* face) {
  if (source == nullptr) return -1;
  GlyphSourceBind(source);
  if (source->Context == nullptr) return -1;
  return source->CreateFont(source, height, width, escapement, weight, italic, face);
}

LONG_PTR GlyphGetTextMetrics(GlyphSource* source, GlyphTextMetrics* metrics) {
  if (source == nullptr) return -1;
  GlyphSourceBind(source);
  if (source->Context == nullptr) return -1;
  return source->TextMetrics(source, metrics);
}

LONG GlyphGetGlyphOutline(GlyphSource* source, ULONG_PTR code, ULONG_PTR format, GlyphMetricsRecord* metrics,
                          DWORD* size, BYTE** buffer, const GlyphMatrix* matrix) {
  if (buffer != nullptr) *buffer = nullptr;
  if (source == nullptr) return -1;
  GlyphSourceBind(source);
  if (source->Context == nullptr) {
    if (size != nullptr) *size = 0;
    return -1;
  }
  return source->Outline(source, code, format, metrics, size, buffer, matrix);
}

LONG GlyphGetGlyphOutlineSize(GlyphSource* source, ULONG_PTR code, ULONG_PTR format, GlyphMetricsRecord* metrics,
                              const GlyphMatrix* matrix) {
  if (source == nullptr) return -1;
  GlyphSourceBind(source);
  if (source->Context == nullptr) return -1;
  return source->OutlineSize(source, code, format, metrics, matrix);
}

void GlyphClose(GlyphSource* source) {
  if (source == nullptr || source->Context == nullptr) return;
  LockGuard lock;
  // Without the lock the server's side is left to end with the server; the
  // job's side is freed either way.
  if (lock.Owned() && source->Close != nullptr) source->Close(source);
  DropContext(source);
}
