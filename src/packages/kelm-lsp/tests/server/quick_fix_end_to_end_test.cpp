// The built `kelm lsp` as an editor meets it while writing an event test: the annotation
// mistakes of an opened event file, then the quick fix for a syntax error, which the editor
// applies, and the localisation stub command, whose edit the server asks the editor to apply.
#include "server/server_fixture.h"
#include "kelm_lsp/uri/file_uri.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelm_lsp::quick_fix_end_to_end_tests {
namespace {

namespace fs = std::filesystem;
using testing::Json;

constexpr const char* kAnnotated =
    "#test(tag = SWE, foo = 1)\ncountry_event = { id = a.1 hidden = yes is_triggered_only = yes }\n";
// The same event with its closing brace lost.
constexpr const char* kBroken =
    "#test(tag = SWE, foo = 1)\ncountry_event = { id = a.1 hidden = yes is_triggered_only = yes\n";

Json publication(testing::ScriptedClient& client, const std::string& uri, int version) {
  const auto message = client.wait_for([&](const Json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri &&
           m["params"]["version"] == version;
  });
  return message ? (*message)["params"]["diagnostics"] : Json("nothing published");
}

// The codes of the parser's and the annotations' diagnostics; the schema's findings on the event
// are not what this test is about.
std::vector<std::string> codes(const Json& diagnostics) {
  std::vector<std::string> out;
  for (const Json& d : diagnostics)
    if (d.value("source", "").starts_with("kelm")) out.push_back(d.value("code", "-") + " " + d.value("source", "-"));
  return out;
}

TEST(QuickFixEndToEnd, AnnotationMistakesThenARepairTheEditorApplies) {
  kelm::testing::TempDir dir;
  dir.write("mod/events/a.txt", kAnnotated);
  const Json targets = Json::array({{{"path", (dir / "mod").string()}, {"role", "mod"}}});
  testing::ServerProcess server({"lsp"}, {"KELM_CONFIG_DIR=" + (dir / "config").string(),
                                          "KELM_CACHE_ROOT=" + (dir / "cache").string(), "KELM_LSP_PROJECT_MANIFEST",
                                          "KELM_LSP_TARGETS_JSON=" + targets.dump(), "KELM_CWTOOLS_SCHEMA_DIR"});
  auto& client = server.client();
  client.request(1, "initialize", testing::initialize_params());
  ASSERT_TRUE(client.wait_for_response(1).has_value());
  const std::string uri = file_path_to_uri(dir / "mod" / "events" / "a.txt");

  client.notify("textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"languageId", "paradox"}, {"version", 1}, {"text", kAnnotated}}}});
  EXPECT_EQ(codes(publication(client, uri, 1)), std::vector<std::string>{"unknown_parameter kelm-annotation"});

  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", {{{"text", kBroken}}}}});
  const Json published = publication(client, uri, 2);
  ASSERT_EQ(codes(published), std::vector<std::string>{"missing_closing_brace kelm"});
  Json brace;
  for (const Json& d : published)
    if (d["code"] == "missing_closing_brace") brace = d;

  const Json missing_key = {{"range", brace["range"]},
                            {"code", "missing-localisation"},
                            {"message", "localisation key not found: a.1.t"}};
  client.request(2, "textDocument/codeAction",
                 {{"textDocument", {{"uri", uri}}},
                  {"range", brace["range"]},
                  {"context", {{"diagnostics", {brace, missing_key}}}}});
  const auto answer = client.wait_for_response(2);
  ASSERT_TRUE(answer && answer->contains("result")) << (answer ? answer->dump() : "no answer");
  const Json& actions = (*answer)["result"];
  ASSERT_EQ(actions.size(), 2u) << actions.dump();
  EXPECT_EQ(actions[0]["command"], (Json{{"title", "Create localisation stub for `a.1.t`"},
                                         {"command", "kelm.createLocalisationStub"},
                                         {"arguments", {uri, "a.1.t"}}}));
  EXPECT_TRUE(actions[1]["title"].get<std::string>().starts_with("Fix [missing_closing_brace]: added a missing `}`"));
  EXPECT_EQ(actions[1]["isPreferred"], true);

  // The editor applies the edits as they came, and the text is whole again.
  Json changes = Json::array();
  for (const Json& edit : actions[1]["edit"]["changes"][uri]) changes.push_back({{"range", edit["range"]}, {"text", edit["newText"]}});
  client.notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 3}}}, {"contentChanges", changes}});
  EXPECT_EQ(codes(publication(client, uri, 3)), std::vector<std::string>{"unknown_parameter kelm-annotation"});

  // The stub's command: the server makes the missing stub file holding only the byte-order mark
  // the game needs, and asks the editor to fill it in, an edit the editor can undo; no U+FEFF
  // goes into the editor's text.
  const auto run_stub = [&](int id, const std::string& key) {
    client.request(id, "workspace/executeCommand",
                   {{"command", actions[0]["command"]["command"]}, {"arguments", {uri, key}}});
    const auto ran = client.wait_for_response(id);
    EXPECT_TRUE(ran && ran->contains("result") && (*ran)["result"].is_null()) << (ran ? ran->dump() : "no answer");
  };
  const auto edits_asked = [&] {
    std::vector<Json> out;
    for (const Json& m : client.messages())
      if (m.value("method", "") == "workspace/applyEdit") out.push_back(m);
    return out;
  };
  const fs::path stub = dir / "mod/localisation/kelm_stubs_l_english.yml";
  const std::string stub_uri = file_path_to_uri(stub);
  run_stub(4, "a.1.t");
  ASSERT_EQ(edits_asked().size(), 1u);
  const Json asked = edits_asked().front();
  EXPECT_TRUE(asked.contains("id"));
  EXPECT_EQ(asked["params"]["edit"]["documentChanges"],
            (Json{{{"textDocument", {{"uri", stub_uri}, {"version", nullptr}}},
                   {"edits",
                    {{{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
                      {"newText", "l_english:\n a.1.t:0 \"a.1.t\"\n"}}}}}}));
  client.send({{"jsonrpc", "2.0"}, {"id", asked["id"]}, {"result", {{"applied", true}}}});
  EXPECT_EQ(kelm::testing::slurp(stub), "\xEF\xBB\xBF");

  // The editor shows the new file; the key it defines is not asked for again, another is added
  // at its end.
  client.notify("textDocument/didOpen",
                {{"textDocument",
                  {{"uri", stub_uri}, {"languageId", "yaml"}, {"version", 1}, {"text", "l_english:\n a.1.t:0 \"a.1.t\"\n"}}}});
  run_stub(5, "a.1.t");
  EXPECT_EQ(edits_asked().size(), 1u);
  run_stub(7, "a.1.d");
  ASSERT_EQ(edits_asked().size(), 2u);
  EXPECT_EQ(edits_asked().back()["params"]["edit"]["documentChanges"],
            (Json{{{"textDocument", {{"uri", stub_uri}, {"version", nullptr}}},
                   {"edits",
                    {{{"range", {{"start", {{"line", 2}, {"character", 0}}}, {"end", {{"line", 2}, {"character", 0}}}}},
                      {"newText", " a.1.d:0 \"a.1.d\"\n"}}}}}}));
  client.request(6, "workspace/executeCommand", {{"command", "kelm.other"}, {"arguments", Json::array()}});
  const auto refused = client.wait_for_response(6);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ((*refused)["error"]["code"], -32602);
}

}  // namespace
}  // namespace kelm_lsp::quick_fix_end_to_end_tests
