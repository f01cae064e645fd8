// Writing repair plans in place with backups, restoring them, and patch mods.
#include "kelm/repair/apply_repairs.h"

#include <sys/resource.h>

#include <csignal>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kelm/platform/hash/sha256.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::repair {
namespace {

using model::game_path::GamePathBuf;
using testing::slurp;
using testing::TempDir;

// Holds one temporary tree with the mods and the data directory. `tmp` is declared before `env`,
// so on destruction the environment is restored before the tree goes away.
struct Fixture {
  TempDir tmp;
  testing::ScopedEnv env;
  // Order matters: the position of a plan here becomes the number of its backup, so files[1] is
  // copied to `files/1`.
  std::vector<FileRepair> files;

  // Points the data directory into `tmp`, so that backups land under backup_root() and not in the
  // user's own data directory.
  Fixture() { env.set("KELM_DATA_DIR", (tmp / "data").string()); }

  // A file of mod `mod` at `path` under tmp/mods/{mod}, planned from `before` to `after`.
  void add(const std::string& mod, std::string_view path, std::string before, std::string after) {
    // Writes the `before` text to disk, so the source matches sha256_before until a test changes
    // it. `path` must be a valid game path, since the parse result is dereferenced unchecked.
    const auto source = tmp.write("mods/" + mod + "/" + std::string(path), before);
    files.push_back(FileRepair{mod, *GamePathBuf::parse(path), source, {"note"}, platform::hash::sha256_hex(before),
                               platform::hash::sha256_hex(after), before, after});
  }

  std::filesystem::path backup_root() const { return tmp / "data" / "repair-backups"; }
};

TEST(RepairInPlace, BacksUpEveryFileThenWritesTheRepairs) {
  Fixture f;
  f.add("m", "events/a.txt", "a }\n", "a\n");
  f.add("m", "events/b.txt", "b }\n", "b\n");
  const auto done = repair_in_place(f.files);
  ASSERT_TRUE(done.has_value()) << done.error().display();
  EXPECT_EQ(done->written, 2u);
  EXPECT_EQ(done->backup_dir.parent_path(), f.backup_root());
  EXPECT_EQ(slurp(f.files[0].source), "a\n");
  EXPECT_EQ(slurp(f.files[1].source), "b\n");
  // The copies hold the text from before the repair and are named by position, so equal file names
  // in different folders cannot collide.
  EXPECT_EQ(slurp(done->backup_dir / "files" / "0"), "a }\n");
  EXPECT_EQ(slurp(done->backup_dir / "files" / "1"), "b }\n");
  const std::string manifest = slurp(done->backup_dir / "manifest.json");
  EXPECT_NE(manifest.back(), '\n');
  const auto json = nlohmann::ordered_json::parse(manifest);
  ASSERT_EQ(json["files"].size(), 2u);
  const auto& first = json["files"][0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  // ordered_json keeps the keys in the order they appear in the text, so this compares the written
  // order too.
  EXPECT_EQ(keys, (std::vector<std::string>{"mod_id", "path", "source", "mod_root", "backup", "sha256_before",
                                            "sha256_after"}));
  // Source and mod root are recorded as canonical absolute paths, so a later restore does not
  // depend on the directory it is run from. The backup path stays relative to the backup
  // directory.
  EXPECT_EQ(first["source"], std::filesystem::canonical(f.files[0].source).string());
  EXPECT_EQ(first["mod_root"], std::filesystem::canonical(f.tmp / "mods/m").string());
  EXPECT_EQ(first["backup"], "files/0");
  EXPECT_EQ(first["path"], "events/a.txt");
  EXPECT_EQ(first["sha256_before"], f.files[0].sha256_before);
  // Pins the two-space indentation of the manifest.
  EXPECT_NE(manifest.find("\n  \"files\": [\n    {\n      \"mod_id\": \"m\",\n"), std::string::npos) << manifest;
}

TEST(RepairInPlace, FileEditedAfterPlanningStopsBeforeAnyBackup) {
  Fixture f;
  f.add("m", "events/a.txt", "a }\n", "a\n");
  // The file no longer hashes to sha256_before. Writing the planned text now would discard this
  // edit, so the run must stop first.
  f.tmp.write("mods/m/events/a.txt", "edited\n");
  const auto done = repair_in_place(f.files);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().display(), f.files[0].source.string() + " changed since the repairs were planned; plan them again");
  // The hash check comes before the first backup: not even the root directory has been created.
  EXPECT_FALSE(std::filesystem::exists(f.backup_root()));
}

TEST(RepairInPlace, FailureMidwayLeavesEachSourceWholeAndNamesTheBackups) {
  Fixture f;
  f.add("m", "events/a.txt", "a }\n", "a\n");
  // The planned text is 64 KiB, twice the limit set below, while the originals and the first
  // repair are a few bytes each.
  f.add("m", "events/b.txt", "b }\n", std::string(64 * 1024, 'b'));
  // Files may not grow past 32 KiB: the copies and the first repair fit, the second does not.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action kills the process. With the signal
  // ignored, the write fails with an error that the code can report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Starts from the old limits and lowers only the soft one. The hard limit stays, so an
  // unprivileged process can raise the soft limit again afterwards.
  rlimit small = old;
  small.rlim_cur = 32 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto done = repair_in_place(f.files);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  // Limit and handler are already restored here, because a failed ASSERT leaves the test at once
  // and later tests share the process.
  ASSERT_FALSE(done.has_value());
  EXPECT_NE(done.error().display().find("; the originals are in " + f.backup_root().string()), std::string::npos)
      << done.error().display();
  // A failure does not roll back earlier files: the first keeps its repair and the second its
  // original text. The backup directory named in the error is the way back.
  EXPECT_EQ(slurp(f.files[0].source), "a\n");
  EXPECT_EQ(slurp(f.files[1].source), "b }\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.files[1].source.parent_path()),
                          std::filesystem::directory_iterator()),
            2);  // no temporary file left beside the sources
}

// The manifest must name files that a restore can reach and write: one reached through a link
// inside its mod cannot be, so it is not repaired either.
TEST(RepairInPlace, FileBehindALinkInsideItsModIsRefusedBeforeAnyBackup) {
  // The plan is built by hand, since Fixture::add would create a plain file. Its hashes match the
  // linked file's content, so the link is the only reason left to refuse.
  Fixture f;
  f.tmp.write("elsewhere/a.txt", "a }\n");
  std::filesystem::create_directories(f.tmp / "mods/m");
  std::filesystem::create_directory_symlink(f.tmp / "elsewhere", f.tmp / "mods/m/events");
  f.files.push_back(FileRepair{"m", *GamePathBuf::parse("events/a.txt"), f.tmp / "mods/m/events/a.txt", {"note"},
                               platform::hash::sha256_hex(std::string_view("a }\n")),
                               platform::hash::sha256_hex(std::string_view("a\n")), "a }\n", "a\n"});
  const auto done = repair_in_place(f.files);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().display(), (f.tmp / "mods/m/events/a.txt").string() +
                                        " is reached through a symbolic link inside its mod; a repair there could "
                                        "not be undone");
  EXPECT_EQ(slurp(f.tmp / "elsewhere/a.txt"), "a }\n");
  EXPECT_FALSE(std::filesystem::exists(f.backup_root()));
}

// A file is put back only while it still hashes to sha256_after. Anything else holds later work,
// so it is left alone and listed in `left`, and the restore as a whole still succeeds.
TEST(RestoreBackup, PutsBackOnlyFilesStillHoldingTheRepair) {
  Fixture f;
  f.add("m", "events/a.txt", "a }\n", "a\n");
  f.add("m", "events/b.txt", "b }\n", "b\n");
  const auto done = repair_in_place(f.files);
  ASSERT_TRUE(done.has_value());
  f.tmp.write("mods/m/events/b.txt", "user edit\n");
  const auto report = restore_backup(done->backup_dir);
  ASSERT_TRUE(report.has_value()) << report.error().display();
  EXPECT_EQ(report->restored, std::vector<std::filesystem::path>{f.files[0].source});
  EXPECT_EQ(report->left, std::vector<std::filesystem::path>{f.files[1].source});
  EXPECT_EQ(slurp(f.files[0].source), "a }\n");
  EXPECT_EQ(slurp(f.files[1].source), "user edit\n");
}

// Unlike the manifest paths, a copy's content is checked only when its entry's turn comes, so
// entries before the damaged one are already restored when the error is returned.
TEST(RestoreBackup, DamagedCopyStopsAfterTheEarlierEntries) {
  Fixture f;
  f.add("m", "events/a.txt", "a }\n", "a\n");
  f.add("m", "events/b.txt", "b }\n", "b\n");
  const auto done = repair_in_place(f.files);
  ASSERT_TRUE(done.has_value());
  // TempDir::write is given paths relative to the temporary root, hence the conversion.
  f.tmp.write(std::filesystem::relative(done->backup_dir / "files" / "1", f.tmp.path()).string(), "changed");
  const auto report = restore_backup(done->backup_dir);
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().display(), "the backup of " + f.files[1].source.string() + " is damaged");
  EXPECT_EQ(slurp(f.files[0].source), "a }\n");
}

// A manifest written by hand: every entry is checked before a byte is written.
TEST(RestoreBackup, CraftedManifestsAreRefusedWithoutWriting) {
  struct Case {
    const char* name;
    std::string path;
    std::string source_rel;  // under tmp
    std::string backup;
    std::string message;     // with {source} and {dir}
  };
  // An entry is accepted when its backup lies inside the backup directory and its source is the
  // mod's folder followed by a game path that may be repaired. Each row breaks one of these. In
  // the last one the text of the path fits, but `linked` is a symbolic link that leads out of the
  // mod.
  const std::vector<Case> cases = {
      {"backup with ..", "events/a.txt", "mods/m/events/a.txt", "../x", "the backup of {source} is not inside {dir}"},
      {"absolute backup", "events/a.txt", "mods/m/events/a.txt", "/etc/passwd", "the backup of {source} is not inside {dir}"},
      {"source off its path", "events/a.txt", "mods/m/other/a.txt", "files/0",
       "manifest entry {source} does not name events/a.txt inside its mod"},
      {"not a script path", "localisation/a_l_english.yml", "mods/m/localisation/a_l_english.yml", "files/0",
       "manifest entry {source} does not name localisation/a_l_english.yml inside its mod"},
      {"symlinked folder", "linked/a.txt", "mods/m/linked/a.txt", "files/0",
       "manifest entry {source} does not name linked/a.txt inside its mod"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.tmp.write("outside/a.txt", "repaired");
    std::filesystem::create_directories(f.tmp / "mods/m");
    std::filesystem::create_directory_symlink(f.tmp / "outside", f.tmp / "mods/m/linked");
    const auto source = f.tmp / c.source_rel;
    // For the linked row the path already exists, because it resolves to outside/a.txt. The other
    // rows get a plain file with the repaired text.
    if (!std::filesystem::exists(source)) f.tmp.write(c.source_rel, "repaired");
    const auto dir = f.tmp / "backup";
    f.tmp.write("backup/files/0", "original");
    // Both hashes are true for the files on disk, so a refusal can come only from the paths.
    nlohmann::ordered_json entry = {{"mod_id", "m"},
                                    {"path", c.path},
                                    {"source", source.string()},
                                    {"backup", c.backup},
                                    {"sha256_before", platform::hash::sha256_hex(std::string_view("original"))},
                                    {"sha256_after", platform::hash::sha256_hex(std::string_view("repaired"))}};
    f.tmp.write("backup/manifest.json", nlohmann::ordered_json{{"files", {entry}}}.dump());
    const auto report = restore_backup(dir);
    ASSERT_FALSE(report.has_value()) << c.name;
    std::string expected = c.message;
    // Every message contains `{source}`, which is 8 characters long, so find cannot miss. `{dir}`
    // appears in some rows only and is therefore looked up first.
    expected.replace(expected.find("{source}"), 8, source.string());
    if (const auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, dir.string());
    EXPECT_EQ(report.error().display(), expected) << c.name;
    EXPECT_EQ(slurp(source), "repaired") << c.name;
    // The link's target must be unchanged too, since a write through the link would land here.
    EXPECT_EQ(slurp(f.tmp / "outside/a.txt"), "repaired") << c.name;
  }
}

// Manifests of older versions recorded the source as given on the command line. A relative
// source lies under the recorded mod root; without an absolute one it is refused (the test's
// directory does not hold it), and nothing is written, not even the valid entry before it.
TEST(RestoreBackup, RelativeSourcesOfOlderManifests) {
  struct Case {
    const char* name;
    std::string source;
    // When absent, the key is left out of the manifest altogether, as in manifests that do not
    // record a root.
    std::optional<std::string> mod_root;  // "{root}" is the mod's absolute directory
    std::string error;                     // empty: both files are restored
  };
  // With root tmp/mods/m, the source `m/events/a.txt` minus its game path leaves `m`, the root's
  // own name, so it means tmp/mods/m/events/a.txt. `events/a.txt` alone leaves nothing and means
  // the same file. A relative root is no better than none. An absolute source must still lie under
  // the recorded root, so `{root}/../n` is refused.
  const std::vector<Case> cases = {
      {"under the recorded root", "m/events/a.txt", "{root}", ""},
      {"game path alone under the recorded root", "events/a.txt", "{root}", ""},
      {"no mod root", "m/events/a.txt", std::nullopt,
       "the backup of m/events/a.txt was made from a relative path; run the restore from the directory that holds m, "
       "where the repair ran"},
      {"run inside the mod", "./events/a.txt", std::nullopt,
       "the backup of ./events/a.txt was made from a relative path; run the restore from the directory that holds "
       "events/a.txt, where the repair ran"},
      {"relative mod root", "m/events/a.txt", "mods/m",
       "the backup of m/events/a.txt was made from a relative path; run the restore from the directory that holds m, "
       "where the repair ran"},
      {"source off its game path", "m/other/a.txt", "{root}",
       "manifest entry m/other/a.txt does not name events/a.txt inside its mod"},
      {"absolute source outside the recorded root", "{root}/../n/events/a.txt", "{root}",
       "manifest entry {root}/../n/events/a.txt does not name events/a.txt inside its mod"},
  };
  for (const Case& c : cases) {
    Fixture f;
    const std::string root = (f.tmp / "mods/m").string();
    // Replaces the first `{root}` only, which is enough because no text above contains it twice.
    const auto fill = [&](std::string text) {
      if (const auto at = text.find("{root}"); at != std::string::npos) text.replace(at, 6, root);
      return text;
    };
    const auto sha = [](std::string_view text) { return platform::hash::sha256_hex(text); };
    f.tmp.write("mods/m/events/a.txt", "a\n");
    f.tmp.write("mods/m/events/b.txt", "b\n");
    f.tmp.write("mods/n/events/a.txt", "a\n");
    f.tmp.write("backup/files/0", "b }\n");
    f.tmp.write("backup/files/1", "a }\n");
    // This entry is valid and comes first. If b.txt is unchanged after a refusal, the whole
    // manifest was checked before the first write.
    nlohmann::ordered_json valid = {{"mod_id", "m"},          {"path", "events/b.txt"},
                                    {"source", root + "/events/b.txt"}, {"backup", "files/0"},
                                    {"sha256_before", sha("b }\n")}, {"sha256_after", sha("b\n")}};
    nlohmann::ordered_json entry = {{"mod_id", "m"}, {"path", "events/a.txt"}, {"source", fill(c.source)}};
    if (c.mod_root) entry["mod_root"] = fill(*c.mod_root);
    entry["backup"] = "files/1";
    entry["sha256_before"] = sha("a }\n");
    entry["sha256_after"] = sha("a\n");
    f.tmp.write("backup/manifest.json", nlohmann::ordered_json{{"files", {valid, entry}}}.dump(2));
    const auto report = restore_backup(f.tmp / "backup");
    if (c.error.empty()) {
      ASSERT_TRUE(report.has_value()) << c.name << ": " << report.error().display();
      // Relative sources are reported as absolute paths joined to the root, in manifest order.
      EXPECT_EQ(report->restored, (std::vector<std::filesystem::path>{root + "/events/b.txt", root + "/events/a.txt"}))
          << c.name;
      // Nothing was resolved against the current directory, so there is no base directory to
      // report.
      EXPECT_FALSE(report->relative_to.has_value()) << c.name;
      EXPECT_EQ(slurp(f.tmp / "mods/m/events/a.txt"), "a }\n") << c.name;
      continue;
    }
    ASSERT_FALSE(report.has_value()) << c.name;
    EXPECT_EQ(report.error().display(), fill(c.error)) << c.name;
    EXPECT_EQ(slurp(f.tmp / "mods/m/events/a.txt"), "a\n") << c.name;
    EXPECT_EQ(slurp(f.tmp / "mods/m/events/b.txt"), "b\n") << c.name;
    // The copy in mod `n` has the same content and hash as the one in `m`, so only the path check
    // keeps the restore away from it.
    EXPECT_EQ(slurp(f.tmp / "mods/n/events/a.txt"), "a\n") << c.name;
  }
}

// nlohmann's default parse accepts a repeated key without an error, so the restore has to detect
// it itself. The message begins with the backup directory.
TEST(RestoreBackup, RepeatedManifestKeyIsAnError) {
  TempDir tmp;
  tmp.write("b/manifest.json", R"({"files": [], "files": []})");
  const auto report = restore_backup(tmp / "b");
  ASSERT_FALSE(report.has_value());
  EXPECT_TRUE(report.error().display().starts_with((tmp / "b").string() + ": ")) << report.error().display();
}

// The output directory does not exist yet. Repaired files go to their game paths below it, and the
// mod's own file keeps its text. Double quotes in the name become single ones, because the name
// stands inside a quoted string in descriptor.mod.
TEST(WritePatchMod, WritesFilesAndDescriptorIntoAnEmptyDirectory) {
  Fixture f;
  f.add("m", "events/a.txt", "a }\n", "a\n");
  const auto out = f.tmp / "patch";
  ASSERT_TRUE(write_patch_mod(f.files, out, "Say \"hi\"").has_value());
  EXPECT_EQ(slurp(out / "events/a.txt"), "a\n");
  EXPECT_EQ(slurp(out / "descriptor.mod"), "name=\"Say 'hi'\"\ntags={\n\t\"Fixes\"\n}\n");
  EXPECT_EQ(slurp(f.files[0].source), "a }\n");
}

TEST(WritePatchMod, Refusals) {
  Fixture f;
  f.add("m", "events/a.txt", "a }\n", "a\n");
  f.add("n", "events/a.txt", "a }\n", "a\n");
  f.tmp.write("full/.hidden", "");
  // Passes only the first plan, so the clash between `m` and `n` cannot be the cause. A single
  // hidden, empty file is enough to make the directory count as not empty.
  auto full = write_patch_mod(std::span(f.files).first(1), f.tmp / "full", "x");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().display(), (f.tmp / "full").string() + " is not empty; write the patch mod into a new or empty directory");
  // Both plans target events/a.txt, and a patch mod has one file per game path. This is refused
  // even though the two repaired texts are equal.
  auto twice = write_patch_mod(f.files, f.tmp / "new", "x");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().display(), "events/a.txt is repaired in both m and n; one patch mod can hold only one");
}

// Looks for a `workshop` folder directly followed by `content`, ignoring case.
// `workshop/items/content` fails because the two are not adjacent. The paths do not exist, so the
// answer has to come from their text.
TEST(IsWorkshopItem, WorkshopFollowedByContent) {
  EXPECT_TRUE(is_workshop_item("/no/such/steamapps/workshop/content/236850/123/events"));
  EXPECT_TRUE(is_workshop_item("/no/such/Workshop/Content/1"));
  EXPECT_FALSE(is_workshop_item("/no/such/workshop/items/content"));
  EXPECT_FALSE(is_workshop_item("/no/such/mods/content"));
}

}  // namespace
}  // namespace kelm::repair
