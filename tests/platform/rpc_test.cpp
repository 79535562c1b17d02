/*
 * Exercises local calls over Unix sockets at three levels: the text form of bindings, whole calls
 * between client and server, and raw frames on the socket. For the raw frames a test plays one
 * side by hand, as a client with its own bytes or as a peer that answers badly. The tests that use
 * sockets first create a temporary state, since the runtime folder holding them lies inside it.
 * Serving happens on threads that must be joined before the server or peer they use goes away.
 */
#include "winplat/rpc.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/spooler_fixture.h"

namespace {

// Gives an empty string on failure. The folder exists once this succeeds, which lets RawPeer bind
// a socket in it.
std::string RuntimeDir() {
  char dir[4096];
  if (!WinPlatRuntimeDirectory(dir, sizeof(dir))) return {};
  return dir;
}

// Echoes the request reversed, with the procedure number as the status.
void Reverse(void*, WORD procedure, const BYTE* request, DWORD length, DWORD* status, BYTE** reply,
             DWORD* replyLength) {
  *status = procedure == 7 ? 0 : procedure;
  *reply = static_cast<BYTE*>(RpcUserAlloc(length));
  // With five bytes, i = 0 takes request[4] and i = 4 takes request[0]. An empty request skips the
  // loop.
  for (DWORD i = 0; i < length; ++i) (*reply)[i] = request[length - 1 - i];
  *replyLength = length;
}

// A text that doesn't parse fails the test but doesn't stop it, and the result is then null. The
// caller frees the binding with RpcBindingFree.
RPC_BINDING_HANDLE Bind(const char16_t* text) {
  RPC_BINDING_HANDLE binding = nullptr;
  EXPECT_EQ(RpcBindingFromStringBindingW(text, &binding), RPC_S_OK);
  return binding;
}

TEST(RpcTest, ComposesAndParsesStringBindings) {
  LPWSTR text = nullptr;
  ASSERT_EQ(RpcStringBindingComposeW(nullptr, u"ncalrpc", nullptr, u"RPCWMark", nullptr, &text), RPC_S_OK);
  EXPECT_EQ(std::u16string(text), u"ncalrpc:[RPCWMark]");
  RPC_BINDING_HANDLE binding = nullptr;
  EXPECT_EQ(RpcBindingFromStringBindingW(text, &binding), RPC_S_OK);
  EXPECT_EQ(RpcBindingFree(&binding), RPC_S_OK);
  EXPECT_EQ(binding, nullptr);
  EXPECT_EQ(RpcStringFreeW(&text), RPC_S_OK);
  EXPECT_EQ(text, nullptr);

  // Three kinds of refusal are kept apart: another protocol, text of the wrong shape, and an
  // endpoint name that is empty or contains a slash. The endpoint names a file in the runtime
  // folder, so a slash would lead out of it.
  struct Case {
    const char16_t* text;
    RPC_STATUS status;
  } cases[] = {
      {u"ncacn_ip_tcp:[80]", RPC_S_PROTSEQ_NOT_SUPPORTED},
      {u"ncalrpc:host[RPCWMark]", RPC_S_INVALID_STRING_BINDING},
      {u"ncalrpc:[../etc]", RPC_S_INVALID_ENDPOINT_FORMAT},
      {u"ncalrpc:[]", RPC_S_INVALID_ENDPOINT_FORMAT},
      {u"ncalrpc:[a/b]", RPC_S_INVALID_ENDPOINT_FORMAT},
      {u"ncalrpc", RPC_S_INVALID_STRING_BINDING},
      {u"ncalrpc:[RPCWMark", RPC_S_INVALID_STRING_BINDING},
  };
  for (const Case& c : cases) {
    RPC_BINDING_HANDLE b = nullptr;
    EXPECT_EQ(RpcBindingFromStringBindingW(c.text, &b), c.status);
    EXPECT_EQ(b, nullptr);
  }
  // One character over the longest allowed endpoint.
  std::u16string longName = u"ncalrpc:[" + std::u16string(WINPLAT_RPC_MAX_ENDPOINT + 1, u'a') + u"]";
  RPC_BINDING_HANDLE b = nullptr;
  EXPECT_EQ(RpcBindingFromStringBindingW(longName.c_str(), &b), RPC_S_INVALID_ENDPOINT_FORMAT);
}

TEST(RpcTest, RuntimeFolderIsPrivateAndAnOpenOneIsRefused) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  std::string dir = RuntimeDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir, (state.Path() / ("rpc-" + std::to_string(::geteuid()))).string());
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Lets other users read and enter the folder. Being its owner isn't enough: the server must
  // refuse to listen there.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  WINPLAT_RPC_SERVER server = nullptr;
  EXPECT_EQ(WinPlatRpcServerListen(u"Probe", &server), RPC_S_ACCESS_DENIED);
  EXPECT_EQ(server, nullptr);
  RPC_BINDING_HANDLE binding = Bind(u"ncalrpc:[Probe]");
  EXPECT_EQ(RpcMgmtIsServerListening(binding), RPC_S_NOT_LISTENING);
  RpcBindingFree(&binding);
}

TEST(RpcTest, CallRoundTripsThroughAServer) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  // Making a binding needs no server. The same handle is used before the server listens, while it
  // serves and after it has closed.
  RPC_BINDING_HANDLE binding = Bind(u"ncalrpc:[Echo]");
  EXPECT_EQ(RpcMgmtIsServerListening(binding), RPC_S_NOT_LISTENING);
  DWORD status = 0, length = 0;
  BYTE* reply = nullptr;
  EXPECT_EQ(WinPlatRpcCall(binding, 7, nullptr, 0, 1000, &status, &reply, &length), RPC_S_SERVER_UNAVAILABLE);

  WINPLAT_RPC_SERVER server = nullptr;
  ASSERT_EQ(WinPlatRpcServerListen(u"Echo", &server), RPC_S_OK);
  WINPLAT_RPC_SERVER second = nullptr;
  // Nobody is serving yet, so the probe of this second listen waits in the socket's queue until
  // the thread below accepts it. That is why it counts among the connections served.
  EXPECT_EQ(WinPlatRpcServerListen(u"Echo", &second), RPC_S_DUPLICATE_ENDPOINT);
  // The number of rounds must match the connections made: with fewer, the last call would get no
  // answer.
  std::thread serving([&] {
    // The second listen's probe, our probe and two calls.
    for (int i = 0; i < 4; ++i) WinPlatRpcServerServeOne(server, Reverse, nullptr, 5000);
  });
  EXPECT_EQ(RpcMgmtIsServerListening(binding), RPC_S_OK);  // served as a connection without a request
  const BYTE request[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(WinPlatRpcCall(binding, 7, request, sizeof(request), 5000, &status, &reply, &length), RPC_S_OK);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(length, 5u);
  EXPECT_EQ(std::vector<BYTE>(reply, reply + length), (std::vector<BYTE>{5, 4, 3, 2, 1}));
  RpcUserFree(reply);
  // The two bytes of 0x0302 differ, so a swap would show up as 0x0203. An empty reply comes back
  // as a null pointer, which leaves nothing to free.
  ASSERT_EQ(WinPlatRpcCall(binding, 0x0302, nullptr, 0, 5000, &status, &reply, &length), RPC_S_OK);
  EXPECT_EQ(status, 0x0302u);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(reply, nullptr);
  // The thread uses the server handle, so it has to finish before the close.
  serving.join();
  WinPlatRpcServerClose(server);
  EXPECT_EQ(RpcMgmtIsServerListening(binding), RPC_S_NOT_LISTENING);
  RpcBindingFree(&binding);
}

// The server's side of one frame, read and written by hand.
TEST(RpcTest, FramesAreLittleEndianOnTheWire) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  WINPLAT_RPC_SERVER server = nullptr;
  ASSERT_EQ(WinPlatRpcServerListen(u"Wire", &server), RPC_S_OK);
  std::thread serving([&] { WinPlatRpcServerServeOne(server, Reverse, nullptr, 5000); });
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The endpoint is a socket file of the same name in the runtime folder.
  std::string path = RuntimeDir() + "/Wire";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Four fixed bytes, then the procedure 9 and the length 2, low byte first, then two bytes of
  // data. The numbers are written out as bytes so that the check doesn't depend on the machine's
  // byte order.
  const BYTE frame[] = {0x52, 0x50, 0x43, 0x31, 0x09, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB};
  ASSERT_EQ(::send(fd, frame, sizeof(frame), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(frame)));
  BYTE got[14] = {};
  size_t have = 0;
  // A stream socket may hand over the 14 bytes in pieces, so reading goes on until all have come.
  // The poll limits each wait to five seconds.
  while (have < sizeof(got)) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    ssize_t n = ::recv(fd, got + have, sizeof(got) - have, 0);
    ASSERT_GT(n, 0);
    have += static_cast<size_t>(n);
  }
  // Reverse returns any procedure but 7 as the status, so 9 comes back in the same place, and the
  // two data bytes change places.
  const BYTE expected[] = {0x52, 0x50, 0x43, 0x31, 0x09, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xBB, 0xAA};
  EXPECT_EQ(std::memcmp(got, expected, sizeof(expected)), 0);
  ::close(fd);
  serving.join();
  WinPlatRpcServerClose(server);
}

// A peer that listens at the endpoint but answers badly or not at all.
class RawPeer {
 public:
  // Binds at the path where a real server would listen, so WinPlatRpcCall connects here without
  // knowing the difference. A failure is kept for Ok(), as a constructor can't use ASSERT.
  explicit RawPeer(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd_, 4) == 0;
  }
  ~RawPeer() { ::close(fd_); }
  bool Ok() const { return ok_; }
  // Accepts one call, reads its header and answers `bytes` and hangs up;
  // a silent one keeps the call open until the caller gives up.
  std::thread Answer(std::vector<BYTE> bytes, bool silent) {
    // The bytes are copied into the thread, but the peer is used through its pointer, so the
    // caller must join before the peer is destroyed.
    return std::thread([this, bytes, silent] {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) return;
      int c = ::accept(fd_, nullptr, nullptr);
      BYTE header[12];
      // The calls carry no data, so these twelve bytes are the whole request.
      ssize_t ignored = ::recv(c, header, sizeof(header), MSG_WAITALL);
      (void)ignored;
      if (!silent) {
        ignored = ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      } else {
        pollfd q{c, POLLIN, 0};
        ::poll(&q, 1, 5000);  // until the caller closes its end
      }
      ::close(c);
    });
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

TEST(RpcTest, BadOrMissingRepliesFailTheCall) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  RawPeer peer(RuntimeDir() + "/Raw");
  ASSERT_TRUE(peer.Ok());
  RPC_BINDING_HANDLE binding = Bind(u"ncalrpc:[Raw]");
  // In the second row the length bytes 01 00 10 00 make 0x100001, or 1048577, one more than 1 MiB.
  // The third promises eight bytes and sends two.
  struct Case {
    std::vector<BYTE> reply;
    bool silent;
    RPC_STATUS status;
  } cases[] = {
      {{0x00, 0x50, 0x43, 0x31, 0, 0, 0, 0, 0, 0, 0, 0}, false, RPC_S_CALL_FAILED},             // magic
      {{0x52, 0x50, 0x43, 0x31, 0, 0, 0, 0, 0x01, 0x00, 0x10, 0x00}, false, RPC_S_CALL_FAILED},  // > 1 MiB
      {{0x52, 0x50, 0x43, 0x31, 0, 0, 0, 0, 0x08, 0, 0, 0, 1, 2}, false, RPC_S_CALL_FAILED},     // cut short
      {{0x52, 0x50, 0x43}, false, RPC_S_CALL_FAILED},                                            // header cut
      {{}, true, RPC_S_CALL_CANCELLED},                                                         // no answer
  };
  for (const Case& c : cases) {
    std::thread answering = peer.Answer(c.reply, c.silent);
    DWORD status = 0, length = 0;
    BYTE* reply = nullptr;
    // The caller waits 300 ms and the silent peer up to 5000, so it is the caller that gives up
    // first.
    EXPECT_EQ(WinPlatRpcCall(binding, 1, nullptr, 0, 300, &status, &reply, &length), c.status);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(length, 0u);
    answering.join();
  }
  RpcBindingFree(&binding);
}

}  // namespace
