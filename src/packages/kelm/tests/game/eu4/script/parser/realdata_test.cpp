// Parses every script file of the real inputs under $KELM_REALDATA (skipped when unset).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/script/parser/repair_text_edit.h"
#include "kelm/game/eu4/text/paradox_text.h"

namespace kelm::game::eu4::script::parser {
namespace {

namespace fs = std::filesystem;

// Result of one walk over a tree. Diagnostics are flattened to text so that a failing test can
// print one as it stands.
struct Summary {
  std::size_t files = 0;
  std::vector<std::string> diagnostics;  // "path:line:column: code: message"
};

// Folders the game reads script from; the base game's root also holds prose (patch notes,
// licences) that is no script.
constexpr const char* kContentFolders[] = {
    "common", "customizable_localization", "decisions", "events", "gfx",   "history",
    "hints",  "interface",                 "map",       "missions", "music", "sound", "tutorial",
};

// Walks `root` recursively and parses each script file under a content folder. The EXPECT inside
// is non-fatal, so a file that fails it is recorded against the calling test and the walk goes on.
Summary parse_tree(const fs::path& root) {
  Summary out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // The first component of the relative path. For a file lying directly in `root` that is its
    // own name, so `readme.txt` matches no folder and is skipped.
    const std::string top = fs::relative(entry.path(), root).begin()->string();
    if (std::find_if(std::begin(kContentFolders), std::end(kContentFolders),
                     [&](const char* f) { return top == f; }) == std::end(kContentFolders))
      continue;
    // Lowered so that `.TXT` counts as `.txt`. The lambda takes unsigned char because std::tolower
    // is undefined for negative values, which a plain char may hold.
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".txt" && ext != ".gui" && ext != ".gfx" && ext != ".lua") continue;
    // Binary mode keeps line endings untranslated, so the decoder gets the bytes as they are on
    // disk.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto text = text::decode_paradox_bytes(bytes);
    // Relative and with forward slashes on every platform, because the parser picks its treatment
    // by path: Lua text, for one, gets no recovery.
    const std::string rel = fs::relative(entry.path(), root).generic_string();
    const auto [file, diagnostics] = parse_cache::parse_clausewitz_for_path(rel, text.view());
    ++out.files;
    for (const auto& d : diagnostics)
      out.diagnostics.push_back(rel + ":" + std::to_string(d.span.start.line) + ":" +
                                std::to_string(d.span.start.column) + ": " +
                                std::string(parse_diagnostic_code_name(d.code)) + ": " + d.message);
    // Every repair the parser proposes can be placed in the text it read.
    if (std::all_of(diagnostics.begin(), diagnostics.end(), [](const auto& d) { return d.repair.has_value(); })) {
      // all_of holds for an empty list too, so a file without diagnostics must also yield a set of
      // edits. One unrepaired diagnostic exempts the whole file.
      EXPECT_TRUE(repair_text_edits(text.view(), diagnostics)) << rel;
    }
  }
  return out;
}

// Gives an empty path when the variable is unset or empty or the folder is absent, so callers need
// only test `empty()` to skip.
fs::path realdata(const char* name) {
  const char* root = std::getenv("KELM_REALDATA");
  if (!root || !*root) return {};
  const fs::path p = fs::path(root) / name;
  return fs::is_directory(p) ? p : fs::path();
}

TEST(RealDataParseTest, BaseGameScriptIsClean) {
  const fs::path root = realdata("eu4-vanilla-1.36");
  if (root.empty()) GTEST_SKIP() << "KELM_REALDATA/eu4-vanilla-1.36 not present";
  const Summary s = parse_tree(root);
  // Guards against a vacuous pass: an incomplete tree would have no diagnostics either.
  EXPECT_GT(s.files, 8000u);
  // The game's own script files are clean; every diagnostic here is a parser bug.
  EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics.front();
}

// Diagnostics are allowed here, since mods may hold real errors; beyond surviving the parse, only
// the repair placement checked in `parse_tree` can fail a file.
TEST(RealDataParseTest, ModsParseWithoutCrashing) {
  std::size_t present = 0;
  for (const char* name : {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes", "missions-expanded-vu",
                           "vu-1.37-martyrdom"}) {
    const fs::path root = realdata(name);
    if (root.empty()) continue;
    ++present;
    const Summary s = parse_tree(root);
    EXPECT_GT(s.files, 0u) << name;
  }
  if (present == 0) GTEST_SKIP() << "no mod of KELM_REALDATA present";
}

}  // namespace
}  // namespace kelm::game::eu4::script::parser
