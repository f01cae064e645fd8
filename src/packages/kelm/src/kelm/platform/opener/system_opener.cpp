#include "kelm/platform/opener/system_opener.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <system_error>
#include <thread>

#include "kelm/platform/fs/error.h"
#include "kelm/platform/process/null_streams.h"

extern char** environ;

namespace kelm::platform::opener {
namespace {

constexpr const char* kOpener = "xdg-open";

// Owns the spawn attributes so that every return path releases them.
class NullStreams {
 public:
  NullStreams() {
    ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    if (!ok_) return;
    ok_ = process::add_null_streams_only(actions_) == 0;
  }
  ~NullStreams() { ::posix_spawn_file_actions_destroy(&actions_); }
  NullStreams(const NullStreams&) = delete;
  NullStreams& operator=(const NullStreams&) = delete;

  bool ok() const { return ok_; }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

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
  NullStreams streams;
  if (!streams.ok()) return failed(ENOMEM);
  std::string program(kOpener);
  std::string argument(url);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (const int rc = ::posix_spawnp(&pid, kOpener, streams.get(), nullptr, argv, environ); rc != 0) return failed(rc);
  reap_in_background(pid);
  return {};
}

}  // namespace kelm::platform::opener
