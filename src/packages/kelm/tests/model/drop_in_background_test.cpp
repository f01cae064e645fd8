#include "model/drop_in_background.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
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

TEST(DropInBackground, ExitWaitsForPendingReleases) {
  struct Slow {
    bool live = true;
    Slow() = default;
    Slow(Slow&& other) noexcept : live(std::exchange(other.live, false)) {}
    ~Slow() {
      if (!live) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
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
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "released");
}

}  // namespace
}  // namespace kelm::model
