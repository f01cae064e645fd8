#pragma once
// Test helper: runs the built `kelm` binary the way a user would, with captured outputs.

#include "testing/build_paths.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kelm_cli::testing {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// In a forked child: enters `cwd` when given, sets `env` ("NAME=value" sets, a bare "NAME"
// removes), gives up root for `user` when it is not 0, and runs the kelm binary with `args`.
[[noreturn]] inline void exec_kelm(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                   const std::filesystem::path& cwd = {}, uid_t user = 0) {
  const char* binary = std::getenv("KELM_BINARY");
  const std::string program = binary ? binary : (kelm::testing::binary_dir() / "kelm").string();
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
  for (const std::string& e : env) {
    if (e.find('=') == std::string::npos) ::unsetenv(e.c_str());
    else ::putenv(const_cast<char*>(e.c_str()));
  }
  if (user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(126);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// Runs kelm with `args`, standard input from /dev/null, both outputs captured through files
// (no terminal anywhere), and `env` added to the environment, in `cwd` when given, as `user`
// when it is not 0 (as exec_kelm).
inline RunResult run_kelm(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                          const std::filesystem::path& cwd = {}, uid_t user = 0) {
  char out_path[] = "/tmp/kelm-e2e-out-XXXXXX";
  char err_path[] = "/tmp/kelm-e2e-err-XXXXXX";
  const int out_fd = ::mkstemp(out_path);
  const int err_fd = ::mkstemp(err_path);
  RunResult result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    exec_kelm(args, env, cwd, user);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  ::lseek(out_fd, 0, SEEK_SET);
  ::lseek(err_fd, 0, SEEK_SET);
  result.out = read_all(out_fd);
  result.err = read_all(err_fd);
  ::close(out_fd);
  ::close(err_fd);
  ::unlink(out_path);
  ::unlink(err_path);
  return result;
}

// Runs kelm on a pseudo-terminal, which is its standard input, output and error: `out` holds
// everything it wrote.
inline RunResult run_kelm_at_terminal(const std::vector<std::string>& args = {},
                                      const std::vector<std::string>& env = {}) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) exec_kelm(args, env);
  RunResult result;
  if (pid < 0) return result;
  result.out = read_all(master);  // ends with EIO once the child has closed the terminal
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  ::close(master);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

}  // namespace kelm_cli::testing
