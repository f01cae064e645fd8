#include "kelm/model/drop_in_background.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace kelm::model {
namespace {

struct Probe {
  std::string* thread_name = nullptr;
  std::thread::id* thread_id = nullptr;

  Probe() = default;
  Probe(std::string* name, std::thread::id* id) : thread_name(name), thread_id(id) {}
  Probe(Probe&& other) noexcept
      : thread_name(std::exchange(other.thread_name, nullptr)),
        thread_id(std::exchange(other.thread_id, nullptr)) {}
  ~Probe() {
    if (thread_name == nullptr) return;  // moved-from
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    *thread_name = name;
    *thread_id = std::this_thread::get_id();
  }
};

TEST(DropInBackground, FreesOnANamedThreadOfItsOwn) {
  std::string name;
  std::thread::id id;
  drop_in_background(Probe(&name, &id));
  wait_for_background_releases();
  EXPECT_EQ(name, "kelm-release");
  EXPECT_NE(id, std::this_thread::get_id());
}

// Set by an exit handler registered after the release is queued, so it runs before the wait for
// pending releases; a release that finishes only after it proves that exit waited.
std::atomic<bool> g_exiting{false};

TEST(DropInBackground, ExitWaitsForPendingReleases) {
  struct Slow {
    bool live = true;
    Slow() = default;
    Slow(Slow&& other) noexcept : live(std::exchange(other.live, false)) {}
    ~Slow() {
      if (!live) return;
      g_exiting.wait(false);
      std::fputs("released\n", stderr);
      std::fflush(stderr);
    }
  };
  // A forked child of a process whose earlier tests started pool threads would run their
  // static destructors without the threads; re-running the binary for just this test avoids it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        drop_in_background(Slow{});
        std::atexit([] {
          g_exiting = true;
          g_exiting.notify_all();
        });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "released");
}

}  // namespace
}  // namespace kelm::model
