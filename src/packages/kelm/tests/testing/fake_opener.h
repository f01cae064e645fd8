#pragma once
// Test helper: an `xdg-open` first on PATH that records, per call, its arguments and where its
// standard streams point, for tests of code that hands URLs to the desktop. The opener is not
// waited for by the code under test, so `wait_for_calls` polls for the records.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::testing {

class FakeOpener {
 public:
  FakeOpener() {
    std::filesystem::create_directories(dir_ / "calls");
    const auto script = dir_.write("bin/xdg-open",
                                   "#!/bin/sh\n"
                                   "fd0=$(readlink /proc/$$/fd/0)\n"
                                   "fd1=$(readlink /proc/$$/fd/1)\n"
                                   "fd2=$(readlink /proc/$$/fd/2)\n"
                                   "calls='" + (dir_ / "calls").string() + "'\n"
                                   "{\n"
                                   "  printf 'argc=%s\\n' \"$#\"\n"
                                   "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                                   "  printf 'streams=%s %s %s\\n' \"$fd0\" \"$fd1\" \"$fd2\"\n"
                                   "} > \"$calls/.$$\"\n"
                                   "mv \"$calls/.$$\" \"$calls/$$\"\n");
    ::chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    env_.set("PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
  }

  // The records of the calls finished so far, sorted (the calls run concurrently).
  std::vector<std::string> calls() const {
    std::vector<std::string> records;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "calls"))
      if (!entry.path().filename().string().starts_with(".")) records.push_back(slurp(entry.path()));
    std::sort(records.begin(), records.end());
    return records;
  }

  // Waits until `count` calls have finished (giving up after a minute) and returns the records.
  std::vector<std::string> wait_for_calls(std::size_t count) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (calls().size() < count && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return calls();
  }

  // What a call with the single argument `url` records.
  static std::string record_of(const std::string& url) {
    return "argc=1\narg=" + url + "\nstreams=/dev/null /dev/null /dev/null\n";
  }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace kelm::testing
