/*
 * Checks that reading the base scopes before they are set ends the process, and that setting them
 * yields numbers 0 and 1, which a repeated call leaves alone. Each check runs in a child process,
 * and its exit status or error output carries the verdict back.
 */
#include "kelm/model/scope/base_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "kelm/model/scope/scope_registry.h"

namespace kelm::model::scope {
namespace {

// The base-scope cell is process-wide, so these run in a freshly started child process.
class BaseScopeFreshProcess : public ::testing::Test {
 protected:
  // The threadsafe style starts the test binary anew for the child, so names interned by other
  // tests cannot shift the numbers.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(BaseScopeFreshProcess, BaseScopesBeforeInitAborts) {
  EXPECT_DEATH((void)base_scopes(), "base scopes are not initialized");
}

TEST_F(BaseScopeFreshProcess, BaseScopesAreZeroAndOneAndStayThere) {
  // Exit codes 10 to 14 tell which check failed, because a gtest expectation failing inside the
  // child would not reach the parent.
  EXPECT_EXIT(
      {
        if (base_scopes_initialized()) std::_Exit(10);
        init_base_scopes("country", "province");
        if (!base_scopes_initialized()) std::_Exit(11);
        if (base_scopes() != BaseScopes{ScopeType{0}, ScopeType{1}}) std::_Exit(12);
        init_base_scopes("country", "province");
        if (base_scopes() != BaseScopes{ScopeType{0}, ScopeType{1}}) std::_Exit(13);
        if (intern_scope("country") != ScopeType{0}) std::_Exit(14);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kelm::model::scope
