// `kelm data` end to end: the built binary with its own data root, cache and configuration, on a
// small fixture game, and on the real vanilla game when KELM_REALDATA is set.
#include "../run_kelm.h"
#include "game/eu4/base/snapshot/snapshot_fixture.h"
#include "testing/loopback_http_server.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kelm::testing::LoopbackHttpServer;
using kelm::testing::slurp;
using kelm::testing::TempDir;
using kelm_cli::testing::RunResult;

// Gives a test its own home directory and fixture game. The data root, cache and configuration sit
// under that home, so tests do not see each other's installs or those of the user running them.
struct DataCommand {
  TempDir home;
  kelm::game::eu4::base::snapshot::testing::FixtureGame game;

  // Installs land below this directory as `<game>/<version>`, for example `eu4/1.37.5`.
  std::filesystem::path data_dir() const { return home / "data"; }

  // `extra_env` comes last, so it may set what the defaults remove.
  RunResult run(std::vector<std::string> args, const std::vector<std::string>& extra_env = {}) const {
    args.insert(args.begin(), "data");
    // An entry with `=` sets a variable and a bare name removes it, which keeps a schema directory
    // or release URL from the caller's environment out of the run.
    std::vector<std::string> env = {"HOME=" + home.path().string(),
                                    "KELM_DATA_DIR=" + data_dir().string(),
                                    "KELM_CACHE_ROOT=" + (home / "cache").string(),
                                    "KELM_CONFIG_DIR=" + (home / "config").string(),
                                    "KELM_CWTOOLS_SCHEMA_DIR",
                                    "KELM_DATA_RELEASE_BASE_URL"};
    // Appending makes the caller's entries win over the defaults. The real-game test relies on
    // this to point a second run at another KELM_DATA_DIR.
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return kelm_cli::testing::run_kelm(args, env);
  }
  RunResult build(std::vector<std::string> options) const {
    std::vector<std::string> args = {"build", "eu4", "--from-game-path", game.root.path().string()};
    args.insert(args.end(), options.begin(), options.end());
    return run(args);
  }
};

// Splits on newlines and drops whatever follows the last one: "a\n\nb\n" gives "a", "", "b", while
// "a\nb" gives just "a". Output that lacks its final newline therefore loses a line and fails an
// exact comparison.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

TEST(DataCommand, RefusalsBeforeAnythingIsRead) {
  DataCommand data;
  // The game path is bad as well, but the missing output option is reported, so that check comes
  // first.
  RunResult none = data.run({"build", "eu4", "--from-game-path", "/nonexistent"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "error: please specify at least one of --install, --output-dir, or --release-asset\n");
  // The unsupported key is reported ahead of the path `/x`, and for `install` without a release
  // server being set up.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"build", "ck2", "--from-game-path", "/x", "--install"},
                                              std::vector<std::string>{"install", "ck2"}}) {
    RunResult r = data.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: unsupported game key: ck2\n") << args[0];
  }
  const std::string expected = "; expected the EU4 game folder, the one holding common, events and map\n";
  RunResult missing = data.run({"build", "eu4", "--from-game-path", "/nonexistent", "--install"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "error: --from-game-path /nonexistent does not exist" + expected);
  // The home directory exists but has no `common` folder, so this gets past the existence check
  // that stopped the previous command.
  RunResult not_game = data.run({"build", "eu4", "--from-game-path", data.home.path().string(), "--install"});
  EXPECT_EQ(not_game.status, 1);
  EXPECT_EQ(not_game.err, "error: --from-game-path " + data.home.path().string() + " has no common folder" + expected);
}

TEST(DataCommand, EmptyListing) {
  DataCommand data;
  RunResult text = data.run({"list"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "No installed base data\n");
  // An empty listing is a success in both forms, and the JSON form stays a parseable array instead
  // of the text message.
  RunResult json = data.run({"list", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, "[]\n");
}

TEST(DataCommand, InstallBundleAndProfile) {
  DataCommand data;
  const auto bundle = data.home / "bundle";
  // Neither `profiles` nor `bundle` is created here; the command has to make the parent
  // directories itself.
  const auto profile = data.home / "profiles" / "build.json";
  RunResult r = data.build({"--install", "--output-dir", bundle.string(), "--profile-out", profile.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto install_dir = data.data_dir() / "eu4" / "1.37.5";
  // The whole of standard output is compared, in order: install, bundle, profile. Progress lines
  // go to standard error, so they do not disturb it.
  EXPECT_EQ(lines_of(r.out),
            (std::vector<std::string>{
                "built and installed base data: game=eu4 version=1.37.5 path=" + install_dir.string(),
                "wrote snapshot bundle: snapshot=" + (bundle / "snapshot.bin").string() +
                    " metadata=" + (bundle / "metadata.json").string() + " coverage=" + (bundle / "coverage.json").string(),
                "wrote profiling result: " + profile.string()}));
  // The elapsed time differs between runs, so the match stops at the equals sign.
  EXPECT_NE(r.err.find("[data build] write_outputs: done elapsed_ms="), std::string::npos) << r.err;
  EXPECT_EQ(slurp(bundle / "snapshot.bin"), slurp(install_dir / "snapshot.bin"));

  const auto profile_json = nlohmann::json::parse(slurp(profile));
  // Writing the outputs is the last stage recorded. Its counts carry an `install_` or `bundle_`
  // prefix, which shows that both destinations were written in this one stage.
  const auto& last = profile_json["stages"].back();
  EXPECT_EQ(last["name"], "write_outputs");
  EXPECT_TRUE(last["counts"].contains("install_coverage_bytes"));
  EXPECT_TRUE(last["counts"].contains("bundle_metadata_bytes"));
  EXPECT_EQ(profile_json["game"], "eu4");

  RunResult list = data.run({"list"});
  EXPECT_EQ(list.out, "game=eu4 version=1.37.5 data=0.0.21 source=Build path=" + install_dir.string() + "\n");
  const auto json = nlohmann::json::parse(data.run({"list", "--json"}).out);
  ASSERT_EQ(json.size(), 1u);
  // The source is spelled `build` in JSON but `Build` in the text listing, so the two forms cannot
  // be compared word for word.
  EXPECT_EQ(json[0]["source"], "build");
  EXPECT_EQ(json[0]["asset_name"], "kelm-eu4-base-snapshot-1.37.5.bin");
  EXPECT_EQ(json[0]["install_path"], install_dir.string());
}

TEST(DataCommand, ReleaseAssetNeedsAnOutputDirectoryAndWritesNoBundle) {
  DataCommand data;
  // `--install` satisfies the rule that at least one output is chosen, so the missing directory is
  // noticed only while the outputs are being written, after the install has been done.
  RunResult missing = data.build({"--install", "--release-asset"});
  EXPECT_EQ(missing.status, 1);
  // The install line is held back when a later output fails, so empty standard output does not
  // mean that nothing was installed.
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("[data build] write_outputs: failed elapsed_ms="), std::string::npos);
  EXPECT_NE(missing.err.find(" error=--output-dir is required when using --release-asset\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(data.data_dir() / "eu4" / "1.37.5" / "snapshot.bin"));  // the install stays

  const auto release = data.home / "release";
  // `AUTO` in capitals still asks for detection: the file names below carry the fixture's own
  // version, 1.37.5.
  RunResult written = data.build({"--output-dir", release.string(), "--release-asset", "--game-version", "AUTO"});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "wrote release data asset: snapshot=" + (release / "kelm-eu4-base-snapshot-1.37.5.bin").string() +
                             " manifest=" + (release / "kelm-data-manifest.json").string() +
                             " coverage=" + (release / "coverage.json").string() + "\n");
  // A release has a manifest where a bundle has metadata.json; both have coverage.json.
  EXPECT_FALSE(std::filesystem::exists(release / "metadata.json"));
}

TEST(DataCommand, RequestedVersionIsNotDetection) {
  DataCommand data;
  const auto bundle = data.home / "bundle";
  // The whole word has to match for detection, so `autox` is taken as a literal version and stored
  // unchanged.
  RunResult r = data.build({"--output-dir", bundle.string(), "--game-version", "autox"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(slurp(bundle / "metadata.json").find("\"game_version\": \"autox\""), std::string::npos);
}

TEST(DataCommand, InstallFromALoopbackRelease) {
  DataCommand data;
  const auto release = data.home / "release";
  // This build does not install, so the data root is still empty and the `Download` entry listed
  // later can come only from the install command.
  ASSERT_EQ(data.build({"--output-dir", release.string(), "--release-asset"}).status, 0);
  LoopbackHttpServer server(LoopbackHttpServer::serve_directory(release));
  // The base URL ends in a slash here, yet the recorded requests have a single leading slash. The
  // real-game test passes the URL without one.
  RunResult installed = data.run({"install", "eu4", "--game-version", "1.37.5", "--release-tag", "v1"},
                                 {"KELM_DATA_RELEASE_BASE_URL=" + server.base_url() + "/"});
  ASSERT_EQ(installed.status, 0) << installed.err;
  const auto install_dir = data.data_dir() / "eu4" / "1.37.5";
  EXPECT_EQ(installed.out, "installed base data: game=eu4 version=1.37.5 source=download path=" + install_dir.string() + "\n");
  EXPECT_EQ(slurp(install_dir / "snapshot.bin"), slurp(release / "kelm-eu4-base-snapshot-1.37.5.bin"));
  EXPECT_NE(data.run({"list"}).out.find("source=Download"), std::string::npos);
  // The manifest is fetched first, then the snapshot. Neither the tag `v1` nor coverage.json shows
  // up in the requests.
  EXPECT_EQ(server.paths(),
            (std::vector<std::string>{"/kelm-data-manifest.json", "/kelm-eu4-base-snapshot-1.37.5.bin"}));
}

// One build of the vanilla game installs it and writes its release; a second data root installs
// that release from a loopback server.
TEST(DataCommand, RealVanillaGameBuildsListsAndInstallsFromARelease) {
  const char* realdata = std::getenv("KELM_REALDATA");
  if (!realdata) GTEST_SKIP() << "KELM_REALDATA is not set";
  const std::filesystem::path game = std::filesystem::path(realdata) / "eu4-vanilla-1.36";
  // The variable may point at a data set without this game, which skips the test as well.
  if (!std::filesystem::is_directory(game)) GTEST_SKIP() << game << " is missing";
  DataCommand data;
  const auto release = data.home / "release";
  RunResult built = data.run({"build", "eu4", "--from-game-path", game.string(), "--install", "--output-dir",
                              release.string(), "--release-asset"});
  ASSERT_EQ(built.status, 0) << built.err;
  // The folder is named 1.36, but the install uses the detected version, 1.36.2.
  const auto install_dir = data.data_dir() / "eu4" / "1.36.2";
  // Only the first line is compared, since the release line follows it.
  EXPECT_EQ(lines_of(built.out).at(0), "built and installed base data: game=eu4 version=1.36.2 path=" + install_dir.string());
  EXPECT_EQ(data.run({"list"}).out, "game=eu4 version=1.36.2 data=0.0.21 source=Build path=" + install_dir.string() + "\n");

  LoopbackHttpServer server(LoopbackHttpServer::serve_directory(release));
  // A separate root keeps the downloaded snapshot apart from the built one, so the byte comparison
  // at the end is between two different files.
  const auto other_root = data.home / "other-data";
  RunResult installed = data.run({"install", "eu4", "--game-version", "1.36.2"},
                                 {"KELM_DATA_DIR=" + other_root.string(), "KELM_DATA_RELEASE_BASE_URL=" + server.base_url()});
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(slurp(other_root / "eu4" / "1.36.2" / "snapshot.bin"), slurp(install_dir / "snapshot.bin"));
}

}  // namespace
