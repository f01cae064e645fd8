// The built `kelm lsp` opened on a mod folder whose kelm.toml names the game, as an editor
// opens it: the game is indexed beside the mod, calls written `name = yes` and mission names
// navigate, missions are symbols, completion is a list that says when it is cut, and a buffer
// not yet saved is analysed as it stands.
#include "server/server_fixture.h"
#include "testing/build_paths.h"
#include "kelm_lsp/uri/file_uri.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

namespace kelm_lsp::playset_session_end_to_end_tests {
namespace {

using testing::Json;
namespace fs = std::filesystem;

// A server over a private copy of the fixture, with the questions an editor asks. ask() numbers a
// request and returns its result, at() adds document and position, and at_once_found() repeats
// at() until something is found. The test itself sends `initialize`, so nothing may be asked
// before that is done.
class PlaysetSession {
 public:
  // HOME, the configuration and the cache all lie in the temporary directory, so the session does
  // not use those of the user who runs the tests.
  PlaysetSession()
      : server_({"lsp"}, {"KELM_CONFIG_DIR=" + (dir_ / "config").string(), "HOME=" + (dir_ / "home").string(),
                          "KELM_CACHE_ROOT=" + (dir_ / "cache").string(), "KELM_LSP_PROJECT_MANIFEST",
                          "KELM_LSP_TARGETS_JSON", "KELM_CWTOOLS_SCHEMA_DIR"}) {}

  // The fixture is copied first, so that the relative paths of its kelm.toml hold.
  static fs::path copy_fixture(const kelm::testing::TempDir& dir) {
    fs::copy(kelm::testing::fixtures_dir() / "playset_workspace", dir.path() / "w", fs::copy_options::recursive);
    return dir.path() / "w";
  }

  testing::ScriptedClient& client() { return server_.client(); }
  std::string uri(const std::string& relative) const { return file_path_to_uri(root_ / relative); }
  std::string read(const std::string& relative) const { return kelm::testing::slurp(root_ / relative); }

  // Without an answer the failure is recorded and a null Json returned. Looping over null visits
  // nothing, so helpers such as uris_of() give an empty list and the test goes on to its next
  // comparison.
  Json ask(const std::string& method, Json params) {
    const int id = next_id_++;
    client().request(id, method, std::move(params));
    const auto answer = client().wait_for_response(id);
    EXPECT_TRUE(answer && answer->contains("result")) << (answer ? answer->dump() : "no answer to " + method);
    return answer ? answer->value("result", Json()) : Json();
  }
  // `extra` is merged at the top level of the parameters, for example the `context` of a
  // references request. A key that is already there, such as `position`, would be replaced.
  Json at(const std::string& method, const std::string& uri, int line, int character, Json extra = Json::object()) {
    Json params = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
    params.update(extra);
    return ask(method, std::move(params));
  }
  // The answer once it is not empty, or the last one at the deadline: a document just opened is
  // analysed in the background, and a question asked meanwhile may find its records not yet in.
  Json at_once_found(const std::string& method, const std::string& uri, int line, int character,
                     Json extra = Json::object()) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
    Json answer = at(method, uri, line, character, extra);
    // Both null and an empty array count as not found yet, so this suits only questions whose
    // final answer is not empty. The first question is asked before the loop, and the 20 ms pause
    // keeps the repeats from flooding the server.
    while ((answer.is_null() || answer.empty()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      answer = at(method, uri, line, character, extra);
    }
    return answer;
  }
  void open(const std::string& uri, const std::string& text) {
    client().notify("textDocument/didOpen",
                    {{"textDocument", {{"uri", uri}, {"languageId", "paradox"}, {"version", 1}, {"text", text}}}});
  }
  // Whether `count` publications for the document have arrived before the deadline.
  bool wait_publications(const std::string& uri, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      // Counted anew on each round over all messages received so far. `count` is thus a total
      // since the session began, not a number of further publications: a second one for the same
      // document needs 2.
      std::size_t seen = 0;
      for (const Json& m : client().messages())
        seen += m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
      if (seen >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  kelm::testing::TempDir dir_;
  // Members are initialised in the order they are declared: the directory, the copy of the fixture
  // in it, then the server. Destruction runs the other way, so the server goes before the
  // directory it works in. Moving these lines would break both.
  fs::path root_ = copy_fixture(dir_);
  testing::ServerProcess server_;
  // Starts above 1 and 2, the ids the test uses itself for `initialize` and `shutdown`, so that no
  // answer is mistaken for another.
  int next_id_ = 10;
};

// An entry that is not an object is written out as JSON instead of being skipped, so that it shows
// up in the failed comparison.
std::vector<std::string> uris_of(const Json& locations) {
  std::vector<std::string> out;
  for (const Json& l : locations) out.push_back(l.is_object() ? l.value("uri", "?") : l.dump());
  return out;
}

std::vector<std::string> symbol_uris(const Json& symbols) {
  std::vector<std::string> out;
  for (const Json& s : symbols) out.push_back(s.is_object() ? s["location"].value("uri", "?") : s.dump());
  return out;
}

// Sorted, so the tests do not depend on the order in which the server lists locations. Lines count
// from 0, as in the protocol, and -1 marks an entry without a usable position.
std::vector<int> lines_of(const Json& locations) {
  std::vector<int> out;
  for (const Json& l : locations) out.push_back(l.is_object() ? l["range"]["start"].value("line", -1) : -1);
  std::ranges::sort(out);
  return out;
}

TEST(PlaysetSessionEndToEnd, AModFolderWithItsProjectFile) {
  PlaysetSession s;
  auto& client = s.client();
  client.request(1, "initialize",
                 testing::initialize_params({{"workspaceFolders", {{{"uri", s.uri("mod")}, {"name", "mod"}}}}}));
  ASSERT_TRUE(client.wait_for_response(1).has_value());
  // Opened before the snapshot exists: published again once it lands.
  const std::string missions = s.uri("mod/missions/me_missions.txt");
  s.open(missions, s.read("mod/missions/me_missions.txt"));
  client.notify("initialized");
  ASSERT_TRUE(client.wait_for_log("kelm lsp workspace snapshot loaded: ").has_value());
  // The snapshot's publication goes out before that line. The one computed before it may have
  // been dropped as stale, so one publication is all that is certain.
  ASSERT_TRUE(s.wait_publications(missions, 1));

  {
    SCOPED_TRACE("the game of the project file is indexed, and its findings are hidden by default");
    const Json found = s.ask("workspace/symbol", {{"query", "game_effect"}});
    EXPECT_EQ(symbol_uris(found), std::vector<std::string>{s.uri("game/common/scripted_effects/game_effects.txt")});
    // No publication for a game file is required here, but any that has arrived must carry an
    // empty list.
    for (const Json& m : client.messages()) {
      if (m.value("method", "") == "textDocument/publishDiagnostics" &&
          m["params"]["uri"].get<std::string>().starts_with(s.uri("game/")))
        EXPECT_EQ(m["params"]["diagnostics"], Json::array()) << m.dump();
    }
  }
  {
    SCOPED_TRACE("published again with the snapshot: no finding on scripted calls, province and area scopes");
    // Messages are kept in the order they came, so the last match is the newest publication.
    // `last` starts as null, and the ASSERT after the loop fails if nothing matched. Codes other
    // than V001 are allowed.
    Json last;
    for (const Json& m : client.messages())
      if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == missions) last = m;
    ASSERT_TRUE(last.is_object());
    for (const Json& d : last["params"]["diagnostics"]) EXPECT_NE(d.value("code", ""), "V001") << d.dump();
  }
  {
    SCOPED_TRACE("calls written `name = yes` navigate");
    EXPECT_EQ(uris_of(s.at("textDocument/definition", missions, 14, 5)),
              std::vector<std::string>{s.uri("game/common/scripted_effects/game_effects.txt")});
    EXPECT_EQ(uris_of(s.at("textDocument/definition", missions, 11, 5)),
              std::vector<std::string>{s.uri("mod/common/scripted_triggers/me_triggers.txt")});
    s.open(s.uri("mod/common/scripted_triggers/me_triggers.txt"), s.read("mod/common/scripted_triggers/me_triggers.txt"));
    ASSERT_TRUE(s.wait_publications(s.uri("mod/common/scripted_triggers/me_triggers.txt"), 1));
    const Json calls = s.at_once_found("textDocument/references", s.uri("mod/common/scripted_triggers/me_triggers.txt"),
                                       0, 2, {{"context", {{"includeDeclaration", false}}}});
    EXPECT_EQ(uris_of(calls), std::vector<std::string>{missions});
    EXPECT_EQ(lines_of(calls), std::vector<int>{11});
  }
  {
    SCOPED_TRACE("missions: names in a list and in a value go to the mission, and back");
    EXPECT_EQ(lines_of(s.at("textDocument/definition", missions, 20, 4)), std::vector<int>{7});
    EXPECT_EQ(lines_of(s.at("textDocument/definition", missions, 23, 26)), std::vector<int>{7});
    EXPECT_EQ(lines_of(s.at("textDocument/references", missions, 7, 3, {{"context", {{"includeDeclaration", true}}}})),
              (std::vector<int>{7, 20, 23}));
  }
  {
    SCOPED_TRACE("missions are document and workspace symbols");
    std::vector<std::string> names;
    for (const Json& symbol : s.ask("textDocument/documentSymbol", {{"textDocument", {{"uri", missions}}}}))
      names.push_back(symbol.value("name", "?") + " " + symbol.value("containerName", "?"));
    // The order is compared too: both missions come before the series that contains them.
    EXPECT_EQ(names, (std::vector<std::string>{"me_first_mission mission", "me_second_mission mission",
                                               "me_series mission_series"}));
    EXPECT_EQ(symbol_uris(s.ask("workspace/symbol", {{"query", "me_second"}})), std::vector<std::string>{missions});
  }
  {
    SCOPED_TRACE("completion: a list marked incomplete when cut, scripted calls offered, no placeholders");
    // Column 0 has no typed prefix to narrow the list, so it is cut at 200 entries and must say so
    // through `isIncomplete`, which tells an editor to ask again as the user types.
    const Json empty_line = s.at("textDocument/completion", missions, 14, 0);
    EXPECT_EQ(empty_line["isIncomplete"], true);
    ASSERT_EQ(empty_line["items"].size(), 200u);
    // The default label "<" makes an item without a label fail as well.
    for (const Json& item : empty_line["items"]) EXPECT_FALSE(item.value("label", "<").starts_with("<")) << item;
  }
  {
    SCOPED_TRACE("an unsaved buffer: its own symbols, its calls navigate, and the rules complete it");
    const std::string fresh = s.uri("mod/missions/me_new.txt");
    s.open(fresh, "me_new_series = {\n\tme_new_mission = {\n\t\ttrigger = {\n\t\t\tme_ready = yes\n\t\t\tme_\n\t\t}\n"
                  "\t\teffect = {\n\t\t\tgame_\n\t\t}\n\t}\n}\n");
    ASSERT_TRUE(s.wait_publications(fresh, 1));
    std::vector<std::string> names;
    for (const Json& symbol : s.ask("textDocument/documentSymbol", {{"textDocument", {{"uri", fresh}}}}))
      names.push_back(symbol.value("name", "?"));
    EXPECT_EQ(names, (std::vector<std::string>{"me_new_mission", "me_new_series"}));
    EXPECT_EQ(uris_of(s.at("textDocument/definition", fresh, 3, 5)),
              std::vector<std::string>{s.uri("mod/common/scripted_triggers/me_triggers.txt")});
    std::vector<std::string> triggers;
    for (const Json& item : s.at("textDocument/completion", fresh, 4, 6).value("items", Json::array()))
      triggers.push_back(item.value("label", "?"));
    // Only presence is checked, since the rules may offer other entries beside the scripted
    // trigger. The effect below is looked up in the same way.
    EXPECT_NE(std::ranges::find(triggers, "me_ready"), triggers.end());
    std::vector<std::string> effects;
    for (const Json& item : s.at("textDocument/completion", fresh, 7, 8).value("items", Json::array()))
      effects.push_back(item.value("label", "?"));
    EXPECT_NE(std::ranges::find(effects, "game_effect"), effects.end());
  }

  // `shutdown` is answered before `exit` is sent, so the server is told to end in the regular
  // order. The exit code is not looked at here.
  client.request(2, "shutdown");
  ASSERT_TRUE(client.wait_for_response(2).has_value());
  client.notify("exit");
}

}  // namespace
}  // namespace kelm_lsp::playset_session_end_to_end_tests
