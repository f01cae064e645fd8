#include "kelm/input/inventory/retained_closure.h"

#include <gtest/gtest.h>

namespace kelm::input::inventory {
namespace {

TEST(RetainedClosure, EngineDatabasesThenDefinitionModules) {
  const std::vector<std::string_view> candidates = {
      "common/governments/a.txt", "common/governments/b.txt", "common/ideas/a.txt", "common/ideas/b.txt",
      "common/ideas/sub/c.txt",   "events/a.txt",             "events/b.txt",       "localisation/x_l_english.yml"};
  const std::optional<std::string> known = "1.37.5";
  const std::optional<std::string> unknown;
  const struct {
    const char* name;
    std::set<std::string> retained;
    std::optional<std::string> version;
    std::set<std::string> closure;
  } cases[] = {
      // Without engine rules only the definition-module families tie files together.
      {"module without rules", {"common/governments/z.txt"}, unknown, {"common/governments/a.txt", "common/governments/b.txt"}},
      {"per-path family without rules", {"events/a.txt"}, unknown, {}},
      {"module of nested folders without rules", {"common/ideas/z.txt"}, unknown,
       {"common/ideas/a.txt", "common/ideas/b.txt", "common/ideas/sub/c.txt"}},
      // With them the engine database decides, by directory and file glob (not below it); a
      // file outside every database joins no module whose merged output a database loads.
      {"database with rules", {"common/ideas/z.txt"}, known, {"common/ideas/a.txt", "common/ideas/b.txt"}},
      {"module loaded by a database", {"common/governments/z.txt"}, known,
       {"common/governments/a.txt", "common/governments/b.txt"}},
      {"no database, per-path family", {"events/a.txt"}, known, {}},
      {"version the rules do not describe", {"common/ideas/z.txt"}, std::string("1.36.2"),
       {"common/ideas/a.txt", "common/ideas/b.txt", "common/ideas/sub/c.txt"}},
      {"not a game path", {"../x", ""}, known, {}},
      {"nothing retained", {}, known, {}},
  };
  for (const auto& c : cases) {
    auto closure = retained_closure(c.retained, candidates, c.version);
    ASSERT_TRUE(closure) << c.name << ": " << closure.error();
    EXPECT_EQ(*closure, c.closure) << c.name;
  }
}

}  // namespace
}  // namespace kelm::input::inventory
