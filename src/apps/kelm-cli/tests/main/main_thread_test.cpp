// The main thread: its stack size, and how its result or fault becomes the process status.
#include "kelm_cli/main/cli_main.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace kelm_cli::main {
namespace {

// Each death test runs in a fresh process of its own: worker threads that earlier tests of the
// same shard left behind would otherwise be forked along, and the leak checker's notes about
// them would land in the output the tests compare.
class MainThread : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MainThread, RunsWithA64MebibyteStack) {
  EXPECT_EXIT(run_on_main_thread([]() -> cli::CommandResult {
                pthread_attr_t attributes;
                std::size_t size = 0;
                if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 3;
                pthread_attr_getstacksize(&attributes, &size);
                pthread_attr_destroy(&attributes);
                return size >= kMainStackBytes ? 0 : 4;
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(MainThread, ExitCodeBecomesTheStatus) {
  EXPECT_EXIT(run_on_main_thread([]() -> cli::CommandResult { return 7; }), ::testing::ExitedWithCode(7), "");
}

TEST_F(MainThread, ErrorIsPrintedAndEndsWithStatusOne) {
  EXPECT_EXIT(run_on_main_thread([]() -> cli::CommandResult {
                return std::unexpected(cli::CommandError("merge analysis cancelled"));
              }),
              ::testing::ExitedWithCode(1), "^error: merge analysis cancelled\n$");
}

TEST_F(MainThread, FaultEndsWithStatus101AfterItsOwnMessage) {
  EXPECT_EXIT(run_on_main_thread([]() -> cli::CommandResult { throw std::runtime_error("boom"); }),
              ::testing::ExitedWithCode(101), "boom\nmain thread panicked\n$");
}

}  // namespace
}  // namespace kelm_cli::main
