#pragma once
// An in-process server over the fixture workspace "navigation_workspace" (a game root with a
// scripted effect, a mod root with events, a scripted trigger and localisation), indexed and
// ready for position requests.

#include "server/server_fixture.h"
#include "testing/build_paths.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm_lsp/workspace/workspace_build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelm_lsp::testing {

inline std::filesystem::path navigation_root() { return kelm::testing::fixtures_dir() / "navigation_workspace"; }

// The game and the mod of the fixture; `extra` targets follow them.
inline Json navigation_targets(const std::vector<std::string>& extra = {}) {
  Json targets = Json::array({{{"path", (navigation_root() / "game").string()}, {"role", "game"}},
                              {{"path", (navigation_root() / "mod").string()}, {"role", "mod"}}});
  for (const std::string& path : extra) targets.push_back({{"path", path}, {"role", "mod"}});
  return targets;
}

struct NavigationOptions {
  Json targets = navigation_targets();
  bool utf8 = false;
  bool index = true;  // send `initialized` and wait for the snapshot
  HoverComputedHook hover_computed;
};

class NavigationSession {
 public:
  explicit NavigationSession(NavigationOptions options = {}) {
    env_.set("KELM_CACHE_ROOT", cache_.path().string()).set("KELM_LSP_TARGETS_JSON", options.targets.dump());
    ServeOptions serve;
    serve.build = [](const std::vector<ScanTarget>& targets, const SchemaSlot& schema,
                     kelm::game::eu4::editor::position::PositionEncoding encoding, const std::atomic<bool>& abandoned) {
      return build_workspace_snapshot_with_schema(targets, schema ? &*schema : nullptr,
                                                  SnapshotBuildOptions{encoding, &abandoned});
    };
    serve.hover_computed = std::move(options.hover_computed);
    server_.emplace(std::move(serve));
    Json params = initialize_params();
    if (options.utf8) params["capabilities"] = {{"general", {{"positionEncodings", {"utf-8"}}}}};
    client().request(next_id_++, "initialize", params);
    EXPECT_TRUE(client().wait_for_response(next_id_ - 1).has_value());
    if (!options.index) return;
    client().notify("initialized");
    EXPECT_TRUE(client().wait_for_log("kelm lsp workspace snapshot loaded").has_value());
  }

  ScriptedClient& client() { return server_->client(); }

  static std::string uri(const std::string& relative) { return file_path_to_uri(navigation_root() / relative); }

  // Opens `relative` with `text`, or with its text on disk, and waits until the server has
  // taken it (its diagnostics for that version are out).
  void open(const std::string& relative, std::optional<std::string> text = std::nullopt, int version = 1) {
    const std::string content = text ? *text : kelm::testing::slurp(navigation_root() / relative);
    client().notify("textDocument/didOpen", {{"textDocument",
                                              {{"uri", uri(relative)}, {"languageId", "paradox"}, {"version", version}, {"text", content}}}});
    EXPECT_TRUE(wait_publication(relative, version)) << relative;
  }

  bool wait_publication(const std::string& relative, int version) {
    return client()
        .wait_for([&](const Json& m) {
          return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri(relative) &&
                 m["params"].value("version", -1) == version;
        })
        .has_value();
  }

  // The answer (result or error) of a position request on `relative`.
  Json ask(const std::string& method, const std::string& relative, int line, int character, Json extra = Json::object()) {
    Json params = {{"textDocument", {{"uri", uri(relative)}}}, {"position", {{"line", line}, {"character", character}}}};
    params.update(extra);
    const int id = next_id_++;
    client().request(id, method, params);
    const auto answer = client().wait_for_response(id);
    return answer ? *answer : Json{{"error", "no answer"}};
  }

 private:
  IsolatedEnvironment isolated_;
  kelm::testing::TempDir cache_;
  kelm::testing::ScopedEnv env_;
  std::optional<InProcessServer> server_;
  int next_id_ = 1;
};

inline std::string slurp_text(const std::string& relative) { return kelm::testing::slurp(navigation_root() / relative); }

// "relative/path:line:character" for each location of a result, the fixture root left out;
// {"null"} for null.
inline std::vector<std::string> places(const Json& answer) {
  if (!answer.contains("result")) return {"no result: " + answer.dump()};
  const Json& result = answer["result"];
  if (result.is_null()) return {"null"};
  const std::string prefix = file_path_to_uri(navigation_root()) + "/";
  std::vector<std::string> out;
  for (const Json& location : result) {
    std::string uri = location["uri"];
    if (uri.starts_with(prefix)) uri.erase(0, prefix.size());
    const Json& start = location["range"]["start"];
    out.push_back(uri + ":" + std::to_string(start["line"].get<int>()) + ":" + std::to_string(start["character"].get<int>()));
  }
  return out;
}

}  // namespace kelm_lsp::testing
