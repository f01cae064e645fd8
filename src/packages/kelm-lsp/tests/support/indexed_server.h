#pragma once
// An in-process server over a fixture workspace, built as the real server builds it: initialize
// with the given targets, then (unless asked not to) initialized and the first snapshot.

#include "server/server_fixture.h"
#include "kelm_lsp/server/serve.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm_lsp/workspace/workspace_build.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelm_lsp::testing {

class IndexedServer {
 public:
  struct Options {
    bool utf8 = false;
    bool build_snapshot = true;
  };

  // `targets`: (root, "game" or "mod") pairs.
  IndexedServer(const std::vector<std::pair<std::filesystem::path, std::string>>& targets, Options options) {
    Json list = Json::array();
    for (const auto& [root, role] : targets) list.push_back({{"path", root.string()}, {"role", role}});
    isolated_.env.set("KELM_LSP_TARGETS_JSON", list.dump()).set("KELM_CACHE_ROOT", cache_.path().string());
    ServeOptions serve_options;
    serve_options.build = [](const std::vector<ScanTarget>& scan, const SchemaSlot& schema,
                             kelm::game::eu4::editor::position::PositionEncoding encoding,
                             const std::atomic<bool>& abandoned) {
      return build_workspace_snapshot_with_schema(scan, schema ? &*schema : nullptr,
                                                  SnapshotBuildOptions{encoding, &abandoned});
    };
    server_.emplace(std::move(serve_options));
    Json params = initialize_params();
    if (options.utf8) params["capabilities"] = {{"general", {{"positionEncodings", {"utf-8"}}}}};
    client().request(next_id_, "initialize", params);
    const auto answer = client().wait_for_response(next_id_++);
    EXPECT_TRUE(answer && answer->contains("result")) << (answer ? answer->dump() : "no answer");
    if (!options.build_snapshot) return;
    client().notify("initialized");
    EXPECT_TRUE(client().wait_for_log("kelm lsp workspace snapshot loaded: ").has_value());
  }

  ScriptedClient& client() { return server_->client(); }

  // Opens (or opens again) a document and waits until its diagnostics for that version are out.
  void open(const std::string& uri, const std::string& text) {
    const int version = next_version_++;
    client().notify("textDocument/didOpen",
                    {{"textDocument", {{"uri", uri}, {"languageId", "paradox"}, {"version", version}, {"text", text}}}});
    EXPECT_TRUE(client().wait_for([&](const Json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri &&
             m["params"].value("version", -1) == version;
    }));
  }

  // The result of a request; a JSON-RPC error fails the test and gives null.
  Json ask(std::string_view method, Json params) {
    const int id = next_id_++;
    client().request(id, method, std::move(params));
    const auto answer = client().wait_for_response(id);
    EXPECT_TRUE(answer && answer->contains("result")) << method << ": " << (answer ? answer->dump() : "no answer");
    return answer && answer->contains("result") ? (*answer)["result"] : Json();
  }

 private:
  IsolatedEnvironment isolated_;
  kelm::testing::TempDir cache_;
  std::optional<InProcessServer> server_;
  int next_id_ = 1;
  int next_version_ = 1;
};

}  // namespace kelm_lsp::testing
