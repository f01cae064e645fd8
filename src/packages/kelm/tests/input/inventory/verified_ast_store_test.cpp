// The verified AST store: snapshot-bound files verified and loaded once, failures that stay,
// the override layer and its copy-on-write sharing.

#include "kelm/input/inventory/verified_ast_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kelm/platform/hash/blake3.h"
#include "testing/temp_dir.h"
#include "testing/scoped_env.h"

namespace kelm::check::runtime {
namespace {

using game::eu4::script::ParsedScriptFile;
using input::inventory::ContributorFile;

// It is 33 bytes long, the expected size quoted in the size-change error below.
const std::string kText = "my_effect = { add_prestige = 1 }\n";

// Takes size and digest from recorded_text and never looks at the disk. A test can therefore make
// the real file differ from its record, or leave it out, by what it writes under root.
std::unique_ptr<SnapshotBoundScript> bound(const testing::TempDir& root, std::string_view game_path,
                                           std::string_view recorded_text, std::optional<bool> parse_ok = true) {
  auto script = std::make_unique<SnapshotBoundScript>();
  script->mod_id = "mod";
  script->game_path = std::string(game_path);
  script->recorded_location = root / game_path;
  script->file_path = root / game_path;
  script->expected_size = recorded_text.size();
  script->expected_digest = platform::hash::blake3_hex(recorded_text);
  script->expected_parse_ok = parse_ok;
  return script;
}

// Builds a request whose location matches the one made by bound for the same root and path. The
// hint is the parse status the requester believes in, and it is compared with the recorded one.
ContributorFile record(const testing::TempDir& root, std::string_view game_path, std::optional<bool> hint = true) {
  return ContributorFile{"mod", std::string(game_path), root / game_path, hint};
}

// Makes a tree without parsing, for tests that care about which tree is returned and not about its
// statements.
ParsedScriptFile synthetic(std::string mod_id, std::string game_path) {
  ParsedScriptFile file;
  file.mod_id = std::move(mod_id);
  file.relative_path = game_path;
  // Moves game_path away, so it has to come after the copy into relative_path.
  file.ast.path = std::move(game_path);
  return file;
}

class VerifiedAstStoreTest : public ::testing::Test {
 protected:
  // Points the cache at a temporary directory, so that trees cached by an earlier run or by the
  // user cannot affect a test.
  void SetUp() override { env_.set("KELM_CACHE_ROOT", cache_.path().string()); }

  testing::TempDir root_;
  testing::TempDir cache_;
  testing::ScopedEnv env_;
};

TEST_F(VerifiedAstStoreTest, LoadsAVerifiedFileOnce) {
  root_.write("common/scripted_effects/x.txt", kText);
  VerifiedAstStore store;
  ASSERT_TRUE(store.insert_snapshot_bound(bound(root_, "common/scripted_effects/x.txt", kText)));
  // Binding a file records what to expect and loads nothing, so there is no cached outcome until
  // verified_ast is called.
  EXPECT_FALSE(store.cached_ast("mod", "common/scripted_effects/x.txt").has_value());
  const auto first = store.verified_ast(record(root_, "common/scripted_effects/x.txt"));
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ((*first)->ast.statements.size(), 1U);
  const auto cached = store.cached_ast("mod", "common/scripted_effects/x.txt");
  ASSERT_TRUE(cached && cached->has_value());
  // Compares the shared pointers, so it holds just when the very same tree is returned, not an
  // equal second parse.
  EXPECT_EQ(cached->value(), *first);
  EXPECT_EQ(store.insert_snapshot_bound(bound(root_, "common/scripted_effects/x.txt", kText)).error(),
            "duplicate semantic snapshot input for mod:common/scripted_effects/x.txt");
}

TEST_F(VerifiedAstStoreTest, AChangedFileFailsAlikeOnEveryRequest) {
  const std::string edited = "my_effect = { add_prestige = 2 }\n";  // same size, other bytes
  root_.write("events/x.txt", edited);
  VerifiedAstStore store;
  // The record describes kText while the disk holds the edited text. The sizes agree at 33 bytes,
  // so the digest is what must catch the change.
  ASSERT_TRUE(store.insert_snapshot_bound(bound(root_, "events/x.txt", kText)));
  const auto first = store.verified_ast(record(root_, "events/x.txt"));
  ASSERT_FALSE(first.has_value());
  EXPECT_TRUE(first.error().starts_with("snapshot-bound script digest changed for mod:events/x.txt: expected "))
      << first.error();
  root_.write("events/x.txt", kText);  // a later repair is not seen: failed loads are not retried
  EXPECT_EQ(store.verified_ast(record(root_, "events/x.txt")).error(), first.error());
  // The failure itself is cached: the outer optional has a value, and that value carries the
  // error.
  EXPECT_EQ(store.cached_ast("mod", "events/x.txt")->error(), first.error());
}

TEST_F(VerifiedAstStoreTest, RequestErrors) {
  root_.write("events/x.txt", kText);
  root_.write("events/short.txt", "x = 1\n");
  VerifiedAstStore store;
  // Bound with an unknown parse status, which the error text shows as "snapshot=None".
  ASSERT_TRUE(store.insert_snapshot_bound(bound(root_, "events/x.txt", kText, std::nullopt)));
  ASSERT_TRUE(store.insert_snapshot_bound(bound(root_, "events/short.txt", kText)));
  ASSERT_TRUE(store.insert_snapshot_bound(bound(root_, "events/gone.txt", kText)));
  struct Case {
    ContributorFile request;
    std::string error;
  };
  // The cases also fix the order of the checks. The request for elsewhere.txt lacks a hint too,
  // but the identity mismatch is what it reports. A missing hint is refused even where the record
  // has no status either. The short file has 6 bytes against the 33 recorded, so the size error
  // comes before any digest error.
  const std::vector<Case> cases = {
      {record(root_, "events/none.txt"), "no semantic-snapshot input for mod:events/none.txt"},
      {record(root_, "events/x.txt", std::nullopt), "lazy AST has no semantic parse-status hint for mod:events/x.txt"},
      {record(root_, "events/x.txt", false),
       "lazy AST parse-status hint changed for mod:events/x.txt: snapshot=None, contributor=Some(false)"},
      {ContributorFile{"mod", "events/x.txt", root_ / "elsewhere.txt", std::nullopt},
       "lazy AST contributor identity does not match semantic snapshot for mod:events/x.txt"},
      {record(root_, "events/short.txt"),
       "snapshot-bound script size changed for mod:events/short.txt: expected 33, observed 6"},
  };
  // One store serves all cases. The three requests for events/x.txt each get their own error, so a
  // refused request does not stick to the file as a failed load does.
  for (const auto& c : cases) EXPECT_EQ(store.verified_ast(c.request).error(), c.error);
  // The rest of the message depends on the system's reason for the failed read, so just the
  // beginning is compared.
  EXPECT_TRUE(store.verified_ast(record(root_, "events/gone.txt"))
                  .error()
                  .starts_with("failed to read snapshot-bound script mod:events/gone.txt: "));
}

TEST_F(VerifiedAstStoreTest, AParseStatusOtherThanRecorded) {
  root_.write("events/x.txt", kText);
  VerifiedAstStore store;
  // Record and request both say false, so the hint check passes and the file is loaded. kText
  // parses without error, and the mismatch is found after parsing.
  ASSERT_TRUE(store.insert_snapshot_bound(bound(root_, "events/x.txt", kText, false)));
  EXPECT_EQ(store.verified_ast(record(root_, "events/x.txt", false)).error(),
            "snapshot-bound script parse status changed for mod:events/x.txt: expected Some(false), observed true");
}

TEST_F(VerifiedAstStoreTest, ConcurrentFirstRequestsLoadOnce) {
  std::atomic<int> loads{0};
  // This loader replaces reading and verifying, so the test needs no file on disk and can count
  // how often a load is started.
  VerifiedAstStore store([&](const SnapshotBoundScript& script) -> AstResult {
    ++loads;
    // Keeps the first load running long enough for the other threads to arrive while it is
    // unfinished, which is the case under test.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::make_shared<const ParsedScriptFile>(synthetic(script.mod_id, script.game_path));
  });
  ASSERT_TRUE(store.insert_snapshot_bound(bound(root_, "events/x.txt", kText)));
  // Sized before the threads start, so each thread writes to its own element and the vector never
  // reallocates under them.
  std::vector<SharedAst> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop goes on changing i while the threads run. A
    // failure is stored as a null pointer.
    threads.emplace_back([&, i] { seen[i] = store.verified_ast(record(root_, "events/x.txt")).value_or(nullptr); });
  }
  // All threads must be joined before seen is read, since the elements are written without a lock.
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads.load(), 1);
  for (const auto& tree : seen) EXPECT_EQ(tree, seen.front());
  // Needed besides the equality check, which would also hold if all eight requests had failed and
  // left null pointers.
  ASSERT_NE(seen.front(), nullptr);
}

TEST_F(VerifiedAstStoreTest, OverridesHideTheBoundEntry) {
  std::atomic<int> loads{0};
  VerifiedAstStore store([&](const SnapshotBoundScript&) -> AstResult {
    ++loads;
    // The bound file is never written to disk and this loader fails, so a request that reached the
    // bound entry instead of the override could not succeed.
    return std::unexpected(std::string("must not load"));
  });
  ASSERT_TRUE(store.insert_snapshot_bound(bound(root_, "events/x.txt", kText)));
  EXPECT_FALSE(store.overrides_path("events/x.txt"));
  // The final bytes differ from the text: a copy writes them, in the file's own encoding.
  store.insert_override(synthetic("mod", "events/x.txt"), "replaced = yes\n", {'r', 0xE9, '\n'});
  const auto verified = store.verified_ast(record(root_, "events/x.txt"));
  ASSERT_TRUE(verified.has_value());
  EXPECT_EQ((*verified)->relative_path, "events/x.txt");
  EXPECT_EQ(loads.load(), 0);
  EXPECT_TRUE(store.overrides_path("events/x.txt"));
  EXPECT_TRUE(store.overrides_directory("events"));
  // Directories match on whole names: "events" is overridden, but neither its prefix "event" nor
  // the root "" counts.
  EXPECT_FALSE(store.overrides_directory(""));
  EXPECT_FALSE(store.overrides_directory("event"));
  EXPECT_EQ(store.source_text("mod", "events/x.txt"), "replaced = yes\n");
  // Text and bytes are looked up by mod as well as path, whereas overrides_path asks about the
  // path alone.
  EXPECT_EQ(store.source_text("other", "events/x.txt"), std::nullopt);
  EXPECT_EQ(store.final_bytes("mod", "events/x.txt"), (std::vector<std::uint8_t>{'r', 0xE9, '\n'}));
  EXPECT_EQ(store.final_bytes("other", "events/x.txt"), std::nullopt);
  EXPECT_EQ(store.parse_status_hint("mod", "events/x.txt"), true);
  // No override or bound entry exists for this path, so the hint is absent, which is different
  // from false.
  EXPECT_EQ(store.parse_status_hint("mod", "events/y.txt"), std::nullopt);
}

TEST_F(VerifiedAstStoreTest, CopiesShareTheLayerUntilOneInserts) {
  VerifiedAstStore first;
  first.insert_loaded(std::make_shared<const ParsedScriptFile>(synthetic("__game__eu4", "common/x.txt")));
  // Copied before the override is inserted; the checks below show that the later insert reaches
  // first and not this copy.
  const VerifiedAstStore second = first;
  first.insert_override(synthetic("mod", "events/a.txt"), "a", {'a'});
  EXPECT_TRUE(first.overrides_path("events/a.txt"));
  EXPECT_FALSE(second.overrides_path("events/a.txt"));
  // The base trees stay shared and are served without touching the disk.
  ASSERT_TRUE(second.cached_ast("__game__eu4", "common/x.txt").has_value());
  // Compares pointers again: after the override has split the two stores, both still hold the same
  // base tree and not two copies of it.
  EXPECT_EQ(second.cached_ast("__game__eu4", "common/x.txt")->value(),
            first.cached_ast("__game__eu4", "common/x.txt")->value());
}

}  // namespace
}  // namespace kelm::check::runtime
