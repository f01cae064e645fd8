// The workspace refresh through the server: what a build installs and publishes, what a failed
// build leaves, and how saves during a build are joined.
#include "kelm/platform/hash/blake3.h"
#include "kelm_lsp/server/serve.h"
#include "server/server_fixture.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm_lsp/workspace/workspace_build.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace kelm_lsp::workspace_refresh_tests {
namespace {

namespace fs = std::filesystem;
using kelm::game::eu4::editor::position::PositionEncoding;
using testing::Json;

// The line that closes a refresh in the message stream: the tests count it to tell one build's
// publications from the next.
constexpr const char* kLoaded = "kelm lsp workspace snapshot loaded: ";

// The method is tested first, so `params.message` is read from log messages alone.
bool is_loaded_log(const Json& m) {
  return m.value("method", "") == "window/logMessage" && m["params"]["message"].get<std::string>().starts_with(kLoaded);
}
bool is_publication(const Json& m) { return m.value("method", "") == "textDocument/publishDiagnostics"; }

// Polls until `count` messages meet `condition`; false at the deadline.
bool wait_count(testing::ScriptedClient& client, const std::function<bool(const Json&)>& condition, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
  do {
    const auto messages = client.messages();
    if (static_cast<std::size_t>(std::ranges::count_if(messages, condition)) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The publications sent after the `after`-th and up to the `upto`-th snapshot line, by URI (the
// last one of a URI wins).
std::map<std::string, Json> publications_between(testing::ScriptedClient& client, std::size_t after, std::size_t upto) {
  std::map<std::string, Json> out;
  std::size_t loaded = 0;
  for (const Json& m : client.messages()) {
    // The counter moves on snapshot lines alone, since the right side of && is skipped for other
    // messages.
    if (is_loaded_log(m) && ++loaded == upto) break;
    if (loaded >= after && is_publication(m)) out[m["params"]["uri"]] = m["params"];
  }
  return out;
}

// The codes of the server's own diagnostics (the schema's have sources of their own).
std::vector<std::string> codes(const Json& publication) {
  // A diagnostic without a code is kept as "-", so that it still makes a comparison fail.
  std::vector<std::string> out;
  for (const Json& d : publication["diagnostics"])
    if (d.value("source", "") == "kelm") out.push_back(d.value("code", "-"));
  return out;
}

Json did_open(const std::string& uri, const std::string& text) {
  return testing::notification("textDocument/didOpen",
                               {{"textDocument", {{"uri", uri}, {"languageId", "paradox"}, {"version", 1}, {"text", text}}}});
}
Json did_save(const std::string& uri) { return testing::notification("textDocument/didSave", {{"textDocument", {{"uri", uri}}}}); }

// A snapshot of one indexed file whose finding is shown while the document has `text`.
std::shared_ptr<const WorkspaceSnapshot> snapshot_with_finding(const fs::path& path, const std::string& text,
                                                               const std::string& message) {
  // The finding goes into both maps, and the digest is taken from `text`, so a test must open the
  // document with this same text to see the finding. No file is read here, so the path need not
  // exist.
  auto snapshot = std::make_shared<WorkspaceSnapshot>();
  snapshot->workspace.emplace();
  snapshot->workspace->indexed_files.push_back(path);
  const Diagnostic finding{{{0, 0}, {0, 1}}, DiagnosticSeverity::Warning, "rule", "kelm", message};
  snapshot->finding_diagnostics[path] = {finding};
  snapshot->all_diagnostics[path] = {finding};
  snapshot->text_digests[path] = kelm::platform::hash::blake3_hex(text);
  return snapshot;
}

// Builds scripted by the test: each call takes the next step, which may hold it until
// released, throw, or return a snapshot.
struct ScriptedBuilds {
  // Steps are written as {snapshot, fail, hold}: {nullptr, true} is a build that throws, and
  // {snapshot, false, true} one that waits for release() and then returns its snapshot.
  struct Step {
    std::shared_ptr<const WorkspaceSnapshot> snapshot;
    bool fail = false;
    bool hold = false;
  };
  // Guards the counters and flags below, which the build and the test both touch. `steps` is
  // filled before the server is created.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Step> steps;
  std::size_t calls = 0;
  bool holding = false;
  bool released = false;

  // The returned function keeps a pointer to this object, which must therefore stay in place and
  // outlive the server that calls it.
  WorkspaceBuild function() {
    return [this](const std::vector<ScanTarget>&, const SchemaSlot&, PositionEncoding, const std::atomic<bool>& abandoned) {
      std::unique_lock lock(mutex);
      // A call beyond the script gets an empty step and returns a null snapshot, but it is still
      // counted, so a surplus build shows up in call_count().
      const Step step = calls < steps.size() ? steps[calls] : Step{};
      ++calls;
      if (step.hold) {
        holding = true;
        changed.notify_all();
        // Waiting gives up the mutex, so call_count() and release() work while a build is held.
        // The deadline bounds the wait if the test stops before releasing.
        changed.wait_for(lock, testing::kDeadline, [&] { return released || abandoned.load(); });
        holding = false;
      }
      if (step.fail) throw std::runtime_error("the build broke");
      return step.snapshot;
    };
  }
  bool wait_holding() {
    std::unique_lock lock(mutex);
    // The flag is checked before waiting, so a build that was held earlier is noticed too; false
    // means that none was held by the deadline.
    return changed.wait_for(lock, testing::kDeadline, [&] { return holding; });
  }
  void release() {
    std::lock_guard lock(mutex);
    // The flag is not reset: once released, later steps marked `hold` pass straight through.
    released = true;
    changed.notify_all();
  }
  std::size_t call_count() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

// The member order matters: members are destroyed in reverse, so the server goes first, while the
// builds it calls and the environment it was started in still exist.
struct ScriptedSession {
  testing::IsolatedEnvironment isolated;
  ScriptedBuilds builds;
  std::optional<testing::InProcessServer> server;

  // The script is set before the server is created, since a build may start as soon as
  // `initialized` arrives. EXPECT is used because a fatal assertion cannot return from a
  // constructor.
  explicit ScriptedSession(std::vector<ScriptedBuilds::Step> steps) {
    builds.steps = std::move(steps);
    ServeOptions options;
    options.build = builds.function();
    server.emplace(std::move(options));
    client().request(1, "initialize", testing::initialize_params());
    EXPECT_TRUE(client().wait_for_response(1).has_value());
    client().notify("initialized");
  }
  testing::ScriptedClient& client() { return server->client(); }
  // The finding messages published for `uri` while it is open with `text`.
  std::vector<std::string> open_and_read(const std::string& uri, const std::string& text) {
    client().send(did_open(uri, text));
    // The version tells the publication for the open document from those a snapshot sent while it
    // was closed, which carry none. If nothing comes by the deadline the result is empty, and the
    // caller's comparison fails.
    const auto published = client().wait_for([&](const Json& m) { return is_publication(m) && m["params"]["uri"] == uri && m["params"].contains("version"); });
    std::vector<std::string> out;
    if (published)
      for (const Json& d : (*published)["params"]["diagnostics"]) out.push_back(d["message"]);
    return out;
  }
};

const fs::path kFile = "/w/mod/events/x.txt";
const std::string kText = "a = 1\n";

// The first build succeeds and the save starts a second one that throws. The file is then opened
// with the digested text: "first" can come only from the snapshot installed before the failure.
TEST(WorkspaceRefresh, AFailedBuildKeepsThePreviousSnapshot) {
  ScriptedSession session({{snapshot_with_finding(kFile, kText, "first")}, {nullptr, true}});
  auto& client = session.client();
  ASSERT_TRUE(wait_count(client, is_loaded_log, 1));
  const std::string uri = file_path_to_uri(kFile);
  const auto closed = publications_between(client, 0, 1);
  ASSERT_TRUE(closed.contains(uri));
  // Nobody has opened the file yet, so its publication has no document version to name.
  EXPECT_FALSE(closed.at(uri).contains("version"));
  EXPECT_EQ(codes(closed.at(uri)), std::vector<std::string>{"rule"});

  client.send(did_save(uri));
  const auto failed = client.wait_for_log("kelm lsp failed to build workspace candidates: ");
  ASSERT_TRUE(failed.has_value());
  // Type 1 is Error in the protocol's message types.
  EXPECT_EQ((*failed)["params"]["type"], 1);
  EXPECT_EQ((*failed)["params"]["message"], "kelm lsp failed to build workspace candidates: the build broke");
  EXPECT_EQ(session.open_and_read(uri, kText), std::vector<std::string>{"first"});
  // A failed build writes no snapshot line, and it is reported by exactly one error.
  EXPECT_EQ(std::ranges::count_if(client.messages(), is_loaded_log), 1);
  EXPECT_EQ(std::ranges::count_if(client.messages(),
                                  [](const Json& m) { return m.value("method", "") == "window/logMessage" && m["params"]["type"] == 1; }),
            1);
}

// Build one is held while two saves arrive. Joined, they lead to one more build, two in all; run
// separately they would lead to three, and the third step is there to give such a build a finding
// of its own.
TEST(WorkspaceRefresh, SavesDuringABuildAskForOneMoreBuild) {
  ScriptedSession session({{snapshot_with_finding(kFile, kText, "first"), false, true},
                           {snapshot_with_finding(kFile, kText, "second")},
                           {snapshot_with_finding(kFile, kText, "third")}});
  auto& client = session.client();
  // The saves must not be sent before the build is running, or they would not be saves during a
  // build.
  ASSERT_TRUE(session.builds.wait_holding());
  const std::string uri = file_path_to_uri(kFile);
  client.send(did_save(uri));
  client.send(did_save(uri));
  // The saves have reached the refresh once a later document notification has published.
  client.send(did_open("file:///w/sentinel.txt", "s = 1\n"));
  ASSERT_TRUE(client.wait_for([](const Json& m) { return is_publication(m) && m["params"]["uri"] == "file:///w/sentinel.txt"; }));
  // Leaves time for a build started alongside the held one to be counted; the held build does not
  // block it, as its wait has given up the mutex.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(session.builds.call_count(), 1u);
  session.builds.release();
  ASSERT_TRUE(wait_count(client, is_loaded_log, 2));
  EXPECT_EQ(session.open_and_read(uri, kText), std::vector<std::string>{"second"});
  EXPECT_EQ(session.builds.call_count(), 2u);
}

// A game root and a mod root sharing events/x.txt (the mod's replaces the game's), through the
// targets variable and the real build.
struct FixtureWorkspace {
  kelm::testing::TempDir dir;
  testing::IsolatedEnvironment isolated;
  fs::path game_x = dir.write("game/events/x.txt", "}\n");
  fs::path game_g = dir.write("game/events/g.txt", "}\n");
  fs::path mod_x = dir.write("mod/events/x.txt", "}\na = {\n");
  fs::path mod_y = dir.write("mod/events/y.txt", "a = 1\n");

  FixtureWorkspace() {
    // Set before a test creates its server, as the targets are taken from the environment. The
    // cache lies in the temporary folder, so no run finds what another one stored.
    isolated.env.set("KELM_CACHE_ROOT", (dir / "cache").string()).set("KELM_LSP_TARGETS_JSON", targets_json());
  }
  std::string targets_json() const {
    return Json::array({{{"path", (dir / "game").string()}, {"role", "game"}}, {{"path", (dir / "mod").string()}, {"role", "mod"}}})
        .dump();
  }
};

// The build without a script: it passes on the schema if there is one and null otherwise, and
// hands over the address of the abandon flag, so that the build can look at it while it runs.
ServeOptions real_build() {
  ServeOptions options;
  options.build = [](const std::vector<ScanTarget>& targets, const SchemaSlot& schema, PositionEncoding encoding,
                     const std::atomic<bool>& abandoned) {
    return build_workspace_snapshot_with_schema(targets, schema ? &*schema : nullptr,
                                                SnapshotBuildOptions{encoding, &abandoned});
  };
  return options;
}

TEST(WorkspaceRefresh, PublishesEveryIndexedFileWithGameDiagnosticsHidden) {
  // The same workspace is built twice, with the setting on and off; just the codes of the game's
  // g.txt should differ.
  for (const bool show : {true, false}) {
    FixtureWorkspace w;
    testing::InProcessServer server(real_build());
    auto& client = server.client();
    client.request(1, "initialize", testing::initialize_params({{"initializationOptions", {{"showGameDiagnostics", show}}}}));
    ASSERT_TRUE(client.wait_for_response(1).has_value());
    client.notify("initialized");
    ASSERT_TRUE(wait_count(client, is_loaded_log, 1));
    const auto first = publications_between(client, 0, 1);
    // Four files, four publications: the clean file and the one whose diagnostics are hidden are
    // published too, with empty lists.
    ASSERT_EQ(first.size(), 4u) << show;
    using Codes = std::vector<std::string>;
    const Codes game_codes = show ? Codes{"unmatched_closing_brace"} : Codes{};
    EXPECT_EQ(codes(first.at(file_path_to_uri(w.game_g))), game_codes);
    // The game never reads its copy of x: that publishes nothing, and the mod's copy all of its own.
    EXPECT_EQ(codes(first.at(file_path_to_uri(w.game_x))), Codes{});
    EXPECT_EQ(codes(first.at(file_path_to_uri(w.mod_x))), (Codes{"unmatched_closing_brace", "missing_closing_brace"}));
    EXPECT_TRUE(first.at(file_path_to_uri(w.mod_y))["diagnostics"].empty());
    const auto loaded = client.wait_for_log(kLoaded);
    EXPECT_TRUE(std::regex_match((*loaded)["params"]["message"].get<std::string>(),
                                 std::regex(R"(kelm lsp workspace snapshot loaded: [0-9]+ candidates, [0-9]+ diagnostics)")))
        << loaded->dump();

    // The rest needs one run only, and takes the one with the game's diagnostics hidden.
    if (show) continue;
    // An unsaved text of y and a save that wrote nothing new: y is published from its open
    // text when opened, and the save publishes nothing more.
    const std::string y = file_path_to_uri(w.mod_y);
    client.send(did_open(y, "}\n"));
    client.send(did_save(y));
    ASSERT_TRUE(wait_count(client, is_loaded_log, 2));
    // The open text's publication may come before or after the save's snapshot line.
    const auto of_y = [&](const Json& m) { return is_publication(m) && m["params"]["uri"] == y; };
    // The first publication of y came with the first snapshot, while it was closed; the second
    // answers the opening.
    ASSERT_TRUE(wait_count(client, of_y, 2));
    // Read to the end of the messages, because the opening's publication may follow the second
    // snapshot line. One entry means that no file but y was published again.
    const auto second = publications_between(client, 1, std::numeric_limits<std::size_t>::max());
    ASSERT_EQ(second.size(), 1u);
    // Counts over the whole session, so a repeated publication of y, which the map above would
    // hide, is caught here.
    EXPECT_EQ(std::ranges::count_if(client.messages(), of_y), 2);
    EXPECT_EQ(second.at(y)["version"], 1);
    // The file on disk still holds "a = 1", which has no problem, so this code comes from the
    // editor's text.
    EXPECT_EQ(codes(second.at(y)), std::vector<std::string>{"unmatched_closing_brace"});
  }
}

// A save publishes the documents whose diagnostics it changed, and no other.
TEST(WorkspaceRefresh, ASaveRepublishesOnlyWhatChanged) {
  FixtureWorkspace w;
  testing::InProcessServer server(real_build());
  auto& client = server.client();
  client.request(1, "initialize", testing::initialize_params({{"initializationOptions", {{"showGameDiagnostics", true}}}}));
  ASSERT_TRUE(client.wait_for_response(1).has_value());
  client.notify("initialized");
  ASSERT_TRUE(wait_count(client, is_loaded_log, 1));
  const std::string x = file_path_to_uri(w.mod_x);
  const std::string y = file_path_to_uri(w.mod_y);

  client.send(did_save(y));  // nothing new on disk
  ASSERT_TRUE(wait_count(client, is_loaded_log, 2));
  // The save did lead to a build, as its snapshot line shows, but the results equal the earlier
  // ones and nothing is sent.
  EXPECT_TRUE(publications_between(client, 1, 2).empty());

  // No document is opened in this test, so the build reads the files from disk: the new text has
  // to be written before the save is announced.
  w.dir.write("mod/events/x.txt", "a = 1\n");  // mends both of x's problems
  client.send(did_save(x));
  ASSERT_TRUE(wait_count(client, is_loaded_log, 3));
  const auto mended = publications_between(client, 2, 3);
  // The mended file is published once more with an empty list, which is what removes its old
  // diagnostics from the editor.
  ASSERT_EQ(mended.size(), 1u);
  EXPECT_TRUE(mended.at(x)["diagnostics"].empty());

  w.dir.write("mod/events/y.txt", "b = {\n");
  client.send(did_save(y));
  ASSERT_TRUE(wait_count(client, is_loaded_log, 4));
  const auto broken = publications_between(client, 3, 4);
  // Just y is sent: x, mended by the previous save, has not changed since.
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(codes(broken.at(y)), std::vector<std::string>{"missing_closing_brace"});
}

// The same targets go to the real program as a child process, so its own build is used instead of
// one passed in through ServeOptions.
TEST(WorkspaceRefresh, TheBuiltServerIndexesTheTargets) {
  FixtureWorkspace w;
  testing::ServerProcess server({"lsp"}, {"KELM_CONFIG_DIR=" + (w.dir / "config").string(), "KELM_LSP_PROJECT_MANIFEST",
                                          "KELM_CWTOOLS_SCHEMA_DIR", "KELM_CACHE_ROOT=" + (w.dir / "cache").string(),
                                          "KELM_LSP_TARGETS_JSON=" + w.targets_json()});
  auto& client = server.client();
  client.request(1, "initialize", testing::initialize_params());
  ASSERT_TRUE(client.wait_for_response(1).has_value());
  client.notify("initialized");
  // Once this line is out, the publications of the first build have been received and can be read
  // without waiting.
  ASSERT_TRUE(client.wait_for_log(kLoaded).has_value());
  const auto published = publications_between(client, 0, 1);
  for (const fs::path& p : {w.game_x, w.mod_x, w.mod_y}) EXPECT_TRUE(published.contains(file_path_to_uri(p))) << p;
  client.request(2, "shutdown");
  // The answer is awaited before `exit` is sent: the protocol asks for code 0 when a shutdown came
  // first.
  ASSERT_TRUE(client.wait_for_response(2).has_value());
  client.notify("exit");
  EXPECT_EQ(server.wait_exit(), 0);
}

}  // namespace
}  // namespace kelm_lsp::workspace_refresh_tests
