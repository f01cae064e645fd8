// A mod folder whose descriptor names another mod as its dependency, opened in the built
// `kelm lsp` and checked with the built `kelm check <folder>`: both load the dependency from
// wherever it is installed, or from the folder's kelm.toml that lists it, read a file the mod
// replaces at its path as the game does (it defines nothing), report nothing in the
// dependency's files, and hold back what a missing dependency may answer.
#include "server/server_fixture.h"
#include "testing/build_paths.h"
#include "kelm_lsp/uri/file_uri.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelm_lsp::dependency_folder_end_to_end_tests {
namespace {

using testing::Json;
namespace fs = std::filesystem;

// Parent defines `parent_old_effect` in a file Sub ships again at the same path, defining only
// `sub_new_effect`; Sub's event calls both. Parent's own event calls an effect nobody defines.
// Parent's scripted triggers lie in a folder Sub's descriptor replaces (replace_path), so the
// trigger Sub's second event calls is defined nowhere the game reads. Sub's modifiers have names
// in its localisation (one of them twice) but no `desc_` keys, its opinion modifier no name at all; its on_action
// calls an effect nobody defines; its interface file leaves a block unclosed.
constexpr const char* kSharedPath = "common/scripted_effects/shared_effects.txt";
constexpr int kOldCallLine = 5;          // one-based, in sub's events/sub_events.txt
constexpr int kHiddenTriggerLine = 12;   // the same file
constexpr int kUnclosedBlockLine = 8;    // in sub's interface/sub.gui
constexpr int kOnActionCallLine = 2;     // in sub's common/on_actions/sub_on_actions.txt
constexpr int kTwiceLine = 4;            // the repeat of a key in sub's localisation/sub_l_english.yml

void write_mods(const kelm::testing::TempDir& dir) {
  dir.write("parent/descriptor.mod", "name = \"Parent\"\n");
  dir.write(std::string("parent/") + kSharedPath, "parent_old_effect = {\n\tadd_prestige = 1\n}\n");
  dir.write("parent/common/scripted_triggers/parent_triggers.txt", "parent_hidden_trigger = {\n\talways = yes\n}\n");
  dir.write("parent/events/parent_events.txt",
            "namespace = parent\ncountry_event = {\n\tid = parent.1\n\timmediate = {\n\t\tparent_missing_effect = yes\n\t}\n}\n");
  dir.write("sub/descriptor.mod",
            "name = \"Sub\"\ndependencies = { \"Parent\" }\nreplace_path = \"common/scripted_triggers\"\n");
  dir.write(std::string("sub/") + kSharedPath, "sub_new_effect = {\n\tadd_prestige = 1\n}\n");
  dir.write("sub/events/sub_events.txt",
            "namespace = sub\ncountry_event = {\n\tid = sub.1\n\timmediate = {\n\t\tparent_old_effect = yes\n"
            "\t\tsub_new_effect = yes\n\t}\n}\ncountry_event = {\n\tid = sub.2\n\ttrigger = {\n"
            "\t\tparent_hidden_trigger = yes\n\t}\n}\n");
  dir.write("sub/common/triggered_modifiers/sub_modifiers.txt",
            "sub_triggered = {\n\tpotential = { always = yes }\n\ttrigger = { always = yes }\n"
            "\tglobal_tax_modifier = 0.1\n}\n");
  dir.write("sub/common/event_modifiers/sub_modifiers.txt", "sub_event_modifier = {\n\tlocal_tax_modifier = 0.1\n}\n");
  dir.write("sub/common/on_actions/sub_on_actions.txt", "on_startup = {\n\tsub_missing_effect = yes\n}\n");
  dir.write("sub/common/opinion_modifiers/sub_opinion_modifiers.txt", "sub_opinion = {\n\topinion = 10\n}\n");
  dir.write("sub/localisation/sub_l_english.yml",
            "\xEF\xBB\xBFl_english:\n sub_triggered: \"Triggered\"\n sub_event_modifier: \"Event\"\n"
            " sub_event_modifier: \"Event again\"\n");
  dir.write("sub/interface/sub.gui",
            "guiTypes = {\n\tcontainerWindowType = {\n\t\tname = \"a\"\n\t\tposition = { x = 1 y = 2 }\n\t}\n"
            "\tcontainerWindowType = {\n\t\tname = \"b\"\n\t\ticonType = {\n\t\t\tname = \"c\"\n\t}\n"
            "\tcontainerWindowType = {\n\t\tname = \"d\"\n\t}\n}\n");
}

// One finding as both tools can tell it: the file relative to its mod, the line, the rule.
struct Seen {
  std::string mod;  // "parent" or "sub"
  std::string path;
  int line = 0;
  std::string rule;
  std::string message;
  auto operator<=>(const Seen&) const = default;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Installation {
 public:
  enum class Kind { Workshop, LauncherFile, ConfiguredPath, ProjectFile, Missing };

  explicit Installation(Kind kind) {
    write_mods(dir_);
    std::string config;
    const fs::path parent = dir_ / "parent";
    const auto launcher_file = [&](const fs::path& user_dir) {
      dir_.write((user_dir / "mod" / "parent.mod").string().substr(dir_.path().string().size() + 1),
                 "name = \"Parent\"\npath = " + Json(parent.string()).dump() + "\n");
    };
    switch (kind) {
      case Kind::Workshop:
        fs::create_directories(dir_ / "steam/steamapps/workshop/content/236850");
        fs::create_directory_symlink(parent, dir_ / "steam/steamapps/workshop/content/236850/111");
        config = "steam_root_path = " + Json((dir_ / "steam").string()).dump() + "\n";
        break;
      case Kind::LauncherFile:  // the platform's user folder of the game
        launcher_file(dir_ / "home/.local/share/Paradox Interactive/Europa Universalis IV");
        break;
      case Kind::ConfiguredPath:
        launcher_file(dir_ / "user");
        config = "paradox_data_path = " + Json((dir_ / "user").string()).dump() + "\n";
        break;
      case Kind::ProjectFile:  // before the folder itself, which the project lists as "."
        dir_.write("sub/kelm.toml", "[project]\ngame = \"eu4\"\n\n[[project.mods]]\npath = \"../parent\"\n\n"
                                    "[[project.mods]]\npath = \".\"\n");
        break;
      case Kind::Missing:
        break;
    }
    dir_.write("config/config.toml", config);
    fs::create_directories(dir_ / "home");
  }

  std::vector<std::string> env() const {
    return {"KELM_CONFIG_DIR=" + (dir_ / "config").string(), "HOME=" + (dir_ / "home").string(),
            "KELM_CACHE_ROOT=" + (dir_ / "cache").string(), "KELM_DATA_DIR=" + (dir_ / "data").string(),
            "XDG_DATA_HOME", "KELM_LSP_PROJECT_MANIFEST", "KELM_LSP_TARGETS_JSON", "KELM_CWTOOLS_SCHEMA_DIR"};
  }
  fs::path root(const std::string& mod) const { return dir_ / mod; }

  // Which mod's file a path is, and the path within it.
  std::optional<std::pair<std::string, std::string>> locate(const fs::path& path) const {
    for (const std::string mod : {"parent", "sub"}) {
      const std::string prefix = root(mod).string() + "/";
      if (path.string().starts_with(prefix)) return std::pair{mod, path.string().substr(prefix.size())};
    }
    return std::nullopt;
  }

  // `kelm check <sub> <arguments>` without the game's base data: its exit status, what it
  // printed and what it told on stderr.
  struct Run {
    int status = 0;
    std::string out;
    std::string err;
  };
  Run run_check(const std::string& arguments, const std::string& input = "sub") const {
    const fs::path out = dir_ / "check.out";
    const fs::path err = dir_ / "check.err";
    std::string command = "env";
    for (const std::string& e : env())
      if (e.find('=') == std::string::npos) command += " -u " + e;
    for (const std::string& e : env())
      if (e.find('=') != std::string::npos) command += " '" + e + "'";
    const char* binary = std::getenv("KELM_BINARY");
    command += " '" + (binary ? std::string(binary) : (kelm::testing::binary_dir() / "kelm").string()) + "' check '" +
               (dir_ / input).string() + "' --no-game-base " + arguments + " >'" + out.string() + "' 2>'" + err.string() +
               "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
  }

  // Its findings as a report, and what it told on stderr.
  std::pair<std::set<Seen>, std::string> check() const {
    const fs::path out = dir_ / "check.json";
    const Run run = run_check("--format json --output '" + out.string() + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    std::string err = run.err;
    std::set<Seen> seen;
    const Json report = Json::parse(read_text(out), nullptr, false);
    if (!report.is_object()) return {seen, err};
    for (const Json& f : report["findings"]) {
      if (!f["path"].is_string()) {
        seen.insert(Seen{"", "", 0, f["rule_id"], f["message"]});
        continue;
      }
      const std::string mod = f["mod_id"] == "sub" ? "sub" : f["mod_id"].get<std::string>();
      seen.insert(Seen{mod == "sub" ? "sub" : "parent", f["path"], f["line"].get<int>(), f["rule_id"], f["message"]});
    }
    return {seen, err};
  }

 private:
  kelm::testing::TempDir dir_;
};

// What the editor was told once the workspace was read: the last list of each file, and the
// messages shown to the user.
struct EditorView {
  std::set<Seen> findings;
  std::vector<std::string> shown;
  Json definition;  // of `parent_old_effect` at its call
  std::set<int> gui_error_lines;  // of the interface file once opened
};

EditorView open_in_editor(const Installation& installation) {
  testing::ServerProcess server({"lsp"}, installation.env());
  auto& client = server.client();
  const std::string sub_uri = file_path_to_uri(installation.root("sub"));
  client.request(1, "initialize", testing::initialize_params({{"workspaceFolders", {{{"uri", sub_uri}, {"name", "sub"}}}}}));
  EXPECT_TRUE(client.wait_for_response(1).has_value());
  client.notify("initialized");
  EXPECT_TRUE(client.wait_for_log("kelm lsp workspace snapshot loaded: ").has_value());
  const std::string events_uri = file_path_to_uri(installation.root("sub") / "events/sub_events.txt");
  client.request(2, "textDocument/definition",
                 {{"textDocument", {{"uri", events_uri}}}, {"position", {{"line", kOldCallLine - 1}, {"character", 4}}}});
  EditorView view;
  if (auto answer = client.wait_for_response(2)) view.definition = answer->value("result", Json());
  const fs::path gui = installation.root("sub") / "interface/sub.gui";
  const std::string gui_uri = file_path_to_uri(gui);
  client.notify("textDocument/didOpen",
                {{"textDocument", {{"uri", gui_uri}, {"languageId", "paradox"}, {"version", 1}, {"text", read_text(gui)}}}});
  const auto published = client.wait_for([&](const Json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == gui_uri;
  });
  if (published)
    for (const Json& d : (*published)["params"]["diagnostics"])
      view.gui_error_lines.insert(d["range"]["start"]["line"].get<int>() + 1);
  std::map<std::string, Json> last;
  for (const Json& m : client.messages()) {
    const std::string method = m.value("method", "");
    if (method == "textDocument/publishDiagnostics") last[m["params"]["uri"]] = m["params"]["diagnostics"];
    if (method == "window/showMessage") view.shown.push_back(m["params"]["message"]);
  }
  for (const auto& [uri, list] : last) {
    const auto path = uri_to_file_path(uri);
    const auto located = path ? installation.locate(*path) : std::nullopt;
    if (!located) continue;
    for (const Json& d : list)
      view.findings.insert(Seen{located->first, located->second, d["range"]["start"]["line"].get<int>() + 1,
                                d.value("code", ""), d["message"].get<std::string>().substr(0, d["message"].get<std::string>().find('\n'))});
  }
  return view;
}

std::set<Seen> of_rule(const std::set<Seen>& all, std::string_view rule) {
  std::set<Seen> out;
  for (const Seen& s : all)
    if (s.rule == rule) out.insert(s);
  return out;
}

std::set<Seen> calls_of(const std::set<Seen>& all) { return of_rule(all, "unresolved-call-target"); }

// The lines `kelm check` reports a file's syntax errors at.
std::set<int> error_lines(const std::set<Seen>& all, std::string_view path) {
  std::set<int> out;
  for (const Seen& s : all)
    if (s.path == path && s.rule == "parse-issue") out.insert(s.line);
  return out;
}

TEST(DependencyFolderEndToEnd, ReplacedFilesAndDependenciesReadAlikeByEditorAndCheck) {
  using Kind = Installation::Kind;
  const std::set<Seen> old_call_unresolved = {
      Seen{"sub", "events/sub_events.txt", kOldCallLine, "unresolved-call-target",
           "unresolved call: scripted_effect parent_old_effect"},
      Seen{"sub", "events/sub_events.txt", kHiddenTriggerLine, "unresolved-call-target",
           "unresolved call: scripted_trigger parent_hidden_trigger"},
      Seen{"sub", "common/on_actions/sub_on_actions.txt", kOnActionCallLine, "unresolved-call-target",
           "unresolved call: scripted_effect sub_missing_effect"}};
  const std::set<Seen> descriptions_missing = {
      Seen{"sub", "common/event_modifiers/sub_modifiers.txt", 1, "missing-localisation",
           "localisation key not found: desc_sub_event_modifier"},
      Seen{"sub", "common/triggered_modifiers/sub_modifiers.txt", 1, "missing-localisation",
           "localisation key not found: desc_sub_triggered"},
      Seen{"sub", "common/opinion_modifiers/sub_opinion_modifiers.txt", 1, "missing-localisation",
           "localisation key not found: sub_opinion"}};
  struct Case {
    const char* name;
    Kind kind;
    bool found;
    std::string found_by;  // the end of what check names as the place it was found
  };
  const std::vector<Case> cases = {
      {"a Workshop item", Kind::Workshop, true, "236850/111/descriptor.mod)"},
      {"a launcher .mod file in the game's user folder", Kind::LauncherFile, true,
       "Europa Universalis IV/mod/parent.mod)"},
      {"a launcher .mod file in the configured Paradox data folder", Kind::ConfiguredPath, true, "user/mod/parent.mod)"},
      {"listed in the folder's kelm.toml", Kind::ProjectFile, true, "sub/kelm.toml)"},
      {"installed nowhere", Kind::Missing, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Installation installation(c.kind);
    const auto [checked, told] = installation.check();
    const EditorView editor = open_in_editor(installation);

    // Only the replaced file defined parent_old_effect, and only a file below the replaced folder
    // parent_hidden_trigger: their calls are unresolved, the call of the replacing file's effect
    // is not, and Parent's own unresolved call is not reported. The on_action's call is read by
    // both, though the editor diagnoses no on_actions file's text until it is opened. With Parent missing, a call it
    // might answer is held back.
    const std::set<Seen> expected_calls = c.found ? old_call_unresolved : std::set<Seen>{};
    EXPECT_EQ(calls_of(checked), expected_calls);
    EXPECT_EQ(calls_of(editor.findings), expected_calls);

    // One localisation rule: the modifiers' `desc_` keys and the opinion modifier's name are
    // missing in both tools' words, in folders the editor otherwise leaves to opened files (held
    // back, in both, while Parent might define them).
    const std::set<Seen> expected_descriptions = c.found ? descriptions_missing : std::set<Seen>{};
    EXPECT_EQ(of_rule(checked, "missing-localisation"), expected_descriptions);
    EXPECT_EQ(of_rule(editor.findings, "missing-localisation"), expected_descriptions);

    // A key the localisation file defines twice is reported by both, whatever Parent defines.
    const std::set<Seen> twice = {Seen{"sub", "localisation/sub_l_english.yml", kTwiceLine, "duplicate-localisation",
                                       "duplicate localisation key: sub_event_modifier"}};
    EXPECT_EQ(of_rule(checked, "duplicate-localisation"), twice);
    EXPECT_EQ(of_rule(editor.findings, "duplicate-localisation"), twice);

    // The interface file's unclosed block is reported at its opening line by both (the editor
    // diagnoses an interface file once it is opened).
    EXPECT_EQ(error_lines(checked, "interface/sub.gui"), std::set<int>{kUnclosedBlockLine});
    EXPECT_EQ(editor.gui_error_lines, std::set<int>{kUnclosedBlockLine});

    // The repair mode reads the folder as the check does: it names where Parent was loaded
    // from, and plans only Sub's files.
    const Installation::Run diff = installation.run_check("--diff");
    EXPECT_EQ(diff.status, 1) << diff.err;
    EXPECT_NE(diff.out.find("cannot fix sub: interface/sub.gui"), std::string::npos) << diff.out;
    EXPECT_EQ(diff.out.find("parent"), std::string::npos) << diff.out;
    EXPECT_EQ(diff.err.find("dependency `Parent` loaded from ") != std::string::npos, c.found) << diff.err;
    for (const auto* findings : {&checked, &editor.findings})
      for (const Seen& s : *findings) EXPECT_NE(s.mod, "parent") << s.path << ":" << s.line << " " << s.message;

    // The kelm.toml named on the command line is the whole playset: Parent's findings are
    // reported too.
    if (c.kind == Kind::ProjectFile) {
      const Installation::Run whole = installation.run_check("", "sub/kelm.toml");
      for (const char* call : {"parent_missing_effect", "parent_old_effect"})
        EXPECT_NE(whole.out.find(std::string("unresolved call: scripted_effect ") + call), std::string::npos)
            << whole.out;
    }

    // The replaced file is no definition target.
    EXPECT_TRUE(editor.definition.is_null() || editor.definition.empty()) << editor.definition.dump();

    if (c.found) {
      EXPECT_NE(told.find("kelm check: dependency `Parent` loaded from "), std::string::npos) << told;
      EXPECT_NE(told.find(c.found_by), std::string::npos) << told;
      EXPECT_TRUE(editor.shown.empty());
      // Sub replaces Parent's file on purpose: no overwrite conflict; and Parent is there.
      for (const Seen& s : checked) {
        EXPECT_NE(s.rule, "file-overwrite-conflict") << s.message;
        EXPECT_NE(s.rule, "missing-mod-dependency") << s.message;
      }
    } else {
      ASSERT_EQ(editor.shown.size(), 1u);
      EXPECT_NE(editor.shown[0].find("\"Parent\""), std::string::npos) << editor.shown[0];
      EXPECT_TRUE(std::ranges::any_of(checked, [](const Seen& s) { return s.rule == "missing-mod-dependency"; }));
    }
  }
}

}  // namespace
}  // namespace kelm_lsp::dependency_folder_end_to_end_tests
