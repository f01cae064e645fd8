/*
 * Checks installing a snapshot from a release: the manifest is fetched, the asset for the game and
 * version is chosen from it, downloaded, verified and installed. A loopback server hands out a
 * real release directory, and a test bends one thing, such as a manifest field, a file, a response
 * or the base URL, before it calls install. The helper struct has to stay alive during that call,
 * since it owns the server, the served directory and the data root. Failures are recognised by
 * their message text.
 */
#include "kelm/game/eu4/base/snapshot/download.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/base/snapshot/release_artifacts.h"
#include "kelm/game/eu4/base/snapshot/release_manifest.h"
#include "installed_data_fixture.h"
#include "testing/loopback_http_server.h"

namespace kelm::game::eu4::base::snapshot {
namespace {

using kelm::testing::LoopbackHttpServer;
using kelm::testing::slurp;
using testing::Bytes;
using testing::TestDataRoot;
using Response = LoopbackHttpServer::Response;

// A release directory with the 1.37.5 sample, served from a loopback server, and a data root.
struct Release {
  // The order of the members matters. The artifacts are written from the bytes into the directory
  // before the server starts, and destruction runs in reverse, so the server goes first, before
  // the directory and the hook it reads.
  TestDataRoot root;
  kelm::testing::TempDir dir;
  Bytes bytes = testing::encoded_sample("1.37.5");
  ReleaseArtifacts artifacts = write_release_artifacts(bytes, dir.path(), "v0.0.2").value();
  // Asked first on each request once a test has set it; an empty optional lets the request fall
  // through to the directory. The server's handler reaches it through `this`, so it can be set
  // later, but the object must stay where it was built.
  std::function<std::optional<Response>(const std::string&)> override_response;
  LoopbackHttpServer server{[this](const std::string& path) {
    if (override_response)
      if (auto r = override_response(path)) return *r;
    return LoopbackHttpServer::serve_directory(dir.path())(path);
  }};

  // The extra slashes put the trimming of the base URL on the path of each test that keeps this
  // address.
  Release() { root.env.set("KELM_DATA_RELEASE_BASE_URL", server.base_url() + "//"); }

  ReleaseDataManifest manifest() const { return parse_release_manifest(slurp(artifacts.manifest)).value(); }
  // Overwrites the manifest in the served directory, so the next request gets the new text.
  void set_manifest(const ReleaseDataManifest& m) const {
    testing::write_text(artifacts.manifest, serialize_release_manifest(m).value());
  }
  // Looks for the game's directory and not the version's, so any trace of eu4 under the data root
  // counts.
  bool installed() const { return std::filesystem::exists(root.dir / "eu4"); }
};

std::expected<InstalledBaseSnapshot, std::string> install(std::string_view version = "1.37.5",
                                                          const ReleaseDownloadOptions& options = {}) {
  // The tag differs from the v0.0.2 stored in the manifest, and installs still succeed, so the two
  // are not required to match. The requested tag is the one that appears in the messages.
  return install_snapshot_from_release(profile::Eu4{}, version, std::string("v9.9.9"), options);
}

TEST(ReleaseDownload, InstallsTheAssetFromTheBaseUrlWithoutTrailingSlashes) {
  Release release;
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->metadata.source, BaseDataSource::Download);
  EXPECT_EQ(installed->metadata.asset_name, "kelm-eu4-base-snapshot-1.37.5.bin");
  // The list is exact: one request for the manifest, then one for the asset, both with a single
  // slash.
  EXPECT_EQ(release.server.paths(),
            (std::vector<std::string>{"/kelm-data-manifest.json", "/kelm-eu4-base-snapshot-1.37.5.bin"}));
  EXPECT_EQ(slurp(installed->install_dir / "snapshot.bin"), std::string(release.bytes.begin(), release.bytes.end()));
}

TEST(ReleaseDownload, DefaultEndpointEndsInTheTag) {
  kelm::testing::ScopedEnv env;
  env.unset("KELM_DATA_RELEASE_BASE_URL");
  const std::string url = release_base_url("v0.0.2");
  // Seven is the length of "/v0.0.2".
  EXPECT_EQ(url.substr(url.size() - 7), "/v0.0.2");
  EXPECT_NE(url.find(".invalid/"), std::string::npos);
  // A value made of slashes alone is trimmed to nothing; it does not bring back the default
  // endpoint.
  env.set("KELM_DATA_RELEASE_BASE_URL", "///");
  EXPECT_EQ(release_base_url("v0.0.2"), "");
}

TEST(ReleaseDownload, TheFirstMatchingAssetIsUsed) {
  Release release;
  ReleaseDataManifest m = release.manifest();
  // The manifest ends up with three entries: another version, the real asset, and a second match
  // whose file does not exist. Taking the first entry blindly, or the last match, would ask for
  // the wrong file.
  ReleaseDataAsset wrong = m.assets[0];
  wrong.asset_name = "second.bin";
  m.assets.push_back(wrong);
  m.assets.insert(m.assets.begin(), ReleaseDataAsset{"eu4", "1.36.0", "r", "older.bin", "00"});
  release.set_manifest(m);
  ASSERT_TRUE(install());
  EXPECT_EQ(release.server.paths().back(), "/kelm-eu4-base-snapshot-1.37.5.bin");
}

TEST(ReleaseDownload, Refusals) {
  struct Case {
    std::string name;
    std::function<void(Release&)> arrange;
    std::string version = "1.37.5";
    std::string message;  // the start of it; "{base}" stands for the server's address
  };
  // Turns an edit of the first asset into a full arrange step that reads the manifest, changes it
  // and writes it back. The edit is captured by value because the returned lambda outlives this
  // call.
  const auto edit_asset = [](std::function<void(ReleaseDataAsset&)> edit) {
    return [edit](Release& r) {
      ReleaseDataManifest m = r.manifest();
      edit(m.assets[0]);
      r.set_manifest(m);
    };
  };
  // Versions are compared literally, so "v1.37.5" does not find "1.37.5". Asset names with a path
  // or a leading dot are refused by name, with no word about a download.
  const Case cases[] = {
      {"leading v", [](Release&) {}, "v1.37.5", "release v9.9.9 does not contain a base data asset for eu4 v1.37.5"},
      {"missing asset",
       [](Release& r) { std::filesystem::remove(r.artifacts.asset); }, "1.37.5",
       "failed to download base data asset {base}/kelm-eu4-base-snapshot-1.37.5.bin: HTTP status 404"},
      {"missing manifest", [](Release& r) { std::filesystem::remove(r.artifacts.manifest); }, "1.37.5",
       "failed to download release manifest {base}/kelm-data-manifest.json: HTTP status 404"},
      {"wrong digest", edit_asset([](auto& a) { a.sha256 = std::string(64, '0'); }), "1.37.5",
       "base data snapshot SHA256 verification failed for "},
      {"other analysis rules", edit_asset([](auto& a) { a.analysis_rules_version = "rules-other"; }), "1.37.5",
       "encoded base data analysis rules version mismatch: expected rules-other, found "},
      {"unsafe name", edit_asset([](auto& a) { a.asset_name = "../x.bin"; }), "1.37.5",
       "release v9.9.9 names an unsafe base data asset `../x.bin`"},
      {"hidden name", edit_asset([](auto& a) { a.asset_name = ".x"; }), "1.37.5",
       "release v9.9.9 names an unsafe base data asset `.x`"},
      {"format", [](Release& r) {
         // Here `expected` is the program's own format and `found` the manifest's; in the analysis
         // rules case above, `expected` is the manifest's value.
         ReleaseDataManifest m = r.manifest();
         m.snapshot_format_version = "0.0.1";
         r.set_manifest(m);
       }, "1.37.5", "release manifest snapshot format mismatch: expected 0.0.21, found 0.0.1"},
      {"malformed manifest", [](Release& r) { testing::write_text(r.artifacts.manifest, "{"); }, "1.37.5",
       "failed to parse release manifest {base}/kelm-data-manifest.json: EOF while parsing an object at line 1"},
      {"oversize announced", [](Release& r) {
         // The body has two bytes but 2097152 are announced, so the refusal has to come from the
         // announced length.
         r.override_response = [](const std::string&) {
           return std::optional<Response>(Response{.body = "{}", .announced_length = std::uint64_t{1} << 21});
         };
       }, "1.37.5", "failed to download release manifest {base}/kelm-data-manifest.json: response body exceeds 1048576 bytes"},
      {"oversize received", [](Release& r) {
         // The body is 1048577 bytes, one over the limit, and no length is sent, so the bytes have
         // to be counted as they arrive.
         r.override_response = [](const std::string&) {
           return std::optional<Response>(Response{.body = std::string((1 << 20) + 1, ' '), .omit_length = true});
         };
       }, "1.37.5", "failed to download release manifest {base}/kelm-data-manifest.json: response body exceeds 1048576 bytes"},
      {"redirect to a remote http host", [](Release& r) {
         // The base URL is plain http as well, which is accepted on loopback; the same scheme is
         // refused once the redirect names another host.
         r.override_response = [](const std::string&) {
           return std::optional<Response>(
               Response{.status = 302, .headers = {{"Location", "http://example.com/kelm-data-manifest.json"}}});
         };
       }, "1.37.5",
       "failed to download release manifest {base}/kelm-data-manifest.json: refusing plain http to a non-loopback "
       "host: http://example.com/kelm-data-manifest.json"},
      {"other scheme", [](Release& r) { r.root.env.set("KELM_DATA_RELEASE_BASE_URL", "ftp://127.0.0.1/x"); }, "1.37.5",
       "failed to download release manifest ftp://127.0.0.1/x/kelm-data-manifest.json: unsupported URL scheme `ftp`"},
  };
  for (const Case& c : cases) {
    // A new release and data root for each case, so no arrangement carries over and the check for
    // an install starts from nothing.
    Release release;
    c.arrange(release);
    auto result = install(c.version);
    ASSERT_FALSE(result) << c.name;
    std::string expected = c.message;
    // The server's address is known only at run time, so the six characters of "{base}" are
    // swapped for it here. Messages without the mark stay as they are.
    if (auto at = expected.find("{base}"); at != std::string::npos) expected.replace(at, 6, release.server.base_url());
    EXPECT_EQ(result.error().rfind(expected, 0), 0u) << c.name << "\n" << result.error();
    EXPECT_FALSE(release.installed()) << c.name;
  }
}

TEST(ReleaseDownload, RedirectsOnLoopbackAreFollowedAndCounted) {
  Release release;
  int hops = 0;
  // The manifest redirects to itself without end. The first request and five followed redirects
  // make six hits, and the sixth answer is the one that is refused.
  release.override_response = [&](const std::string& path) -> std::optional<Response> {
    if (path != "/kelm-data-manifest.json") return std::nullopt;
    ++hops;
    return Response{.status = 302, .headers = {{"Location", release.server.base_url() + "/kelm-data-manifest.json"}}};
  };
  auto result = install();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("more than 5 redirects"), std::string::npos) << result.error();
  EXPECT_EQ(hops, 6);

  release.override_response = [&](const std::string& path) -> std::optional<Response> {
    if (!path.starts_with("/old/")) return std::nullopt;
    // Cutting four characters turns "/old/kelm-data-manifest.json" into
    // "/kelm-data-manifest.json". The location has no host, so it must be resolved against the
    // server, and the new path no longer matches this hook and is served from the directory.
    return Response{.status = 301, .headers = {{"Location", path.substr(4)}}};
  };
  release.root.env.set("KELM_DATA_RELEASE_BASE_URL", release.server.base_url() + "/old");
  ASSERT_TRUE(install()) << "relative redirect";
}

TEST(ReleaseDownload, AStalledServerTimesOut) {
  Release release;
  release.override_response = [](const std::string&) {
    // The stall is far longer than the 300 ms allowed below, so the timeout decides the outcome.
    // The manifest is the first thing fetched, which is why its options are the ones to set.
    return std::optional<Response>(Response{.body = "{}", .stall = std::chrono::milliseconds(5000)});
  };
  ReleaseDownloadOptions options;
  options.manifest.stall_timeout = std::chrono::milliseconds(300);
  auto result = install("1.37.5", options);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("no data received for 300 ms"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot
