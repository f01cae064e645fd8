/*
 * Drives the commit that puts an analysed tree in the place of an output directory, and checks
 * that the output is afterwards the old tree or the new one, whole. A commit takes a lock beside
 * the output, compares the output with the identity the user confirmed, moves the artifacts into a
 * sibling staging directory, checks them and their inputs again, and then makes the switch. Hooks
 * let the tests fail, stop or kill it between stages. Full trees are compared and leftovers looked
 * for, since cleaning up is part of the contract.
 */
#include "kelm/merge/output/materialize/output_transaction.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <thread>

#include "merge/output/materialize/commit_fixture.h"
#include "kelm/platform/fs/lock.h"

namespace kelm::merge::output::materialize {
namespace {

using error::MergeError;
using testing::analysed_merge;
using testing::Files;
using testing::leftovers;
using testing::read_tree;
using testing::write_tree;

// The two trees share no path, so a half-finished switch would match neither of them.
const Files kAnalysed = {{"descriptor.mod", "name=\"merged\"\n"}, {"common/ideas/x.txt", "x = { }\n"}};
const Files kOld = {{"old.txt", "old\n"}, {"sub/keep.txt", "keep\n"}};

class CommitTest : public ::testing::Test {
 protected:
  // The switch relies on exchanging two directories in one step; where the file system cannot do
  // that, the tests are skipped instead of failing.
  void SetUp() override {
    if (!testing::exchange_supported(tmp_.path())) GTEST_SKIP() << "this file system cannot exchange directories";
  }
  std::filesystem::path out() const { return tmp_ / "out"; }
  // Plays the user's confirmation: the identity captured here authorises replacing just the tree
  // that is there now.
  OutputDirectoryIdentity confirm() const {
    auto identity = OutputDirectoryIdentity::capture(out());
    EXPECT_TRUE(identity.has_value());
    return *identity;
  }
  kelm::testing::TempDir tmp_;
};

std::string display(const std::expected<CommitOutcome, MergeError>& result) {
  return result ? std::string("ok") : result.error().display();
}

// What exists before the commit, whether the user confirmed, what changes after confirmation,
// and what the commit must say.
struct CommitCase {
  const char* name;
  std::function<void(const std::filesystem::path& out)> before;
  bool confirm;
  std::function<void(const std::filesystem::path& out)> after_confirmation;
  std::string expected;  // "ok" or the error's display text with {} for the output path
};

// A default identity means that no replacement was confirmed, which is enough for a missing or an
// empty output but not for one with files. A confirmed identity holds only as long as the tree is
// unchanged: a file added, removed, resized or rewritten at the same size, as old to OLD, makes it
// void, and so does a new empty directory.
TEST_F(CommitTest, AuthorisationAndConfirmedIdentity) {
  const auto none = [](const std::filesystem::path&) {};
  const auto old_tree = [](const std::filesystem::path& out) { write_tree(out, kOld); };
  const std::string changed = "merge output changed after replacement confirmation: {}";
  const CommitCase cases[] = {
      {"missing output", none, false, none, "ok"},
      {"empty output directory", [](const auto& out) { std::filesystem::create_directories(out); }, false, none, "ok"},
      {"non-empty without authorisation", old_tree, false, none,
       "commit requires explicit authorization to replace non-empty output {}"},
      {"non-empty with authorisation", old_tree, true, none, "ok"},
      {"missing but a replacement was confirmed", old_tree, true,
       [](const auto& out) { std::filesystem::remove_all(out); }, changed},
      {"a file gained", old_tree, true, [](const auto& out) { write_tree(out, {{"new.txt", "n"}}); }, changed},
      {"a file lost", old_tree, true, [](const auto& out) { std::filesystem::remove(out / "old.txt"); }, changed},
      {"a file changed, same size", old_tree, true, [](const auto& out) { write_tree(out, {{"old.txt", "OLD\n"}}); },
       changed},
      {"a file resized", old_tree, true, [](const auto& out) { write_tree(out, {{"old.txt", "old, longer\n"}}); },
       changed},
      {"an empty directory gained", old_tree, true,
       [](const auto& out) { std::filesystem::create_directories(out / "empty"); }, changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(out());
    c.before(out());
    // Captured before after_confirmation runs, so the identity describes the tree the user agreed
    // to and not the changed one.
    const OutputDirectoryIdentity expected = c.confirm ? confirm() : OutputDirectoryIdentity{};
    c.after_confirmation(out());
    // Read just before the commit, so that a refusal can be shown to leave even the changed tree
    // as it was.
    const Files before_commit = read_tree(out());
    auto result = std::move(analysed_merge(out(), kAnalysed)).commit(expected);
    std::string want = c.expected;
    if (const auto at = want.find("{}"); at != std::string::npos) want.replace(at, 2, out().string());
    EXPECT_EQ(display(result), want);
    EXPECT_EQ(read_tree(out()), result ? kAnalysed : before_commit);
    EXPECT_TRUE(leftovers(tmp_.path()).empty());
    // Nothing is left beside the output, not even the lock file.
    EXPECT_FALSE(std::filesystem::exists(tmp_ / ".out.kelm-lock"));
  }
}

TEST_F(CommitTest, LinksAtAndInsideTheOutputAreRefused) {
  write_tree(tmp_ / "elsewhere", kOld);
  // A link at the output path would lead the commit into a directory the user did not name. It is
  // refused, and the tree behind it must be unchanged.
  std::filesystem::create_directory_symlink(tmp_ / "elsewhere", out());
  auto at = std::move(analysed_merge(out(), kAnalysed)).commit({});
  EXPECT_EQ(display(at), "io error: merge output must be a real directory or not exist: " + out().string());
  EXPECT_EQ(read_tree(tmp_ / "elsewhere"), kOld);

  std::filesystem::remove(out());
  write_tree(out(), kOld);
  std::filesystem::create_symlink(tmp_ / "elsewhere", out() / "link");
  // A link inside the tree already stops the capture, so there is no identity with which such a
  // tree could be confirmed.
  auto captured = OutputDirectoryIdentity::capture(out());
  ASSERT_FALSE(captured.has_value());
  EXPECT_EQ(captured.error().display(),
            "validation error in " + (out() / "link").string() + ": replacement target contains a symlink or special file");
}

TEST_F(CommitTest, OutputWithoutAFinalNameFailsBeforeTheLock) {
  analyze::AnalyzedMerge merge = analysed_merge(out(), kAnalysed);
  // The lock and the staging directory are named after the output and lie beside it. The root has
  // no final name and no sibling, so neither path can be formed.
  merge.output = "/";
  EXPECT_EQ(display(std::move(merge).commit({})), "io error: merge output must name a directory with a sibling: /");
}

// The commit tries up to 1024 names in a row. With 1023 taken the last try succeeds; with 1024
// taken it gives up and creates no output.
TEST_F(CommitTest, StagingNamesAreSkippedWhenTakenUpTo1024) {
  for (const unsigned taken : {1023u, 1024u}) {
    SCOPED_TRACE(taken);
    // The first round leaves a committed tree, which the second would otherwise refuse as a
    // non-empty output.
    std::filesystem::remove_all(out());
    analyze::AnalyzedMerge merge = analysed_merge(out(), kAnalysed);
    // Read after the analysis is set up and right before the commit: the names from this number on
    // are the ones the commit will try, and a counter moved in between would leave some of them
    // free.
    const std::uint64_t next = peek_staging_counter();
    std::vector<std::filesystem::path> stale;
    for (std::uint64_t i = 0; i < taken; ++i) {
      stale.push_back(staging_path_for(out(), next + i));
      std::filesystem::create_directory(stale.back());
    }
    auto result = std::move(merge).commit({});
    if (taken == 1023) {
      EXPECT_EQ(display(result), "ok");
    } else {
      EXPECT_EQ(display(result), "io error: failed to allocate sibling staging directory for " + out().string());
      EXPECT_FALSE(std::filesystem::exists(out()));
    }
    for (const auto& path : stale) EXPECT_TRUE(std::filesystem::exists(path)) << path;  // never someone else's
    for (const auto& path : stale) std::filesystem::remove(path);
  }
}

// The second commit carries no authorisation, which was enough while the output was missing. If it
// checked before taking the lock, it could replace what the first one had put there.
TEST_F(CommitTest, ASecondCommitWaitsForTheLockThenFailsItsCheck) {
  analyze::AnalyzedMerge second = analysed_merge(out(), kAnalysed);
  auto held = platform::fs::FileLock::acquire(lock_path_for(out()), platform::fs::LockMode::Exclusive);
  ASSERT_TRUE(held.has_value());
  std::expected<CommitOutcome, MergeError> result = std::unexpected(MergeError::cancelled());
  // The thread cannot get past the lock while the test holds it, whether it starts at once or
  // late, so the tree below is in place before its check.
  std::thread committer([&] { result = std::move(second).commit({}); });
  // What a first commit holding the lock would do; the second must see it once it gets the lock.
  write_tree(out(), kOld);
  held->release();
  // The other thread writes result, so it may be read only after the join.
  committer.join();
  EXPECT_EQ(display(result), "commit requires explicit authorization to replace non-empty output " + out().string());
  EXPECT_EQ(read_tree(out()), kOld);
}

// Each case changes something the analysis relied on, between analysis and commit. The commit must
// refuse with a message for that case, create no output and leave no staging directory.
TEST_F(CommitTest, ChangesSinceAnalysisAreRefused) {
  struct Case {
    const char* name;
    std::function<void(analyze::AnalyzedMerge&)> change;
    std::string expected;
  };
  // Makes the commit resolve the product inputs again. The hook below fails to do so, which gives
  // the wrapped message ending in "gone".
  const auto product_guard = [](analyze::AnalyzedMerge& merge) {
    merge.commit_guard.emplace(analyze::CommitGuard{
        input::request::InputRequest(input::request::InputSource::from_path("/p/playset.json"), {}),
        product_input::ProductInputManifest::create({}).attestation()});
  };
  const Case cases[] = {
      {"analysed file edited",
       [](auto& merge) { write_tree(merge.artifacts.directory.path(), {{"descriptor.mod", "edited"}}); },
       "frozen merge analysis artifacts changed before commit"},
      {"analysed file added",
       [](auto& merge) { write_tree(merge.artifacts.directory.path(), {{"extra.txt", ""}}); },
       "frozen merge analysis artifacts changed before commit"},
      {"guarded prior file changed",
       [this](auto& merge) {
         // The guard is taken while the file holds "kept"; "KEPT" has the same length, so its size
         // does not give the change away.
         write_tree(tmp_ / "guarded", {{"kept.txt", "kept"}});
         const analyze::FileDecision decisions[] = {{"kept.txt", "keep_existing"}};
         merge.prior_output_guard = *analyze::guard_prior_output(tmp_ / "guarded", decisions);
         write_tree(tmp_ / "guarded", {{"kept.txt", "KEPT"}});
       },
       "output used by merge analysis changed before commit: " + (tmp_ / "guarded" / "kept.txt").string()},
      {"guarded prior file deleted",
       [this](auto& merge) {
         write_tree(tmp_ / "guarded", {{"kept.txt", "kept"}});
         const analyze::FileDecision decisions[] = {{"kept.txt", "keep_existing"}};
         merge.prior_output_guard = *analyze::guard_prior_output(tmp_ / "guarded", decisions);
         std::filesystem::remove(tmp_ / "guarded" / "kept.txt");
       },
       "output used by merge analysis changed before commit: " + (tmp_ / "guarded" / "kept.txt").string()},
      {"reviewed source deleted",
       [this](auto& merge) {
         // No file is created at this path, so the commit finds the reviewed source gone.
         merge.reviewed_sources[tmp_ / "mod" / "x.txt"] = std::string(64, '0');
       },
       "validation error in " + (tmp_ / "mod" / "x.txt").string() +
           ": reviewed source changed after analysis; analyze and review the updated input again"},
      {"product inputs cannot be resolved", product_guard,
       "input resolve: failed to revalidate product inputs before commit: gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(out());
    analyze::AnalyzedMerge merge = analysed_merge(out(), kAnalysed);
    c.change(merge);
    CommitHooks hooks;
    hooks.resolve_product_inputs = [](const input::request::InputRequest&)
        -> std::expected<product_input::ProductInputManifest, input::resolve::InputResolveError> {
      return std::unexpected(input::resolve::InputResolveError::io("/p", "gone"));
    };
    EXPECT_EQ(display(commit_analyzed_merge(std::move(merge), {}, hooks)), c.expected);
    EXPECT_FALSE(std::filesystem::exists(out()));
    EXPECT_TRUE(leftovers(tmp_.path()).empty());
  }
}

// The analysed tree is checked after it has been moved, in both ways of moving it; a link put
// into it is still named where the analysis left it.
TEST_F(CommitTest, ALinkPutIntoTheAnalysedFilesIsNamedWhereTheAnalysisLeftIt) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copied" : "renamed");
    std::filesystem::remove_all(out());
    analyze::AnalyzedMerge merge = analysed_merge(out(), kAnalysed);
    // Noted before the move, since the error must name this path and not the one in staging.
    const std::filesystem::path link = merge.artifacts.directory.path() / "common" / "link";
    // The link leads to the root directory: a check or a copy that followed it would run through
    // the whole file system.
    std::filesystem::create_symlink("/", link);
    CommitHooks hooks;
    hooks.copy_artifacts = copy;
    EXPECT_EQ(display(commit_analyzed_merge(std::move(merge), {}, hooks)),
              "validation error in " + link.string() + ": analyzed artifact contains a symlink or special file");
    EXPECT_FALSE(std::filesystem::exists(out()));
    EXPECT_TRUE(leftovers(tmp_.path()).empty());
  }
}

// The freeze keeps the digests of files that had settled; a file rewritten afterwards with as
// many bytes is read again all the same.
TEST_F(CommitTest, AFileRewrittenAfterTheFreezeIsReadAgain) {
  auto directory = analyze::AnalysisDirectory::create_in(tmp_.path());
  ASSERT_TRUE(directory.has_value());
  write_tree(directory->path(), kAnalysed);
  // Digests are kept only for files that have settled. Without the wait the freeze might keep
  // none, the commit would have to read the files anyway, and the test would prove nothing.
  if (!testing::wait_until_settled(directory->path())) GTEST_SKIP() << "this file system has no clock to read";
  auto frozen = analyze::freeze_artifacts(std::move(*directory));
  ASSERT_TRUE(frozen.has_value());
  // Confirms that a digest was kept for each file, so there is a stale one for the commit to see
  // through.
  EXPECT_EQ(frozen->digests.size(), kAnalysed.size());
  // Only x becomes y, so the content differs at equal length.
  write_tree(frozen->directory.path(), {{"common/ideas/x.txt", "y = { }\n"}});
  analyze::AnalyzedMerge merge;
  merge.output = out();
  merge.artifacts = std::move(*frozen);
  EXPECT_EQ(display(std::move(merge).commit({})), "frozen merge analysis artifacts changed before commit");
  EXPECT_FALSE(std::filesystem::exists(out()));
  EXPECT_TRUE(leftovers(tmp_.path()).empty());
}

TEST_F(CommitTest, ProductInputsAreComparedByTheirAttestation) {
  const auto manifest = [](std::string workshop_id) {
    return product_input::ProductInputManifest::create({{"1", 1, 236850, std::move(workshop_id), "9"}});
  };
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same);
    std::filesystem::remove_all(out());
    analyze::AnalyzedMerge merge = analysed_merge(out(), kAnalysed);
    // The guard holds what was attested at analysis; the hook plays the second look at commit
    // time. The two manifests differ only in the workshop id, and that alone must stop the commit.
    merge.commit_guard.emplace(analyze::CommitGuard{
        input::request::InputRequest(input::request::InputSource::from_path("/p/playset.json"), {}),
        manifest("1").attestation()});
    CommitHooks hooks;
    hooks.resolve_product_inputs = [&](const input::request::InputRequest&)
        -> std::expected<product_input::ProductInputManifest, input::resolve::InputResolveError> {
      return manifest(same ? "1" : "2");
    };
    auto result = commit_analyzed_merge(std::move(merge), {}, hooks);
    if (same) {
      EXPECT_EQ(display(result), "ok");
    } else {
      EXPECT_EQ(display(result), fmt::format("input resolve: product inputs changed during merge: expected {}, observed {}",
                                             manifest("1").digest, manifest("2").digest));
      EXPECT_EQ(result.error().path, "/p/playset.json");
    }
  }
}

// Overlap is judged on resolved paths and by whole components. linked/a is the mod itself reached
// through a link and is refused; mods/ab only begins with the same characters as mods/a and is
// allowed. The message still shows the output as the caller wrote it.
TEST_F(CommitTest, OutputMustLieApartFromEveryInputRoot) {
  write_tree(tmp_ / "mods" / "a", {{"descriptor.mod", "a"}});
  std::filesystem::create_directory_symlink(tmp_ / "mods", tmp_ / "linked");
  struct Case {
    const char* name;
    std::filesystem::path out;
    bool refused;
  };
  const Case cases[] = {
      {"equal to a mod", tmp_ / "mods" / "a", true},
      {"inside a mod", tmp_ / "mods" / "a" / "merged", true},
      {"around a mod", tmp_ / "mods", true},
      {"through a linked parent", tmp_ / "linked" / "a", true},
      {"a sibling whose name extends the mod's", tmp_ / "mods" / "ab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    analyze::AnalyzedMerge merge = analysed_merge(tmp_ / "out", kAnalysed);
    merge.output = c.out;
    merge.input_roots = {tmp_ / "mods" / "a"};
    auto result = std::move(merge).commit({});
    if (c.refused) {
      EXPECT_EQ(display(result), fmt::format("validation error: merge output {} overlaps the read-only input {}; "
                                             "choose a separate --out directory",
                                             c.out.string(), (tmp_ / "mods" / "a").string()));
    } else {
      EXPECT_EQ(display(result), "ok");
    }
    EXPECT_EQ(read_tree(tmp_ / "mods" / "a"), (Files{{"descriptor.mod", "a"}}));
  }
}

TEST_F(CommitTest, AFailureAfterAnyStageLeavesTheOutputAsItWas) {
  for (const bool prior : {false, true}) {
    // These stages come before the switch. commit_output is not among them, because after it the
    // new tree is already in place.
    for (const char* stage :
         {"validate_prior_output", "move_artifacts", "validate_commit_guards", "validate_transform_sources"}) {
      // Without kept files there is no prior-output stage to fail after.
      if (!prior && std::string_view(stage) == "validate_prior_output") continue;
      SCOPED_TRACE(std::string(stage) + (prior ? " over a prior output" : ""));
      std::filesystem::remove_all(out());
      if (prior) write_tree(out(), kOld);
      const OutputDirectoryIdentity expected = prior ? confirm() : OutputDirectoryIdentity{};
      analyze::AnalyzedMerge merge = analysed_merge(out(), kAnalysed);
      const analyze::FileDecision decisions[] = {{"old.txt", "keep_existing"}};
      if (prior) merge.prior_output_guard = *analyze::guard_prior_output(out(), decisions);
      CommitHooks hooks;
      bool reached = false;
      // Called when a stage is done; an error returned here ends the commit at that point.
      hooks.after_stage = [&](std::string_view name, const std::filesystem::path&) -> std::optional<MergeError> {
        if (name != stage) return std::nullopt;
        reached = true;
        return MergeError::cancelled();
      };
      auto result = commit_analyzed_merge(std::move(merge), expected, hooks);
      EXPECT_EQ(display(result), "merge analysis cancelled");
      // Shows that the cancellation came from the named stage and not from somewhere else.
      EXPECT_TRUE(reached);
      // This holds without a prior output too: a missing directory is captured as the default
      // identity.
      EXPECT_EQ(*OutputDirectoryIdentity::capture(out()), expected);
      EXPECT_TRUE(leftovers(tmp_.path()).empty());
    }
  }
}

TEST_F(CommitTest, AnEmptyOutputRemovedForTheSwitchComesBackWhenTheCommitFails) {
  std::filesystem::create_directories(out());
  CommitHooks hooks;
  // Fails after whichever stage reports first. An empty output needs no confirmation, but the
  // directory the user had must exist again after the failure.
  hooks.after_stage = [](std::string_view, const std::filesystem::path&) -> std::optional<MergeError> {
    return MergeError::cancelled();
  };
  EXPECT_FALSE(commit_analyzed_merge(analysed_merge(out(), kAnalysed), {}, hooks).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(out()));
}

TEST_F(CommitTest, CopyFallbackStagesTheSameTree) {
  CommitHooks hooks;
  // Asks for copying where a rename would do, so the other way of filling the staging directory is
  // covered too.
  hooks.copy_artifacts = true;
  EXPECT_EQ(display(commit_analyzed_merge(analysed_merge(out(), kAnalysed), {}, hooks)), "ok");
  EXPECT_EQ(read_tree(out()), kAnalysed);
  EXPECT_TRUE(leftovers(tmp_.path()).empty());
}

TEST_F(CommitTest, AStagingPathSwappedForALinkIsLeftAlone) {
  write_tree(tmp_ / "victim", {{"precious.txt", "p"}});
  CommitHooks hooks;
  // Moves the real staging directory away and puts a link to unrelated files under its name. A
  // cleanup that went by the name alone would delete the victim's files.
  hooks.after_stage = [&](std::string_view, const std::filesystem::path& staging) -> std::optional<MergeError> {
    std::filesystem::rename(staging, tmp_ / "moved-away");
    std::filesystem::create_directory_symlink(tmp_ / "victim", staging);
    return MergeError::cancelled();
  };
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(commit_analyzed_merge(analysed_merge(out(), kAnalysed), {}, hooks).has_value());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The commit notices that the directory under the name is not the one it made, and it says so
  // instead of deleting.
  EXPECT_NE(err.find("[merge] warning: transaction no longer owns transaction staging directory"), std::string::npos)
      << err;
  EXPECT_EQ(read_tree(tmp_ / "victim"), (Files{{"precious.txt", "p"}}));
  EXPECT_EQ(read_tree(tmp_ / "moved-away"), kAnalysed);
}

// The child half of the crash test: run by the parent in a process of its own, it commits over
// the output and kills itself with SIGKILL right after the named stage.
TEST(CommitKillChild, CommitsThenDies) {
  // In an ordinary run the variables are unset and the test is skipped; the parent sets both and
  // selects this test by filter.
  const char* out_env = std::getenv("KELM_COMMIT_KILL_OUT");
  const char* stage_env = std::getenv("KELM_COMMIT_KILL_AT");
  if (out_env == nullptr || stage_env == nullptr) GTEST_SKIP() << "run by CommitTest.ASigkillAtAnyPointLeavesOneWholeTree";
  const std::filesystem::path out = out_env;
  const std::string stage = stage_env;
  const OutputDirectoryIdentity expected = *OutputDirectoryIdentity::capture(out);
  CommitHooks hooks;
  hooks.after_stage = [&](std::string_view name, const std::filesystem::path&) -> std::optional<MergeError> {
    // SIGKILL cannot be caught, so no destructor or cleanup runs: the disk keeps what a crash at
    // this point would leave.
    if (name == stage) ::kill(::getpid(), SIGKILL);
    return std::nullopt;
  };
  (void)commit_analyzed_merge(analysed_merge(out, kAnalysed), expected, hooks);
}

TEST_F(CommitTest, ASigkillAtAnyPointLeavesOneWholeTree) {
  // The first three stages lie before the switch and must leave the old tree; after commit_output
  // the new one must be there.
  for (const char* stage : {"move_artifacts", "validate_commit_guards", "validate_transform_sources", "commit_output"}) {
    SCOPED_TRACE(stage);
    std::filesystem::remove_all(out());
    write_tree(out(), kOld);
    // Everything the child needs is built before the fork: it only calls execve.
    std::vector<std::string> env_text = {"KELM_COMMIT_KILL_OUT=" + out().string(),
                                         std::string("KELM_COMMIT_KILL_AT=") + stage};
    // Without the sharding variables of ctest, which could leave the child's one test out.
    for (char** e = environ; *e != nullptr; ++e) {
      if (!std::string_view(*e).starts_with("GTEST_")) env_text.emplace_back(*e);
    }
    // Pointers into env_text, taken once that vector is complete: growing it afterwards could move
    // the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string arg0 = "kelm_core_tests";
    std::string filter = "--gtest_filter=CommitKillChild.CommitsThenDies";
    char* argv[] = {arg0.data(), filter.data(), nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // If execve fails, the child leaves with 127 through _exit, which skips the exit handlers and
    // unflushed buffers it inherited from the parent.
    if (child == 0) {
      ::execve("/proc/self/exe", argv, envp.data());
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit, be it from a skipped test or a failed execve, does not count as the kill and
    // stops the test here.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const Files now = read_tree(out());
    EXPECT_TRUE(now == kOld || now == kAnalysed);
    EXPECT_EQ(now == kAnalysed, std::string_view(stage) == "commit_output");
  }
  // The killed runs left their staging and analysis directories; with nobody holding the lock or
  // the analysis directories, the next run beside the output sweeps them all.
  ASSERT_FALSE(leftovers(tmp_.path()).empty());
  {
    // A shared holder is enough to keep the sweep off. The end of this block releases the lock,
    // which the sweep below needs.
    auto held = platform::fs::FileLock::acquire(lock_path_for(out()), platform::fs::LockMode::Shared);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(sweep_stale_staging(out()), 0u);  // a live run holds the lock
  }
  // An analysis directory nobody holds (its run was killed during the analysis) and a live one.
  std::filesystem::create_directories(tmp_ / ".kelm-merge-analysis-killed" / "common");
  // Stays held to the end of the test, which is what tells it from the abandoned directory next to
  // it.
  auto live = analyze::AnalysisDirectory::create_in(tmp_.path());
  ASSERT_TRUE(live.has_value());
  EXPECT_GT(sweep_stale_staging(out()), 0u);
  EXPECT_EQ(analyze::sweep_stale_analysis_directories(tmp_.path()), 1u);
  // The stale one goes with a removal of its own that outlives the sweep.
  const std::vector<std::string> only_live{live->path().filename().string()};
  // Waits at most 1500 times 20 ms, or 30 seconds, for that removal to finish.
  for (int wait = 0; wait < 1500 && leftovers(tmp_.path()) != only_live; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(leftovers(tmp_.path()), only_live);
  EXPECT_EQ(read_tree(out()), kAnalysed);
}

TEST_F(CommitTest, AStopIsHonouredUpToTheSwitchAndNeverAfter) {
  // The commit asks before each of its four stages; a stop at any of them leaves the output.
  for (int allowed = 0; allowed <= 4; ++allowed) {
    SCOPED_TRACE(allowed);
    std::filesystem::remove_all(out());
    write_tree(out(), kOld);
    const OutputDirectoryIdentity expected = confirm();
    CommitHooks hooks;
    int asked = 0;
    // The answer turns to stop once more than allowed questions were asked: with 0 the first one
    // stops the commit, with 3 the fourth. With 4 a fifth question would also be answered with
    // stop, so "ok" shows that none is asked after the switch.
    hooks.stop_requested = [&] { return ++asked > allowed; };
    auto result = commit_analyzed_merge(analysed_merge(out(), kAnalysed), expected, hooks);
    EXPECT_EQ(display(result), allowed < 4 ? "merge analysis cancelled" : "ok");
    EXPECT_EQ(read_tree(out()), allowed < 4 ? kOld : kAnalysed);
    EXPECT_TRUE(leftovers(tmp_.path()).empty());
  }
}

// A fatal error gives 1, whether it shows in the status or only in the count: Ready with 3 fatal
// errors still gives 1. Without one, Blocked and PartialSuccess give 2 and Ready gives 0.
TEST(CommitExitStatus, FatalThenBlockedOrPartialThenZero) {
  using model::merge::MergeReportStatus;
  struct Case {
    MergeReportStatus status;
    std::uint64_t fatal_errors;
    std::uint32_t exit;
  };
  const Case cases[] = {
      {MergeReportStatus::Ready, 0, 0},         {MergeReportStatus::PartialSuccess, 0, 2},
      {MergeReportStatus::Blocked, 0, 2},       {MergeReportStatus::Fatal, 0, 1},
      {MergeReportStatus::Blocked, 1, 1},       {MergeReportStatus::Ready, 3, 1},
  };
  for (const auto& c : cases) {
    model::merge::MergeReportValidation validation;
    validation.fatal_errors = c.fatal_errors;
    EXPECT_EQ(commit_exit_status(c.status, validation), c.exit);
  }
}

}  // namespace
}  // namespace kelm::merge::output::materialize
