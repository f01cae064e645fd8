// The `cache` command on temporary cache roots: texts, layer selection and each subcommand.
#include "kelm_cli/cli/handler/cache/cache_layers.h"
#include "kelm_cli/cli/handler/cache/cache_text.h"
#include "kelm_cli/cli/handler/cache/handle_cache.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <sstream>

namespace kelm_cli::cli::handler::cache {
namespace {

using namespace std::chrono;
using kelm::testing::TempDir;

// Tests the cache command with the current time passed in as kNow, so that ages in the expected
// text never move. The formatters and the layer selection are called directly. The fixture tests
// first create dated files with add, then send one subcommand through run, and compare the
// returned text and the files left on disk. The clean test is the exception on time: it dates its
// files from the system clock.
const WallTime kNow = sys_days{2025y / March / 4} + 12h;

TEST(CacheText, Sizes) {
  // Below 1024 the count is printed whole, above it with one decimal in steps of 1024. TiB is the
  // largest unit, so bigger values just grow: 2^52 / 2^40 is 4096, and UINT64_MAX rounds up to
  // 2^24 = 16777216.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 B"},           {1023, "1023 B"},        {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},    {1048576, "1.0 MiB"},    {1073741824, "1.0 GiB"},
      {1ULL << 40, "1.0 TiB"}, {1ULL << 52, "4096.0 TiB"}, {UINT64_MAX, "16777216.0 TiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(CacheText, Ages) {
  // An age is cut down to whole units of the largest one that fits, never rounded up: 3599 s is 59
  // min, 86399 s is 23 h, and the 5 s beyond ten days vanish.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0s"},        {59, "59s"},     {60, "1 min"},   {3599, "59 min"},
      {3600, "1 h"},    {86399, "23 h"}, {86400, "1 days"}, {10 * 86400 + 5, "10 days"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_age(seconds), text) << seconds;
}

TEST(CacheText, ModificationTimes) {
  // A gap of 3 s already reads "just now" in the past but is spelled out in the future. Days are
  // whole days back from noon: 2000-02-29 23:59:59 lies 9134 days, 12 hours and 1 second before
  // kNow, which prints as 9134.
  const std::vector<std::pair<WallTime, std::string>> cases = {
      {kNow - 3s, "2025-03-04 11:59:57 UTC (just now)"},
      {kNow - 5s, "2025-03-04 11:59:55 UTC (5s ago)"},
      {kNow + 3s, "2025-03-04 12:00:03 UTC (3s in the future)"},
      {kNow - 72h, "2025-03-01 12:00:00 UTC (3 days ago)"},
      {WallTime{}, "1970-01-01 00:00:00 UTC (20151 days ago)"},
      // Before the epoch the day is floored, not truncated towards zero.
      {WallTime{} - 1s, "1969-12-31 23:59:59 UTC (20151 days ago)"},
      {sys_days{2000y / February / 29} + 23h + 59min + 59s, "2000-02-29 23:59:59 UTC (9134 days ago)"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(format_modified(time, kNow), text);
}

TEST(CacheLayers, SelectionFollowsTheLayerTable) {
  const std::filesystem::path root = "/cache";
  // Flattens each target to "name@directory", so that one comparison covers the choice of layers,
  // their order and their paths.
  const auto names = [&](std::optional<arg::CacheLayerArg> layer) {
    std::vector<std::string> out;
    for (const CacheLayerTarget& t : selected_layers(root, layer)) out.push_back(layer_name(t) + "@" + layer_dir(t).string());
    return out;
  };
  const std::vector<std::string> all = {"mods@/cache/mods", "diffs@/cache/diffs", "dag-base@/cache/dag-base",
                                        "cwt-rules@/cache/cwt-rules", "parse@/cache/parse",
                                        "base-data@/cache/base-data"};
  // No layer and All must select the same list, in the same order.
  EXPECT_EQ(names(std::nullopt), all);
  EXPECT_EQ(names(arg::CacheLayerArg::All), all);
  EXPECT_EQ(names(arg::CacheLayerArg::DagBase), std::vector<std::string>{"dag-base@/cache/dag-base"});
  const auto parse = selected_layers(root, arg::CacheLayerArg::Parse);
  ASSERT_EQ(parse.size(), 1u);
  // A target is a variant, and the parse layer must come back as its own alternative, not just
  // under the right name.
  EXPECT_TRUE(std::holds_alternative<ParseCacheTarget>(parse[0]));
}

// A cache root with a few files whose modification times are set by hand.
class CacheCommand : public ::testing::Test {
 protected:
  // Writes a file of the given size and then sets its times; the order matters because writing
  // would reset the modification time. Times are kept to whole seconds. ASSERT_EQ needs a void
  // function, and a failure leaves add but not the test that called it.
  void add(std::string_view rel, std::size_t size, WallTime modified) {
    const auto path = dir_.write(rel, std::string(size, 'x'));
    const auto secs = duration_cast<seconds>(modified.time_since_epoch()).count();
    const timespec times[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // Runs one subcommand at kNow and returns what it printed. A caller that expects a failure
  // passes result and checks it itself; without it, run expects success. The error text is
  // evaluated only when that expectation fails, so error() is not called on a good result.
  std::string run(arg::KelmCliCacheCommands command, CommandResult* result = nullptr) {
    std::ostringstream out;
    CommandResult r = run_cache(arg::KelmCliCacheArgs{std::move(command)}, dir_.path(), out, kNow);
    if (result) *result = std::move(r);
    else EXPECT_TRUE(r.has_value()) << r.error().display();
    return out.str();
  }
  std::string root() const { return dir_.path().string(); }
  bool exists(std::string_view rel) const { return std::filesystem::exists(dir_ / rel); }

  TempDir dir_;
};

// None of the layer directories has been created. A missing one counts as zero entries instead of
// failing the command, and without any file there is no oldest or newest date.
TEST_F(CacheCommand, StatsWithNoEntriesAndMissingLayers) {
  const std::string out = run(arg::KelmCliCacheStatsArgs{});
  EXPECT_EQ(out, "cache root: " + root() + "\n" +
                     "layer       entries  size       path\n"
                     "mods              0        0 B  " + root() + "/mods\n"
                     "diffs             0        0 B  " + root() + "/diffs\n"
                     "dag-base          0        0 B  " + root() + "/dag-base\n"
                     "cwt-rules         0        0 B  " + root() + "/cwt-rules\n"
                     "parse             0        0 B  " + root() + "/parse\n"
                     "base-data         0        0 B  " + root() + "/base-data\n"
                     "total:            0        0 B\n"
                     "oldest:     n/a\n"
                     "newest:     n/a\n");
}

TEST_F(CacheCommand, StatsCountsAndDates) {
  add("mods/a.msnap", 1536, kNow - 72h);
  add("mods/ignored.bin", 10, kNow - 1h);  // not the layer's extension
  // Sits in a subdirectory and still counts, so the layer is searched below its top level.
  add("diffs/x/d.bin", 100, kNow - 1h);
  const std::string out = run(arg::KelmCliCacheStatsArgs{});
  EXPECT_NE(out.find("mods              1    1.5 KiB  " + root() + "/mods\n"), std::string::npos) << out;
  EXPECT_NE(out.find("diffs             1      100 B  "), std::string::npos) << out;
  // The sum is 1536 + 100 = 1636 bytes, or 1.6 KiB. Had ignored.bin been counted, the entries
  // would be 3.
  EXPECT_NE(out.find("total:            2    1.6 KiB\n"), std::string::npos) << out;
  EXPECT_NE(out.find("oldest:     2025-03-01 12:00:00 UTC (3 days ago)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("newest:     2025-03-04 11:00:00 UTC (1 h ago)\n"), std::string::npos) << out;
}

TEST_F(CacheCommand, ListSortsByLayerThenTimeThenKey) {
  // Created out of order on purpose: b and a share a time, so only the key can put a first, and c
  // is older than both.
  add("mods/b.msnap", 1, kNow - 1h);
  add("mods/a.msnap", 1, kNow - 1h);
  add("mods/c.msnap", 1, kNow - 2h);
  add("diffs/z.bin", 2048, kNow - 10min);
  add("parse/old/e.bin", 1, WallTime{});
  const std::string out = run(arg::KelmCliCacheListArgs{});
  std::istringstream lines(out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 6u) << out;
  EXPECT_EQ(rows[0], "layer       modified                         size       key");
  // Layers are sorted by name here, so diffs precedes mods, whereas the stats table starts with
  // mods.
  EXPECT_EQ(rows[1], "diffs       2025-03-04 11:50:00 UTC (10 min ago)   2.0 KiB  z.bin");
  EXPECT_EQ(rows[2], "mods        2025-03-04 10:00:00 UTC (2 h ago)       1 B  c.msnap");
  EXPECT_EQ(rows[3], "mods        2025-03-04 11:00:00 UTC (1 h ago)       1 B  a.msnap");
  EXPECT_EQ(rows[4], "mods        2025-03-04 11:00:00 UTC (1 h ago)       1 B  b.msnap");
  // The first 45 characters end inside the age, so the size and key of this row are left
  // unchecked.
  EXPECT_EQ(rows[5].substr(0, 45), "parse       1970-01-01 00:00:00 UTC (20151 da");
}

// Age goes first: the two 40-day-old files fall to the 30-day limit. The cap then applies per
// layer. mods still holds 600 + 600 = 1200 bytes, over 1000, so its older file new1 is evicted and
// 600 remain. diffs with 900 bytes stays, although both layers together exceed the cap.
TEST_F(CacheCommand, CleanRemovesOldFilesThenEvictsEachLayerToTheCap) {
  const WallTime now = system_clock::now();  // the layers age files against the real clock
  add("mods/old.msnap", 10, now - 40 * 24h);
  add("mods/new1.msnap", 600, now - 2h);
  add("mods/new2.msnap", 600, now - 1h);
  add("diffs/keep.bin", 900, now - 1h);
  add("base-data/old.bin", 10, now - 40 * 24h);
  arg::KelmCliCacheCleanArgs args;
  args.byte_cap = 1000;
  const std::string out = run(args);
  EXPECT_EQ(out, "removed: 2 entries older than 30 days\nbyte-cap: evicted 1 files (600 B) with cap 1000 B\n");
  EXPECT_FALSE(exists("base-data/old.bin"));
  EXPECT_FALSE(exists("mods/old.msnap"));
  EXPECT_FALSE(exists("mods/new1.msnap"));
  EXPECT_TRUE(exists("mods/new2.msnap"));
  EXPECT_TRUE(exists("diffs/keep.bin"));
}

TEST_F(CacheCommand, ClearNeedsYesAndNamesThePlace) {
  add("diffs/a.bin", 10, kNow - 1h);
  add("mods/m.msnap", 20, kNow - 1h);
  add("base-data/b.bin", 5, kNow - 1h);
  CommandResult refused;
  // The second field stands for --yes. Without it the command returns an error, prints nothing and
  // removes nothing.
  EXPECT_EQ(run(arg::KelmCliCacheClearArgs{std::nullopt, false}, &refused), "");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), "refusing to clear cache without --yes");
  EXPECT_TRUE(exists("diffs/a.bin"));

  EXPECT_EQ(run(arg::KelmCliCacheClearArgs{arg::CacheLayerArg::Diffs, true}),
            "removed: 1 entries (10 B) from " + root() + "/diffs\n");
  EXPECT_FALSE(exists("diffs/a.bin"));
  EXPECT_TRUE(exists("mods/m.msnap"));
  // With diffs already cleared, mods and base-data are left: 20 + 5 = 25 bytes in 2 entries. The
  // message names the root, as no single layer was chosen.
  EXPECT_EQ(run(arg::KelmCliCacheClearArgs{std::nullopt, true}), "removed: 2 entries (25 B) from " + root() + "\n");
  EXPECT_FALSE(exists("mods/m.msnap"));
  EXPECT_FALSE(exists("base-data/b.bin"));
}

TEST(CacheCommandRoot, DestructiveSubcommandsRefuseARelativeRoot) {
  std::ostringstream out;
  // Confirmation is given here, so the refusal can only come from the relative root.
  const CommandResult r = run_cache(arg::KelmCliCacheArgs{arg::KelmCliCacheClearArgs{std::nullopt, true}},
                                    "relative/root", out, kNow);
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(out.str(), "");
}

TEST_F(CacheCommand, WherePrintsTheRoot) { EXPECT_EQ(run(arg::KelmCliCacheWhereArgs{}), root() + "\n"); }

}  // namespace
}  // namespace kelm_cli::cli::handler::cache
