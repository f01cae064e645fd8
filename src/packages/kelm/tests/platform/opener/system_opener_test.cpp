// The system opener with a recording `xdg-open` on PATH, and without any.
#include "kelm/platform/opener/system_opener.h"

#include <gtest/gtest.h>

#include "testing/fake_opener.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::platform::opener {
namespace {

TEST(SystemOpener, PassesTheUrlAsOneArgumentWithNullStreams) {
  kelm::testing::FakeOpener opener;
  // Spaces and shell characters reach the opener untouched: no shell parses the argument.
  const std::string url = "steam://url/CommunityFilePage/123 $(touch x); echo";
  ASSERT_TRUE(open_with_system_opener(url));
  EXPECT_EQ(opener.wait_for_calls(1), std::vector<std::string>{kelm::testing::FakeOpener::record_of(url)});
}

TEST(SystemOpener, AMissingOpenerIsAnError) {
  kelm::testing::TempDir empty;
  kelm::testing::ScopedEnv env;
  env.set("PATH", empty.path().string());
  auto opened = open_with_system_opener("steam://url/CommunityFilePage/1");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "cannot start xdg-open: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kelm::platform::opener
