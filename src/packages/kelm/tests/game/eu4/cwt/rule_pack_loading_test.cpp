// Loading the rule pack: the built-in pack, an override directory, the rule-pack cache, the
// fatal messages and the version lines.

#include "../../schema/schema_test_support.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/schema/cache/rule_pack_cache.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace kelm::game::eu4::cwt {
namespace {
namespace fs = std::filesystem;
using schema::cache::RulePackOrigin;

using kelm::testing::ScopedEnv;
using kelm::testing::TempDir;

// Checks the ways a rule pack is obtained: decoding the embedded bytes, compiling a rule directory
// through the cache, compiling an override directory without it, and sharing one pack in the
// process. The origin, the optional times and the cache path of the result tell which way was
// taken. The cache test is a chain: its later steps need the files that earlier ones left in the
// two temporary directories.
TEST(RulePackLoading, BuiltinPackCarriesItsSourceId) {
  const auto loaded = schema::cache::load_embedded_rule_pack(builtin_rule_pack_bytes());
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->origin, RulePackOrigin::Embedded);
  EXPECT_EQ(loaded->source_id.to_hex(), builtin_rule_pack_source_id());
  // An embedded load hashes no directory, touches no cache file and compiles nothing, so a single
  // set value among the four fails here.
  EXPECT_FALSE(loaded->cache_path || loaded->hash_time || loaded->cache_time || loaded->compile_time);
  EXPECT_EQ(loaded->query->pack().roots.size(), 155u);

  const auto id = schema::source::compute_schema_id(schema::testing::rules_dir());
  ASSERT_TRUE(id);
  EXPECT_EQ(id->to_hex(), builtin_rule_pack_source_id()) << "the build compiled the configured rule directory";
}

TEST(RulePackLoading, EmbeddedPackWithoutAValidSourceIdIsRefused) {
  // Two kinds of invalid id, none at all and one of three characters, must end in the same
  // message.
  for (const std::optional<std::string>& id : {std::optional<std::string>{}, std::optional<std::string>{"abc"}}) {
    auto pack = schema::testing::pack_from_rules("x = { y = int }");
    pack.source_id = id;
    const auto bytes = pack.encode();
    const auto loaded = schema::cache::load_embedded_rule_pack(*bytes);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().display(), "compiled schema codec failed: compiled pack carries no valid source id");
  }
}

TEST(RulePackLoading, CacheCompilesOnceThenHitsAndRecoversFromDamage) {
  TempDir rules, cache;
  rules.write("a.cwt", "types = { type[t] = { path = \"game/common/t\" } }\nt = { x = int }\n");
  const auto first = schema::cache::load_or_compile_rule_pack(rules.path(), cache.path());
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->origin, RulePackOrigin::CompiledFromSource);
  EXPECT_TRUE(first->compile_time && first->hash_time && first->cache_time);
  ASSERT_TRUE(first->cache_path);
  // The file lies in a versioned subfolder and carries the source id in its name, so packs of
  // different rule texts can lie side by side.
  EXPECT_EQ(first->cache_path->parent_path(), cache.path() / "v0.0.21");
  EXPECT_EQ(first->cache_path->filename(), "rules-src-" + first->source_id.to_hex() + ".bin");
  EXPECT_TRUE(fs::exists(*first->cache_path));

  // Nothing on disk has changed, so this load must hit. Comparing the packs shows that writing and
  // reading the file loses nothing.
  const auto second = schema::cache::load_or_compile_rule_pack(rules.path(), cache.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->origin, RulePackOrigin::CacheHit);
  EXPECT_FALSE(second->compile_time);
  EXPECT_EQ(second->query->pack(), first->query->pack());

  // Cutting one byte leaves a damaged file under the right name. The next load must compile again
  // instead of failing, and the hit after it proves that the damaged file was replaced.
  fs::resize_file(*first->cache_path, fs::file_size(*first->cache_path) - 1);
  const auto third = schema::cache::load_or_compile_rule_pack(rules.path(), cache.path());
  ASSERT_TRUE(third);
  EXPECT_EQ(third->origin, RulePackOrigin::CompiledFromSource);
  EXPECT_EQ(schema::cache::load_or_compile_rule_pack(rules.path(), cache.path())->origin, RulePackOrigin::CacheHit);

  // New rule text gives a new source id and so another path. The first file stays where it is,
  // which the copy further down needs.
  rules.write("a.cwt", "t = { x = bool }\n");
  const auto changed = schema::cache::load_or_compile_rule_pack(rules.path(), cache.path());
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->origin, RulePackOrigin::CompiledFromSource);
  EXPECT_NE(changed->cache_path, first->cache_path);

  // A file under the right name holding another source's pack is not used.
  fs::copy_file(*first->cache_path, *changed->cache_path, fs::copy_options::overwrite_existing);
  const auto foreign = schema::cache::load_or_compile_rule_pack(rules.path(), cache.path());
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->origin, RulePackOrigin::CompiledFromSource);
}

TEST(RulePackLoading, OverrideDirectoryIsCompiledWithoutCache) {
  TempDir rules;
  rules.write("x.cwt", "t = { x = int }\n");
  const auto loaded = load_rule_pack(rules.path());
  EXPECT_EQ(loaded.origin, RulePackOrigin::CompiledFromSource);
  EXPECT_FALSE(loaded.cache_path);
  EXPECT_NE(loaded.query->root("t"), nullptr);
}

TEST(RulePackLoadingDeathTest, UnloadableOverrideDirectoryEndsTheProcess) {
  TempDir empty;
  const std::string expected = "KELM_CWTOOLS_SCHEMA_DIR=`" + empty.path().string() +
                               "` is not a loadable CWT schema: no `.cwt` rule files under `" + empty.path().string() + "`";
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program.
  // HasSubstr compares plain text, so dots and other special characters of the path are not read
  // as a pattern.
  EXPECT_EXIT(load_rule_pack(empty.path()), ::testing::ExitedWithCode(1), ::testing::HasSubstr(expected));
  TempDir broken;
  broken.write("bad.cwt", "x = {\n");
  EXPECT_EXIT(load_rule_pack(broken.path()), ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("is not a loadable CWT schema: syntax projection failed: missing `}`"));
}

TEST(RulePackLoading, OverrideVariableAndBuiltinId) {
  {
    ScopedEnv env;
    env.unset("KELM_CWTOOLS_SCHEMA_DIR");
    EXPECT_FALSE(cwt_schema_override());
    EXPECT_EQ(builtin_rule_pack_source_id().size(), 64u);
  }
  {
    ScopedEnv env;
    // An empty value counts as unset, so it never becomes an empty override path.
    env.set("KELM_CWTOOLS_SCHEMA_DIR", "");
    EXPECT_FALSE(cwt_schema_override());
  }
  {
    ScopedEnv env;
    env.set("KELM_CWTOOLS_SCHEMA_DIR", "/some/rules dir");
    EXPECT_EQ(cwt_schema_override(), fs::path("/some/rules dir"));
  }
}

TEST(RulePackLoading, ProcessWidePackIsBuiltOnce) {
  const auto a = rule_pack();
  const auto b = rule_pack();
  // Addresses are compared, not contents: two equal packs built separately would fail.
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(&cwt_query(), a->query.get());
}

}  // namespace
}  // namespace kelm::game::eu4::cwt
