// The machine without outside programs: nothing is started, and a local RPC
// client finds nobody at an endpoint where a server listens.
#include "winplat/outside_programs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/spooler_fixture.h"
#include "winplat/kernel.h"
#include "winplat/process.h"
#include "winplat/rpc.h"

namespace {

TEST(OutsidePrograms, NoneStartedAndNoEndpointReached) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  EXPECT_TRUE(WinPlatOutsideProgramsAvailable());
  WINPLAT_RPC_SERVER server = nullptr;
  ASSERT_EQ(WinPlatRpcServerListen(u"Outside", &server), RPC_S_OK);
  RPC_BINDING_HANDLE binding = nullptr;
  ASSERT_EQ(RpcBindingFromStringBindingW(u"ncalrpc:[Outside]", &binding), RPC_S_OK);

  WinPlatSetOutsideProgramsAvailable(FALSE);
  EXPECT_FALSE(WinPlatOutsideProgramsAvailable());
  EXPECT_EQ(RpcMgmtIsServerListening(binding), RPC_S_NOT_LISTENING);
  DWORD status = 0, length = 0;
  BYTE* reply = nullptr;
  EXPECT_EQ(WinPlatRpcCall(binding, 1, nullptr, 0, 1000, &status, &reply, &length),
            RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(reply, nullptr);
  const char* program = std::filesystem::exists("/bin/true") ? "/bin/true" : "/usr/bin/true";
  SetLastError(0);
  EXPECT_FALSE(WinPlatStartDetachedProcessA(program));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // The test controls' reset makes them available again.
  WinPlatTestResetControls();
  EXPECT_TRUE(WinPlatOutsideProgramsAvailable());
  EXPECT_EQ(RpcMgmtIsServerListening(binding), RPC_S_OK);
  RpcBindingFree(&binding);
  WinPlatRpcServerClose(server);
}

}  // namespace
