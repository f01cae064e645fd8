// Event-test annotations as an editor meets them through the in-process server: their mistakes
// published, completion and hover inside an annotation comment, and the places those carry in
// each position encoding.
#include "kelm_lsp/annotations/annotation_completions.h"
#include "kelm_lsp/server/serve.h"
#include "server/server_fixture.h"
#include "kelm_lsp/uri/file_uri.h"

#include <gtest/gtest.h>

#include "testing/build_paths.h"

#include <string>
#include <vector>

namespace kelm_lsp::annotation_requests_tests {
namespace {

using testing::Json;

constexpr const char* kEvent = "country_event = { id = a.1 hidden = yes is_triggered_only = yes }\n";

// A mod folder as the one scan target, and the rule fixture, so that schema completions and
// the fallback have candidates of their own.
struct Workspace {
  kelm::testing::TempDir dir;
  testing::IsolatedEnvironment isolated;
  Workspace() {
    const Json targets = Json::array({{{"path", (dir / "mod").string()}, {"role", "mod"}}});
    isolated.env.set("KELM_CACHE_ROOT", (dir / "cache").string())
        .set("KELM_LSP_TARGETS_JSON", targets.dump())
        .set("KELM_CWTOOLS_SCHEMA_DIR", (kelm::testing::fixtures_dir() / "event_rules").string());
  }
  std::string uri(const std::string& relative) const { return file_path_to_uri(dir / "mod" / relative); }
};

// An initialized server, the document `text` open at `uri`.
struct Session {
  testing::InProcessServer server;
  Session(const std::string& uri, const std::string& text, bool utf8 = false) {
    Json params = testing::initialize_params();
    if (utf8) params["capabilities"] = {{"general", {{"positionEncodings", {"utf-8"}}}}};
    client().request(1, "initialize", params);
    const auto answer = client().wait_for_response(1);
    EXPECT_TRUE(answer && answer->contains("result")) << (answer ? answer->dump() : "no answer");
    client().notify("textDocument/didOpen",
                    {{"textDocument", {{"uri", uri}, {"languageId", "paradox"}, {"version", 1}, {"text", text}}}});
    // Requests run beside the documents' lane: one sent at once could find the document not open.
    EXPECT_TRUE(client().wait_for([&](const Json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
    }));
  }
  testing::ScriptedClient& client() { return server.client(); }

  Json ask(int id, const std::string& method, const std::string& uri, int line, int character) {
    client().request(id, method, {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}});
    const auto answer = client().wait_for_response(id);
    EXPECT_TRUE(answer && answer->contains("result")) << (answer ? answer->dump() : "no answer");
    return answer ? answer->value("result", Json()) : Json();
  }
};

TEST(AnnotationRequests, MistakesArePublishedWithTheirCodes) {
  Workspace w;
  const std::string uri = w.uri("events/a.txt");
  Session session(uri, "#test(tag = SWE, foo = 1)\n" + std::string(kEvent) + "#skip()\n" + kEvent);
  const auto published = session.client().wait_for([&](const Json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
  });
  ASSERT_TRUE(published.has_value());
  std::vector<std::string> seen;
  for (const Json& d : (*published)["params"]["diagnostics"])
    seen.push_back(d.value("code", "-") + " " + d.value("source", "-") + " " + d["range"]["start"]["line"].dump());
  EXPECT_EQ(seen, (std::vector<std::string>{"unknown_parameter kelm-annotation 0", "orphan kelm-annotation 2"}));
}

TEST(AnnotationRequests, CompletionCandidatesOfAnAnnotation) {
  const std::string text = "#test(t)\n" + std::string(kEvent);
  const DocumentTree tree;  // kept across both requests, as for an open document
  const auto inside = annotation_completions(text, &tree, 7);
  ASSERT_TRUE(inside.has_value());
  std::vector<std::string> labels;
  for (const CompletionCandidate& c : *inside) {
    labels.push_back(c.label);
    EXPECT_EQ(c.kind, 5);
    EXPECT_EQ(c.rank, 2);
    EXPECT_TRUE(c.insert_text.starts_with(c.label + " = ")) << c.insert_text;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"time", "tag"}));
  EXPECT_FALSE(annotation_completions(text, &tree, 12).has_value()) << "on the event, outside every annotation";
  EXPECT_FALSE(annotation_completions(text, nullptr, 12).has_value()) << "a text without a kept parse";
}

TEST(AnnotationRequests, CompletionInsideAnAnnotationIsTheAnnotationsAlone) {
  Workspace w;
  const std::string uri = w.uri("events/a.txt");
  // After "t" the fallback would offer "trigger" and more, and the schema knows the events file.
  Session session(uri, "#test(t)\n" + std::string(kEvent));
  std::vector<std::string> labels;
  const Json list = session.ask(2, "textDocument/completion", uri, 0, 7);
  for (const Json& item : list["items"]) {
    labels.push_back(item["label"]);
    EXPECT_EQ(item["kind"], 5);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"tag", "time"}));
}

TEST(AnnotationRequests, HoverOnAParameterKeyInEachEncoding) {
  Workspace w;
  const std::string uri = w.uri("events/a.txt");
  // "Ærø" is five bytes and three UTF-16 units before `tag`.
  const std::string text = "#test(name = \"\xC3\x86r\xC3\xB8\", tag = SWE)\n" + std::string(kEvent);
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "utf-8" : "utf-16");
    Session session(uri, text, utf8);
    const int start = utf8 ? 22 : 20;
    const Json hover = session.ask(2, "textDocument/hover", uri, 0, start + 1);
    ASSERT_TRUE(hover.is_object()) << hover.dump();
    EXPECT_TRUE(hover["contents"]["value"].get<std::string>().starts_with("**tag** \xC2\xB7 `country tag` \xC2\xB7 optional"))
        << hover.dump();
    EXPECT_EQ(hover["range"], (Json{{"start", {{"line", 0}, {"character", start}}},
                                    {"end", {{"line", 0}, {"character", start + 3}}}}));
  }
}

TEST(AnnotationRequests, HoverPastTheLineFallsThroughToTheDocument) {
  Workspace w;
  const std::string uri = w.uri("events/a.txt");
  Session session(uri, "#test(tag = SWE)\n" + std::string(kEvent));
  // Past the end of line 0 no byte offset exists; the document hover has nothing there either.
  EXPECT_EQ(session.ask(2, "textDocument/hover", uri, 0, 40), Json());
}

}  // namespace
}  // namespace kelm_lsp::annotation_requests_tests
