/*
 * Installs validated packages into temporary stores, then reads the stores back as a listing and
 * as a catalogue. A package lands in `<id>/<version>+<digest prefix>`, so content decides the
 * directory: equal packages share one, and differing packages of one version sit side by side. The
 * listing collects unreadable entries as error texts instead of failing, and the catalogue merges
 * what is installed with built-in manifests. Links inside the store are refused throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "package_builder.h"
#include "kelm/plugin/store/artifact.h"
#include "kelm/plugin/store/install.h"
#include "kelm/plugin/store/listing.h"
#include "testing/temp_dir.h"

namespace kelm::plugin::store {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::TempDir;

// A valid package; `data` goes into an extra file, so two packages of one version can differ
// in one byte.
ValidatedPackage package(std::string_view id, std::string_view version, std::string_view data = "") {
  // `value()` throws if validation refuses the package, so a broken fixture ends the test at once.
  // `data.txt` is not listed in the manifest but still counts towards the digest.
  auto files = testing::minimal_package(id, version);
  files.push_back({"data.txt", bytes_of(data)});
  return validate(std::move(files)).value();
}

// Keeps the order of the listing, so comparing the result checks sorting as well as content.
std::vector<fs::path> listed_paths(const StoreListing& listing) {
  std::vector<fs::path> paths;
  for (const InstalledVersion& v : listing.versions) paths.push_back(v.path);
  return paths;
}

TEST(Install, TheSameContentTwiceIsInstalledOnce) {
  TempDir t;
  const fs::path root = t / "data" / "plugins" / "store";  // parents created on the way
  const ValidatedPackage p = package("fonts", "0.1.14");
  const auto first = install(root, p);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->kind, InstallOutcome::Kind::Installed);
  // The directory name is the version, a plus sign and the first 12 hex digits of the digest.
  // `canonical` needs an existing path, so the expected value can be built only after `install`
  // has created the root.
  EXPECT_EQ(first->path, fs::canonical(root) / "fonts" / ("0.1.14+" + p.digest.substr(0, 12)));
  EXPECT_EQ(first->path, version_dir(fs::canonical(root), p));
  EXPECT_EQ(testing::slurp(first->path / "kelm-plugin.toml"), testing::manifest_text("fonts", "0.1.14"));
  EXPECT_TRUE(fs::is_regular_file(first->path / "bin" / "fonts.dll"));

  fs::remove(first->path / "data.txt");  // so a second write would show
  const auto second = install(root, p);
  ASSERT_TRUE(second) << second.error().display();
  // The existing directory alone makes the second call report AlreadyInstalled with the same path,
  // and its content is left as it is.
  EXPECT_EQ(*second, (InstallOutcome{InstallOutcome::Kind::AlreadyInstalled, first->path}));
  EXPECT_FALSE(fs::exists(first->path / "data.txt"));
  // A single entry also shows that no staging directory remained.
  EXPECT_EQ(testing::entry_names(root / "fonts"), std::vector<std::string>{p.version_dir_name()});
}

TEST(Install, RacingInstallsOfOnePackageBothSucceed) {
  TempDir t;
  const ValidatedPackage p = package("fonts", "1.0.0");
  // The slots start out as errors, so a thread that never stored its result would fail the checks
  // below. The vector is sized up front and not resized, which keeps the references held by the
  // threads valid.
  std::vector<std::expected<InstallOutcome, IoError>> outcomes(4, std::unexpected(IoError::other("not run")));
  std::vector<std::thread> threads;
  // The threads share the package for reading, and each writes its own slot, so no lock is needed.
  // The results may be read only after the joins.
  for (auto& outcome : outcomes) threads.emplace_back([&] { outcome = install(t.path(), p); });
  for (auto& thread : threads) thread.join();
  int installed = 0;
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(outcome) << outcome.error().display();
    // Adds 1 for an outcome of kind Installed and 0 otherwise.
    installed += outcome->kind == InstallOutcome::Kind::Installed;
    EXPECT_EQ(outcome->path, outcomes[0]->path);
  }
  // One thread puts the directory in place. The other three find it there and must report success
  // with the same path, not an error.
  EXPECT_EQ(installed, 1);
  EXPECT_EQ(testing::entry_names(t / "fonts"), std::vector<std::string>{p.version_dir_name()});
}

TEST(Install, AFailedCopyLeavesNothingBehind) {
  TempDir t;
  // A file `a` and a file `a/b` cannot both exist, whichever comes first.
  for (const auto& order : {std::vector<std::string>{"a", "a/b"}, std::vector<std::string>{"a/b", "a"}}) {
    auto files = testing::minimal_package();
    for (const std::string& path : order) files.push_back({path, bytes_of(path)});
    // Validation accepts this package because the two paths are different. The conflict appears
    // only when the files are written to disk.
    const ValidatedPackage p = validate(std::move(files)).value();
    const auto outcome = install(t.path(), p);
    EXPECT_FALSE(outcome) << order[0];
    // Neither a staging directory nor a partial version directory may stay, or a later listing
    // could pick it up.
    EXPECT_EQ(testing::entry_names(t / "fonts"), std::vector<std::string>{}) << order[0];
  }
}

TEST(Install, RefusesALinkedPluginDirectory) {
  TempDir t;
  fs::create_directories(t / "store");
  fs::create_directories(t / "elsewhere");
  // The plugin's own directory is a link out of the store. If it were followed, the files would
  // land in `elsewhere`, which the last check shows to be still empty.
  fs::create_directory_symlink(t / "elsewhere", t / "store" / "fonts");
  const auto outcome = install(t / "store", package("fonts", "1.0.0"));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "installed artifact links are not supported");
  EXPECT_TRUE(fs::is_empty(t / "elsewhere"));
}

TEST(StoreSubdir, CreatesAndChecksEachComponent) {
  TempDir t;
  fs::create_directories(t / "outside");
  fs::create_directories(t / "root");
  fs::create_directory_symlink(t / "outside", t / "root" / "link");
  t.write("root/file", "");
  // A backslash separates components just as a slash does, so this makes two nested directories,
  // and the result is their canonical path.
  const auto made = create_store_subdir(t / "root", "plugins\\store");
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(*made, fs::canonical(t / "root" / "plugins" / "store"));
  EXPECT_EQ(create_store_subdir(t / "root", "plugins/store").value(), *made);  // already there

  // The three rows stop for different reasons: a parent step in the text, a link even though it
  // leads to a real directory, and a plain file where a directory is needed.
  const struct {
    const char* relative;
    const char* error;
  } refused[] = {
      {"../x", "unsafe path in package: ../x"},
      {"link/x", "installed artifact links are not supported"},
      {"file", "installed artifact is not a directory"},
  };
  for (const auto& c : refused) EXPECT_EQ(create_store_subdir(t / "root", c.relative).error().display(), c.error) << c.relative;
  EXPECT_FALSE(fs::exists(t / "outside" / "x"));
  // `outside` is a real directory and not a link, so the refusal comes from its position: its
  // canonical path does not lie below the root.
  EXPECT_EQ(canonical_artifact_dir(t / "outside", fs::canonical(t / "root")).error().display(),
            "installed artifact escapes the store");
}

TEST(StoreListing, ListsWhatReadsBackAndReportsTheRest) {
  TempDir t;
  const fs::path root = t / "store";
  // A store that does not exist yet is empty, not an error.
  EXPECT_TRUE(installed_versions(root).versions.empty());
  EXPECT_TRUE(installed_versions(root).errors.empty());

  // Ids "a" and "a-b": by component, store/a/... comes before store/a-b/..., by text it would not.
  for (const auto& p : {package("a-b", "1.0.0"), package("a", "1.0.0"), package("fonts", "1.0.0")})
    ASSERT_TRUE(install(root, p));
  const fs::path store = fs::canonical(root);
  // Stray files and the dot-named staging directory are skipped silently: none of these three
  // turns up among the versions or the errors below.
  t.write("store/README", "");
  t.write("store/fonts/notes.txt", "");
  t.write("store/fonts/.staging-1.0.0+x-abcdef.tmp/junk", "");
  fs::create_directories(t / "other");
  fs::create_directory_symlink(t / "other", root / "linked");
  fs::create_directories(root / "fonts" / "2.0.0+000000000000");
  // `substr(11)` drops the first line, `schema = 1` plus its newline (10 + 1 characters), so that
  // only the schema number differs from a good manifest.
  t.write("store/fonts/3.0.0+000000000000/kelm-plugin.toml", "schema = 2\n" + testing::manifest_text().substr(11));
  // The target is a properly installed version, so the entry can be refused only for being a link.
  fs::create_directory_symlink(store / "a" / package("a", "1.0.0").version_dir_name(), root / "fonts" / "4.0.0+link");

  const StoreListing listing = installed_versions(root);
  // Comparing whole path texts would put `a-b/` first, since `-` (0x2D) is less than `/` (0x2F).
  EXPECT_EQ(listed_paths(listing), (std::vector<fs::path>{version_dir(store, package("a", "1.0.0")),
                                                          version_dir(store, package("a-b", "1.0.0")),
                                                          version_dir(store, package("fonts", "1.0.0"))}));
  EXPECT_EQ(listing.versions[2].manifest.plugin.id, "fonts");
  const fs::path no_manifest = store / "fonts" / "2.0.0+000000000000";
  // Errors come in path order too, and one bad version does not hide its good neighbour `fonts`
  // 1.0.0.
  EXPECT_EQ(listing.errors,
            (std::vector<std::string>{
                no_manifest.string() + ": cannot read metadata of " + (no_manifest / "kelm-plugin.toml").string() +
                    ": No such file or directory (os error 2)",
                (store / "fonts" / "3.0.0+000000000000").string() +
                    ": manifest schema 2 is not supported (this build reads 1)",
                (store / "fonts" / "4.0.0+link").string() + ": installed artifact links are not supported",
                (store / "linked").string() + ": installed artifact links are not supported",
            }));
}

TEST(Catalogue, InstalledShadowBuiltInsAndAmbiguousVersionsAreLeftOut) {
  TempDir t;
  // The one-byte difference gives two digests and so two directories, both claiming version 1.0.0.
  const ValidatedPackage one = package("fonts", "1.0.0", "x");
  const ValidatedPackage other = package("fonts", "1.0.0", "y");
  for (const auto& p : {one, other, package("fonts", "1.1.0"), package("adapter", "2.0.0"), package("b", "1.0.0+b1"),
                        package("b", "1.0.0+b2")})
    ASSERT_TRUE(install(t.path(), p));
  auto built_in = [](std::string_view version) {
    auto m = manifest::Manifest::parse(testing::manifest_text("adapter", version)).value();
    // The changed name marks where a manifest came from. Installed ones keep the name `N` from the
    // manifest text.
    m.plugin.name = "built-in";
    return m;
  };
  const std::vector<manifest::Manifest> built_ins = {built_in("2.0.0"), built_in("1.5.0")};

  const PluginCatalogue catalogue = resolve_installed_version(t.path(), built_ins);
  const fs::path store = fs::canonical(t.path());
  std::vector<std::string> ambiguous = {version_dir(store, one).string(), version_dir(store, other).string()};
  // Which digest sorts first is not known here, and the message names the paths in sorted order,
  // so the expected paths are sorted as well.
  std::sort(ambiguous.begin(), ambiguous.end());
  EXPECT_EQ(catalogue.errors,
            std::vector<std::string>{"ambiguous installed version fonts 1.0.0: " + ambiguous[0] + ", " + ambiguous[1]});

  std::map<std::string, std::vector<std::string>> seen;  // id -> "version name"
  for (const auto& [id, versions] : catalogue.manifests)
    for (const auto& [version, m] : versions) seen[id].push_back(version.to_string() + " " + m.plugin.name);
  // The installed adapter 2.0.0 replaces the built-in of that version, while built-in 1.5.0 has no
  // installed rival and stays. Of `fonts`, 1.0.0 is dropped altogether because neither copy can be
  // preferred, and 1.1.0 is unaffected.
  EXPECT_EQ(seen, (std::map<std::string, std::vector<std::string>>{
                      {"adapter", {"1.5.0 built-in", "2.0.0 N"}},
                      {"b", {"1.0.0+b1 N", "1.0.0+b2 N"}},  // build metadata makes another version
                      {"fonts", {"1.1.0 N"}},
                  }));
}

}  // namespace
}  // namespace kelm::plugin::store
