/*
 * Exercises the parse cache through a cache root in a temporary directory. A parse builds a key
 * from a syntax tag and the bytes of the text, looks for the entry under the generation directory,
 * and on a miss parses and stores the first pass; error recovery runs afterwards on hits and
 * misses alike. The tests therefore compare cached results with uncached ones, look at the files
 * left on disk, and damage, age or remove entries between two parses. Most of them depend on the
 * order miss, then hit.
 */
#include "kelm/game/eu4/script/parse_cache/cached_parse.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kelm/game/eu4/script/parse_cache/entry.h"
#include "kelm/game/eu4/script/parse_cache/layout.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "game/eu4/script/parser/render.h"
#include "kelm/game/eu4/editor/schema/schema_diagnostics.h"
#include "kelm/game/eu4/script/parse_cache/recovery_scorer.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::script::parse_cache {
namespace {
namespace fs = std::filesystem;

// The span only refers to the characters, so the string behind it must outlive the call that uses
// it.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<fs::path> files_under(const fs::path& dir) {
  std::vector<fs::path> out;
  // Iterating over a directory that does not exist would throw; here it simply counts as holding
  // no files.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Leaves cache_hit out on purpose, so that a miss can be compared with a hit.
void expect_same_parse(const CachedParse& a, const CachedParse& b) {
  EXPECT_EQ(a.file, b.file);
  EXPECT_EQ(a.diagnostics, b.diagnostics);
}

constexpr std::string_view kScript = "# a comment\ncountry_event = {\n\tid = test.1\n\tweight = 1.5\n\tyes_no = yes\n}\n";

// Each test gets a new fixture object and with it an empty cache directory, so the first parse of
// a text in a test is a miss.
class CachedParseTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  fs::path gen() const { return parser_cache_root(tmp.path()); }
  CachedParse parse(std::string_view path, std::string_view text) {
    return parse_clausewitz_bytes_cached_in(gen(), path, bytes_of(text));
  }
};

TEST_F(CachedParseTest, MissThenHitGivesEqualResults) {
  const CachedParse miss = parse("events/a.txt", kScript);
  EXPECT_FALSE(miss.cache_hit);
  EXPECT_EQ(miss.file.path, "events/a.txt");
  ASSERT_FALSE(miss.file.statements.empty());

  const std::string key = parse_cache_key("clausewitz", bytes_of(kScript));
  // Comparing the full list shows both that the entry lies where its key says and that no other
  // file was left beside it.
  EXPECT_EQ(files_under(tmp.path()), std::vector<fs::path>{entry_path(gen(), key)});

  const CachedParse hit = parse("events/a.txt", kScript);
  EXPECT_TRUE(hit.cache_hit);
  expect_same_parse(miss, hit);

  // Equal to the uncached parse of the same text.
  auto [file, diagnostics] = parse_clausewitz_for_path("events/a.txt", kScript);
  EXPECT_EQ(hit.file, file);
  EXPECT_EQ(hit.diagnostics, diagnostics);
}

// The path is not part of the key: a .txt and a .gui file with equal text share one entry, and the
// result carries the path of the request. The .lua file has another tag and so gets the second
// entry.
TEST_F(CachedParseTest, TagDecidesWhichFilesShareAnEntry) {
  EXPECT_FALSE(parse("x/a.txt", kScript).cache_hit);
  const CachedParse shared = parse("y/b.gui", kScript);
  EXPECT_TRUE(shared.cache_hit);
  EXPECT_EQ(shared.file.path, "y/b.gui");
  EXPECT_FALSE(parse("z/c.lua", kScript).cache_hit);
  EXPECT_EQ(files_under(tmp.path()).size(), 2u);
}

TEST_F(CachedParseTest, EmptyFileIsCachedLikeAnyOther) {
  EXPECT_FALSE(parse("common/empty.txt", "").cache_hit);
  const CachedParse hit = parse("common/empty.txt", "");
  EXPECT_TRUE(hit.cache_hit);
  EXPECT_TRUE(hit.file.statements.empty());
  // The key of an empty text is still a proper key, and its entry is a real file on disk.
  EXPECT_TRUE(fs::exists(entry_path(gen(), parse_cache_key("clausewitz", {}))));
}

TEST_F(CachedParseTest, FileWithErrorsKeepsItsDiagnosticsOnHits) {
  constexpr std::string_view broken = "a = {\n  b = 1\n";
  const CachedParse miss = parse("common/broken.txt", broken);
  ASSERT_FALSE(miss.diagnostics.empty());
  const CachedParse hit = parse("common/broken.txt", broken);
  EXPECT_TRUE(hit.cache_hit);
  expect_same_parse(miss, hit);
}

TEST_F(CachedParseTest, CacheHoldsTheFirstPassAndHitsRecoverAgain) {
  // A block missing its closing brace: the first pass leaves an unrepaired error, the recovery
  // pass asks the scorer about its candidate readings and repairs it.
  constexpr std::string_view broken = "a = {\n\tb = {\n\t\tc = 1\n\td = 2\n}\ne = 1\n";
  // Gives all readings the same score; only the number of calls matters here.
  int calls = 0;
  const parser::CandidateScorer scorer = [&](const std::vector<parser::AstStatement>&) -> std::uint64_t {
    ++calls;
    return 0;
  };
  const CachedParse miss = parse_clausewitz_bytes_cached_in(gen(), "common/r.txt", bytes_of(broken), &scorer);
  const int calls_on_miss = calls;
  ASSERT_GT(calls_on_miss, 0);
  // This uncached parse calls the scorer as well, which is why the counter is set back afterwards.
  // If the miss took 3 calls, the hit must bring the total to 6.
  auto [file, diagnostics] = parse_clausewitz_for_path("common/r.txt", broken, &scorer);
  EXPECT_EQ(miss.file, file) << "the returned result is the recovered one";
  EXPECT_EQ(miss.diagnostics, diagnostics);
  calls = calls_on_miss;

  const CachedParse hit = parse_clausewitz_bytes_cached_in(gen(), "common/r.txt", bytes_of(broken), &scorer);
  EXPECT_TRUE(hit.cache_hit);
  EXPECT_EQ(calls, 2 * calls_on_miss) << "recovery runs again on the hit";
  expect_same_parse(miss, hit);

  // The stored entry is the first pass: its error has no repair.
  std::ifstream in(entry_path(gen(), parse_cache_key("clausewitz", bytes_of(broken))), std::ios::binary);
  const std::string raw(std::istreambuf_iterator<char>(in), {});
  // Decoding the raw file bypasses the recovery that a normal hit would run, so the first pass
  // becomes visible.
  auto entry = decode_parse_cache_entry(bytes_of(raw));
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(entry->result.has_unrepaired_error());
  EXPECT_NE(entry->result.diagnostics, hit.diagnostics) << "the recovery pass changed the result";
}

TEST_F(CachedParseTest, RecoveryPrefersTheReadingWithFewerValueShapeFindings) {
  // The event misses one closing brace. Its indentation reads `ai_chance` inside the option,
  // where the rules want a block for it; closing the option before it gives a reading without
  // that finding.
  const std::string broken =
      kelm::testing::slurp(kelm::testing::fixtures_dir() / "recovery_scoring" / "scalar_in_option.txt");
  constexpr std::string_view kInside = "country_event={option={name=t.a ai_chance=n:5}} country_event={id=t.2}";
  constexpr std::string_view kBeside = "country_event={option={name=t.a} ai_chance=n:5} country_event={id=t.2}";
  // The count depends on the path stored in the file, because the schema rules are chosen by
  // folder; value() requires that path to be a valid game path.
  const auto v006 = [](const parser::AstFile& file) {
    return editor::schema::count_v006_diagnostics(model::game_path::GamePath::parse(file.path).value(),
                                                  file.statements);
  };

  // With equal scores for all readings the scorer cannot decide, which leaves the choice to the
  // indentation.
  const parser::CandidateScorer uniform = [](const std::vector<parser::AstStatement>&) -> std::uint64_t { return 0; };
  const auto [by_indentation, unused] = parse_clausewitz_for_path("events/t.txt", broken, &uniform);
  EXPECT_EQ(parser::testing::render(by_indentation.statements), kInside) << "without the scorer the indentation decides";
  EXPECT_EQ(v006(by_indentation), 1u);

  // Leaving out the scorer argument does not switch scoring off: the default one picks the reading
  // with 0 findings over the one with 1.
  const auto [uncached, diagnostics] = parse_clausewitz_for_path("events/t.txt", broken);
  EXPECT_EQ(parser::testing::render(uncached.statements), kBeside);
  EXPECT_EQ(v006(uncached), 0u);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_TRUE(diagnostics[0].repair);

  // Round 0 is a miss and round 1 a hit; both must return the recovered reading, since the stored
  // entry holds only the first pass.
  for (int round = 0; round < 2; ++round) {
    const CachedParse cached = parse("events/t.txt", broken);
    EXPECT_EQ(cached.cache_hit, round == 1);
    EXPECT_EQ(cached.file, uncached);
    EXPECT_EQ(cached.diagnostics, diagnostics);
  }
  // Outside any folder the rules know, every reading scores alike.
  EXPECT_EQ(parser::testing::render(parse_clausewitz_for_path("unknown/t.txt", broken).first.statements), kInside);
}

// Each kind of damage is written over the entry at its proper path, so the lookup finds a file and
// has to reject it by content. The parse must then miss, give the right result and repair the
// entry for the next parse.
TEST_F(CachedParseTest, DamagedOrForeignEntriesAreMissesAndGetRewritten) {
  const std::string key = parse_cache_key("clausewitz", bytes_of(kScript));
  const fs::path file = entry_path(gen(), key);
  const CachedParse reference = parse("a.txt", kScript);
  // The version text has to equal the current cache version. If it lagged behind, the case with
  // the other key would already miss because of its version and no longer test the key.
  const auto good = encode_parse_cache_entry("0.0.21", key, parser::parse_unrecovered_statements(parser::ScriptSyntax::Clausewitz, kScript));

  // The entries with an older version or another key are well formed but hold an empty result, so
  // accepting one by mistake would also show up as a different parse.
  const std::vector<std::pair<const char*, platform::cache_store::Bytes>> damaged = {
      {"garbage", {1, 2, 3}},
      {"truncated", platform::cache_store::Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
      {"older version", encode_parse_cache_entry("0.0.20", key, {})},
      {"other key", encode_parse_cache_entry("0.0.21", std::string(64, 'f'), {})},
      {"empty", {}},
  };
  for (const auto& [name, bytes] : damaged) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the next parse opens it.
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   static_cast<std::streamsize>(bytes.size()));
    const CachedParse miss = parse("a.txt", kScript);
    EXPECT_FALSE(miss.cache_hit) << name;
    expect_same_parse(miss, reference);
    EXPECT_TRUE(parse("a.txt", kScript).cache_hit) << name << ": the entry was rewritten";
  }
  EXPECT_EQ(files_under(tmp.path()).size(), 1u) << "no temporary files left";
}

TEST_F(CachedParseTest, HitRefreshesTheModificationTime) {
  parse("a.txt", kScript);
  const fs::path file = entry_path(gen(), parse_cache_key("clausewitz", bytes_of(kScript)));
  // Access and modification time are set to 1000 seconds after the epoch, so a refresh shows as a
  // later time without any waiting.
  const struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
  ASSERT_TRUE(parse("a.txt", kScript).cache_hit);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_GT(st.st_mtim.tv_sec, 1000);
}

TEST_F(CachedParseTest, CacheRemovedAndMadeAgainBetweenParses) {
  // Entries are looked up through the generation directory held open by the thread; after the
  // directory is removed (a clean in another process) and filled again, hits must still come.
  ASSERT_FALSE(parse("a.txt", kScript).cache_hit);
  ASSERT_TRUE(parse("a.txt", kScript).cache_hit);
  // The generation directory lies inside this folder and goes with it, so the next parse must
  // create the directories again before it can store its entry.
  fs::remove_all(tmp.path() / "parse");
  EXPECT_FALSE(parse("a.txt", kScript).cache_hit);
  EXPECT_TRUE(parse("a.txt", kScript).cache_hit);
  EXPECT_TRUE(parse("a.txt", kScript).cache_hit);
}

TEST_F(CachedParseTest, EntriesOfVeryDifferentSizesReadBackWhole) {
  // One entry of several megabytes between small ones: the reused read buffer grows for it and
  // the small entries after it still read exactly their own bytes.
  std::string big;
  // The number in each line makes the statements differ, so bytes read from a wrong place would
  // change the result.
  for (int i = 0; i < 20000; ++i) big += "k" + std::to_string(i) + " = { a = " + std::to_string(i) + " b = \"s\" }\n";
  const std::string small = "x = 1\n";
  // All texts use the same path and still miss once each, since the content makes the key. This
  // loop fills the cache for the reads below.
  for (const std::string_view text : {std::string_view(small), std::string_view(big), std::string_view(kScript)})
    ASSERT_FALSE(parse("common/f.txt", text).cache_hit);
  // Guards the premise of the test: the large entry must exceed 2 MiB (2097152 bytes), or the
  // buffer would hardly have to grow.
  ASSERT_GT(fs::file_size(entry_path(gen(), parse_cache_key("clausewitz", bytes_of(big)))), std::uintmax_t{2} << 20);
  // Small texts follow the big one on purpose; leftovers of the big entry in the buffer would show
  // up in them.
  for (const std::string_view text : {std::string_view(small), std::string_view(big), std::string_view(kScript),
                                      std::string_view(small)}) {
    const CachedParse hit = parse("common/f.txt", text);
    EXPECT_TRUE(hit.cache_hit);
    auto [file, diagnostics] = parse_clausewitz_for_path("common/f.txt", text);
    EXPECT_EQ(hit.file, file) << text.size();
    EXPECT_EQ(hit.diagnostics, diagnostics);
  }
}

TEST_F(CachedParseTest, UnwritableCacheStillParses) {
  // The generation directory's place is taken by a file: nothing can be stored.
  fs::create_directories(gen().parent_path());
  // Creating a file under this name makes it impossible to create the directory, whatever the
  // permissions of the user running the test.
  std::ofstream(gen()) << "not a directory";
  const CachedParse first = parse("a.txt", kScript);
  const CachedParse second = parse("a.txt", kScript);
  EXPECT_FALSE(first.cache_hit);
  EXPECT_FALSE(second.cache_hit);
  // A failed store costs only the speed of later parses: the second one misses again and returns
  // the same result.
  expect_same_parse(first, second);
  EXPECT_FALSE(first.file.statements.empty());
}

TEST_F(CachedParseTest, ConcurrentParsesOfOneKey) {
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them.
  std::vector<CachedParse> results(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      // Threads may overlap in lookup and store, so whether a given parse hits depends on timing
      // and is not checked; only the last result of each thread is kept.
      for (int i = 0; i < 10; ++i) results[t] = parse("events/a.txt", kScript);
    });
  for (auto& th : threads) th.join();
  for (const auto& r : results) expect_same_parse(r, results.front());
  // Competing writers must end with one complete entry and no temporary files.
  EXPECT_EQ(files_under(tmp.path()).size(), 1u);
  EXPECT_TRUE(parse("events/a.txt", kScript).cache_hit);
}

TEST_F(CachedParseTest, DefaultRootComesFromTheEnvironment) {
  const char* old = std::getenv("KELM_CACHE_ROOT");
  // The value is copied because the pointer from getenv may become invalid once setenv changes the
  // variable. The pointer itself is later used only to tell an unset variable from an empty one.
  const std::string saved = old ? old : "";
  ::setenv("KELM_CACHE_ROOT", tmp.path().c_str(), 1);
  // The root consists of the variable's directory, a fixed parse folder and one folder per
  // version, so the number here changes together with the cache version.
  EXPECT_EQ(parser_cache_root(), tmp.path() / "parse" / "v0.0.21");
  EXPECT_FALSE(parse_clausewitz_bytes_cached("a.txt", bytes_of(kScript)).cache_hit);
  EXPECT_TRUE(parse_clausewitz_bytes_cached("a.txt", bytes_of(kScript)).cache_hit);
  // The checks above are EXPECT and not ASSERT, so a failing one does not return early and the
  // environment is still restored for the tests that follow.
  if (old)
    ::setenv("KELM_CACHE_ROOT", saved.c_str(), 1);
  else
    ::unsetenv("KELM_CACHE_ROOT");
}

}  // namespace
}  // namespace kelm::game::eu4::script::parse_cache
