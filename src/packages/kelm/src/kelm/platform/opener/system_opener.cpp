/*
 * Starts the opener as a child process and hands its process id to a detached thread for reaping,
 * so the caller learns whether the spawn worked but not how the opener itself ended.
 */
#include "kelm/platform/opener/system_opener.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <system_error>
#include <thread>

#include "kelm/platform/fs/error.h"
#include "kelm/platform/process/null_streams.h"
#include "kelm/platform/process/spawn_setup.h"

extern char** environ;

namespace kelm::platform::opener {
namespace {

constexpr const char* kOpener = "xdg-open";

// waitpid is repeated only on EINTR; any other result, normally the child's end, finishes the
// thread.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until this process ends; the page still opens.
  }
}

}  // namespace

std::expected<void, std::string> open_with_system_opener(std::string_view url) {
  const auto failed = [](int code) {
    return std::unexpected(std::string("cannot start ") + kOpener + ": " + fs::os_error_text(code));
  };
  process::SpawnSetup setup;
  if (!setup.ready() || process::add_null_streams_only(*setup.actions()) != 0) return failed(ENOMEM);
  // posix_spawnp wants mutable, null-terminated strings, which a string_view does not promise, so
  // both arguments are copied into locals that outlive the call.
  std::string program(kOpener);
  std::string argument(url);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (const int rc = ::posix_spawnp(&pid, kOpener, setup.actions(), setup.attributes(), argv, environ); rc != 0)
    return failed(rc);
  reap_in_background(pid);
  return {};
}

}  // namespace kelm::platform::opener
