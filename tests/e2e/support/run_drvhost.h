// Runs the built drvhost in a child process and collects its exit code and
// output, as a user at a shell would see them.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace e2e {

inline const std::string kDrvhost = DRV_BUILD_DIR "/host/drvhost";

struct Result {
  int exit = -1;
  std::string out, err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of the file at `path`; empty when it cannot be read.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts `program` with `args` in a child process, its output in the files
// `out` and `err`, and answers its process id (-1 when fork failed). The
// variables drvhost reads are cleared first, then `env` is applied (an
// empty value unsets); a non-empty `workdir` becomes its current directory.
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& out, const std::string& err,
                          const std::map<std::string, std::string>& env = {},
                          const std::string& workdir = {}) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    for (const char* name : {"DRVHOST_MODULES", "DRVHOST_STATE", "WINPLAT_OS_VERSION"})
      ::unsetenv(name);
    for (const auto& [k, v] : env) {
      if (v.empty()) ::unsetenv(k.c_str());
      else ::setenv(k.c_str(), v.c_str(), 1);
    }
    if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Runs `program` with `args` (StartProgram), its output captured in files
// under `scratch`, and waits for it.
inline Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& scratch,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& workdir = {}) {
  Result r;
  const std::string out = scratch + "/.stdout", err = scratch + "/.stderr";
  const pid_t pid = StartProgram(program, args, out, err, env, workdir);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

// Runs the built drvhost (RunProgram).
inline Result RunDrvhost(const std::vector<std::string>& args, const std::string& scratch,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& workdir = {}) {
  return RunProgram(kDrvhost, args, scratch, env, workdir);
}

}  // namespace e2e
