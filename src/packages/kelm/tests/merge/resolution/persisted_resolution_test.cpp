/*
 * Checks how an answer to a merge conflict is kept as a [[resolutions]] block at the end of a TOML
 * project file. The first tests call persist_interactive_resolution directly and compare the
 * file's text, also after failures, through a symbolic link and with two writers at once. The
 * later ones run resolve_with_handler, which asks a handler about each conflict in turn and stores
 * an answer before it asks the next question. ScriptedHandler supplies those answers and records
 * what it was told.
 */
#include "kelm/merge/resolution/persisted_resolution.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "kelm/merge/resolution/conflict_handler.h"
#include "testing/scoped_cwd.h"
#include "testing/temp_dir.h"

namespace kelm::merge::resolution::persisted_resolution {
namespace {

using conflict_view::ConflictResolution;

// The file counts candidates from 1 while PreferCandidate counts from 0, so index 0 is written as
// 1 and index 2 as 3.
constexpr std::string_view kPreferBlock = "[[resolutions]]\nconflict_id = \"c0ffee00\"\nprefer_candidate = 1\n";

// New text is added at the end and the old text is not rewritten. Breaks are added until a
// non-empty file ends with two of them, which puts one blank line before the block: "x" gains two,
// "x\n" gains one, "x\n\n" gains none, and an empty file starts with the block itself.
TEST(PersistInteractiveResolutionTest, AppendsOneBlockKeepingTheTextByteForByte) {
  struct Case {
    std::string name;
    std::optional<std::string> existing;  // none: no file
    ConflictResolution answer;
    std::string expected;
  };
  // The comments, the odd spacing and "z" before "a" would be likely to change if the file were
  // parsed and written out again, so this text shows that it is not.
  const std::string comments = "# my playset\nname = \"x\"  # kept\n\n[merge]\nz = 1\na = 2\n";
  // The kind of answer decides the key of the block: a candidate or a file is stored under the
  // conflict id, while keep_existing is stored under the file path even though an id is given.
  // Defer leaves the bytes alone and does not even add the missing final break.
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, conflict_view::PreferCandidate{0, std::nullopt}, std::string(kPreferBlock)},
      {"empty file", "", conflict_view::PreferCandidate{0, std::nullopt}, std::string(kPreferBlock)},
      {"blank file is extended, not checked", "\n", conflict_view::PreferCandidate{0, std::nullopt},
       "\n\n" + std::string(kPreferBlock)},
      {"one line without a break", "name = \"x\"", conflict_view::PreferCandidate{0, std::nullopt},
       "name = \"x\"\n\n" + std::string(kPreferBlock)},
      {"ends with two breaks", "name = \"x\"\n\n", conflict_view::PreferCandidate{2, std::nullopt},
       "name = \"x\"\n\n[[resolutions]]\nconflict_id = \"c0ffee00\"\nprefer_candidate = 3\n"},
      {"comments and key order kept", comments, conflict_view::KeepExisting{},
       comments + "\n[[resolutions]]\nfile = \"common/x.txt\"\nkeep_existing = true\n"},
      {"use_file keeps an absolute path", std::nullopt, conflict_view::UseFile{"/data/x.txt"},
       "[[resolutions]]\nconflict_id = \"c0ffee00\"\nuse_file = \"/data/x.txt\"\n"},
      {"defer writes nothing", "a = 1", conflict_view::Defer{}, "a = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto project = dir / "sub" / "kelm.toml";
    // Without an earlier text nothing is put under "sub" here, so the call itself has to bring the
    // file into being.
    if (c.existing) dir.write("sub/kelm.toml", *c.existing);
    ASSERT_TRUE(persist_interactive_resolution(project, "common/x.txt", "c0ffee00", c.answer));
    EXPECT_EQ(testing::slurp(project), c.expected);
    EXPECT_EQ(testing::entry_names(dir / "sub").size(), 1u);  // no temporary file left
  }
}

// The stored path has to mean the same file when a later run starts elsewhere, so a relative one
// is joined to the current directory. The ".." part stays as typed: the expected value is the
// plain join of current_path() and "mods/../fix.txt", with no normalising. The project path is
// relative here too.
TEST(PersistInteractiveResolutionTest, RelativePathIsMadeAbsoluteAgainstTheCurrentDirectory) {
  testing::TempDir dir;
  testing::ScopedCurrentDir cwd(dir.path());
  ASSERT_TRUE(persist_interactive_resolution("kelm.toml", "common/x.txt", "c0ffee00",
                                             conflict_view::UseLiveFile{"mods/../fix.txt"}));
  EXPECT_EQ(testing::slurp(dir / "kelm.toml"), "[[resolutions]]\nconflict_id = \"c0ffee00\"\nuse_file = \"" +
                                                    (std::filesystem::current_path() / "mods/../fix.txt").string() + "\"\n");
}

// An answer that settles several conflicts of the file at once: a file stands for the whole file.
TEST(PersistInteractiveResolutionTest, WithoutAConflictIdAFileIsKeptForTheWholeFile) {
  testing::TempDir dir;
  const auto project = dir / "kelm.toml";
  // The empty id makes the block use "file" as its key instead of "conflict_id". The last argument
  // becomes a comment line above the block.
  ASSERT_TRUE(persist_interactive_resolution(project, "common/x.txt", "", conflict_view::UseFile{"/data/x.txt"}, "why"));
  EXPECT_EQ(testing::slurp(project), "# why\n[[resolutions]]\nfile = \"common/x.txt\"\nuse_file = \"/data/x.txt\"\n");
}

// Covers four refusals: a project file that does not parse, an empty path, a path that is not
// UTF-8, and a candidate without a conflict id. After each of them the file must hold its old
// bytes.
TEST(PersistInteractiveResolutionTest, FailuresLeaveTheFileAsItWas) {
  testing::TempDir dir;
  // An array that is never closed is not valid TOML, so the existing text has to be checked before
  // anything is added to it.
  const auto project = dir.write("kelm.toml", "a = [\n");
  auto broken = persist_interactive_resolution(project, "f", "id", conflict_view::KeepExisting{});
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("kelm.toml"), std::string::npos) << broken.error();
  // The message has to stay on one line, even though it reports a parse error, because it is
  // passed on as a single line of output.
  EXPECT_EQ(broken.error().find('\n'), std::string::npos);

  const auto good = dir.write("good.toml", "a = 1\n");
  EXPECT_FALSE(persist_interactive_resolution(good, "f", "id", conflict_view::UseLiveFile{""}));
  // The byte 0xff occurs in no valid UTF-8 text, and TOML files must be UTF-8, so this path cannot
  // be stored.
  const auto not_utf8 = persist_interactive_resolution(good, "f", "id", conflict_view::UseFile{"/x/\xff.txt"});
  ASSERT_FALSE(not_utf8);
  EXPECT_TRUE(not_utf8.error().ends_with("is not valid UTF-8 and cannot be written to a kelm config"));
  EXPECT_FALSE(persist_interactive_resolution(good, "f", "", conflict_view::PreferCandidate{0, std::nullopt}))
      << "a candidate is chosen for one conflict id";
  EXPECT_EQ(testing::slurp(project), "a = [\n");
  EXPECT_EQ(testing::slurp(good), "a = 1\n");
  // Comparing the whole listing would also reveal a temporary or lock file left behind by a failed
  // call.
  EXPECT_EQ(testing::entry_names(dir.path()), (std::vector<std::string>{"good.toml", "kelm.toml"}));
}

// Replacing the file by renaming a new one over the given path would turn the link into a plain
// file and leave the real one stale. The write therefore has to land in the link's target, and
// both results are checked.
TEST(PersistInteractiveResolutionTest, ALinkedProjectFileKeepsItsLink) {
  testing::TempDir dir;
  const auto real = dir.write("real/kelm.toml", "a = 1\n");
  std::filesystem::create_symlink(real, dir / "kelm.toml");
  ASSERT_TRUE(persist_interactive_resolution(dir / "kelm.toml", "f", "c0ffee00", conflict_view::PreferCandidate{0, std::nullopt}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "kelm.toml"));
  EXPECT_EQ(testing::slurp(real), "a = 1\n\n" + std::string(kPreferBlock));
}

// Each call reads the file, adds a block and writes it back. If two calls could overlap, the later
// write would drop the block of the earlier one, so the total of 100 holds just when the calls
// take turns.
TEST(PersistInteractiveResolutionTest, ConcurrentWritersLoseNoAnswer) {
  testing::TempDir dir;
  const auto project = dir / "kelm.toml";
  auto writer = [&](int who) {
    // The ids run from 100 to 149 for one writer and from 200 to 249 for the other, so no two
    // answers share an id. A failed assertion leaves this lambda alone, and the count below would
    // then fall short as well.
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(persist_interactive_resolution(project, "f", "id" + std::to_string(who * 100 + i),
                                                 conflict_view::PreferCandidate{0, std::nullopt}));
  };
  std::thread first(writer, 1);
  std::thread second(writer, 2);
  first.join();
  second.join();
  const std::string text = testing::slurp(project);
  std::size_t blocks = 0;
  for (auto at = text.find("[[resolutions]]"); at != std::string::npos; at = text.find("[[resolutions]]", at + 1)) ++blocks;
  EXPECT_EQ(blocks, 100u);
}

// A scripted handler for the handler pass.
class ScriptedHandler final : public conflict_handler::ConflictHandler {
 public:
  explicit ScriptedHandler(std::vector<ConflictResolution> answers) : answers_(std::move(answers)) {}
  // Using at() means that a question beyond the script throws instead of reading past the end, so
  // a pass that asks too often cannot go unnoticed.
  ConflictResolution on_conflict(const conflict_view::ConflictView&) override { return answers_.at(asked_++); }
  std::uint32_t capability() const override { return 2; }
  // Together with set_deferred_count this builds entries such as "2/5:1 ", meaning the second of
  // five with one deferred. The text also pins the order, with the position set before the
  // deferred count.
  void set_position(std::size_t index, std::size_t total) override { seen += fmt::format("{}/{}:", index, total); }
  void set_deferred_count(std::size_t count) override { seen += fmt::format("{} ", count); }
  std::string seen;
  // The index of the next answer and at the same time the number of questions asked so far, which
  // is why the tests read it.
  std::size_t asked_ = 0;

 private:
  std::vector<ConflictResolution> answers_;
};

// Each view gets its own key and id (k0 with id0, k1 with id1) and two blank candidates, so the
// valid candidate indexes are 0 and 1.
std::vector<conflict_view::ConflictView> views(std::size_t n) {
  std::vector<conflict_view::ConflictView> out;
  for (std::size_t i = 0; i < n; ++i) {
    conflict_view::ConflictView view{.file = "f.txt", .address_path = {}, .address_key = "k" + std::to_string(i),
                                     .conflict_id = "id" + std::to_string(i),
                                     .reason = "r", .candidates = {}, .vanilla = {}};
    view.candidates.resize(2);
    out.push_back(std::move(view));
  }
  return out;
}

TEST(ResolveWithHandlerTest, PersistsAnswersInOrderAndDefersTheRest) {
  using Kind = conflict_view::HandlerDecision::Kind;
  testing::TempDir dir;
  const auto project = dir / "kelm.toml";
  // Index 5 lies beyond the two candidates, so this answer is treated as a deferral rather than
  // stored.
  ScriptedHandler handler({conflict_view::PreferCandidate{5, std::nullopt}, conflict_view::UseFile{"/u"},
                           conflict_view::PreferCandidate{1, std::nullopt}, conflict_view::Defer{},
                           conflict_view::KeepExisting{}});
  const auto result = conflict_handler::resolve_with_handler("f.txt", views(5), handler, project);
  EXPECT_FALSE(result.aborted);
  // The candidate index stays 0-based in a decision, unlike in the file, and it is 0 for the kinds
  // that do not use it.
  const std::vector<conflict_view::HandlerDecision> expected{
      {"id0", Kind::Deferred, 0, ""}, {"id1", Kind::UseFile, 0, "/u"}, {"id2", Kind::PreferCandidate, 1, ""},
      {"id3", Kind::Deferred, 0, ""}, {"id4", Kind::KeepExisting, 0, ""}};
  EXPECT_EQ(result.decisions, expected);
  // The deferred count rises to 1 after the out-of-range answer and to 2 after the real Defer,
  // each time visible from the next question on.
  EXPECT_EQ(handler.seen, "1/5:0 2/5:1 3/5:1 4/5:1 5/5:2 ");
  // The two deferred conflicts, k0 and k3, leave no trace in the file. Each stored answer has a
  // comment line that names the place and the choice in words, and there candidate index 1 reads
  // "candidate 2".
  EXPECT_EQ(testing::slurp(project),
            "# f.txt: k1 -> the file /u\n[[resolutions]]\nconflict_id = \"id1\"\nuse_file = \"/u\"\n\n"
            "# f.txt: k2 -> candidate 2\n[[resolutions]]\nconflict_id = \"id2\"\nprefer_candidate = 2\n\n"
            "# f.txt: k4 -> keep the file already in the output\n[[resolutions]]\nfile = \"f.txt\"\nkeep_existing = true\n");
}

// Two ways for a pass to stop early, and both set "aborted". They differ in what remains: an abort
// keeps the decisions made before it, while a failed write does not count the answer that it could
// not store.
TEST(ResolveWithHandlerTest, AbortAndFailedPersistEndThePass) {
  testing::TempDir dir;
  ScriptedHandler aborting({conflict_view::KeepExisting{}, conflict_view::Abort{}, conflict_view::KeepExisting{}});
  const auto aborted = conflict_handler::resolve_with_handler("f.txt", views(3), aborting, dir / "kelm.toml");
  EXPECT_TRUE(aborted.aborted);
  EXPECT_EQ(aborted.decisions.size(), 1u);
  // The third scripted answer is never asked for; the second question was the abort.
  EXPECT_EQ(aborting.asked_, 2u);

  const auto broken = dir.write("broken.toml", "a = [\n");
  std::vector<std::string> errors;
  ScriptedHandler answering({conflict_view::KeepExisting{}, conflict_view::KeepExisting{}});
  // The last argument receives the error text. It must be called once, since the pass ends at the
  // first answer that cannot be stored.
  const auto failed = conflict_handler::resolve_with_handler(
      "f.txt", views(2), answering, broken, [&](std::string_view line) { errors.emplace_back(line); });
  EXPECT_TRUE(failed.aborted);
  // The handler did answer, but a decision is recorded only once it is in the file, so the list
  // stays empty.
  EXPECT_TRUE(failed.decisions.empty());
  EXPECT_EQ(answering.asked_, 1u);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("[kelm] failed to persist interactive resolution: ")) << errors[0];
  EXPECT_EQ(testing::slurp(broken), "a = [\n");
}

}  // namespace
}  // namespace kelm::merge::resolution::persisted_resolution
