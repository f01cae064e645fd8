// Lowering, rendering and emitting give back what was parsed: deeply nested input on a pool
// thread, and every script file of the real inputs under $KELM_REALDATA (skipped when unset).

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/kernel/tree/lowering.h"
#include "kelm/merge/kernel/tree/rendering.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

namespace kelm::merge::kernel::tree {
namespace {

namespace fs = std::filesystem;
namespace parser = game::eu4::script::parser;

bool has_canonical_chain(const NormalizedTree& tree) {
  for (NodeId id = 0; id < tree.size(); ++id)
    if (labels::is_chain(tree.label(id)) && tree.label(id) != "clausewitz.control_flow.chain:opaque") return true;
  return false;
}

// Empty when the round trip holds, else what went wrong.
std::string round_trip(const parser::AstFile& file) {
  const game::eu4::content::MergePolicies defaults;
  const structured::policy::ContentFamilyMergePolicy policy(defaults);
  const auto tree = normalize_file_tree(file, policy);
  if (!tree) return "lowering: " + tree.error().display();
  const auto rendered = render_file(file.path, *tree);
  if (!rendered) return "rendering: " + rendered.error().display();
  const std::string text = game::eu4::script::emit::emit_statements(rendered->statements);
  const auto [reparsed, diagnostics] = parser::parse_clausewitz_content(file.path, text);
  if (!diagnostics.empty()) return "emitted text does not parse: " + diagnostics.front().message;
  // Canonical chains are rewritten by design: their files must come back to the same tree and
  // the same text, not to the source's statements.
  if (!has_canonical_chain(*tree) && !parser::reads_the_same(reparsed.statements, file.statements))
    return "statements differ after the round trip";
  const auto again = normalize_file_tree(reparsed, policy);
  if (!again) return "lowering again: " + again.error().display();
  if (again->digest(0) != tree->digest(0)) return "root digest differs";
  if (!semantically_equivalent(*tree, 0, *again, 0)) return "trees are not equivalent";
  const auto rendered_again = render_file(file.path, *again);
  if (!rendered_again) return "rendering again: " + rendered_again.error().display();
  if (game::eu4::script::emit::emit_statements(rendered_again->statements) != text)
    return "text differs after the second round trip";
  return {};
}

TEST(RoundTripTest, NestingAtTheParserCapOnPoolThreads) {
  std::string text;
  for (std::size_t depth = 0; depth < parser::kMaxNestingDepth; ++depth) text += depth % 3 == 0 ? "if = { " : "a = { x ";
  for (std::size_t depth = 0; depth < parser::kMaxNestingDepth; ++depth) text += "} ";
  const auto [file, diagnostics] = parser::parse_clausewitz_content("deep.txt", text);
  ASSERT_TRUE(diagnostics.empty()) << diagnostics.front().message;
  std::vector<std::string> results(8);
  tbb::parallel_for(std::size_t{0}, results.size(), [&](std::size_t i) { results[i] = round_trip(file); }, tbb::simple_partitioner());
  for (const auto& r : results) EXPECT_EQ(r, "");
}

// Chains render canonically (an `else_if` may become `if`/`else`, branches may change places);
// the rendered text must lower to the same tree as the source: a nested chain inside its branch,
// a comment between branches inside its chain.
TEST(RoundTripTest, CanonicalChainsLowerAgainToTheSameTree) {
  const char* scripts[] = {
      // The `else` becomes the `if`: the comment written before it stays between the branches.
      "e = { if = { limit = { NOT = { a = yes } NOT = { b = yes } } c = -1 } # hashed out\n # if = { }\n "
      "else = { d = -100 } f = g }",
      // Both branches run one effect: a comment has no place between them.
      "e = { if = { limit = { a = yes } x = 1 } # c\n else_if = { limit = { b = yes } x = 1 } }",
      // Two branches of the nested chain share an effect: its `else_if` folds away.
      "e = { if = { limit = { h = m } if = { limit = { t = g } r = w } else_if = { limit = { t = w } r = w } "
      "else = { r = x } } else = { r = y } }",
      // The nested chain ends in an `else_if` without a limit, which renders as `else`.
      "e = { if = { limit = { h = m } if = { limit = { t = g } r = w } else_if = { r = x } } else = { r = y } }",
      // Distinct effects keep the nested `else_if`.
      "e = { if = { limit = { h = m } if = { limit = { t = g } r = w } else_if = { limit = { t = w } r = v } "
      "else = { r = x } } else = { r = y } }",
  };
  for (const char* script : scripts) {
    const auto [file, diagnostics] = parser::parse_clausewitz_content("common/scripted_effects/x.txt", script);
    ASSERT_TRUE(diagnostics.empty()) << script;
    EXPECT_EQ(round_trip(file), "") << script;
  }
}

constexpr const char* kContentFolders[] = {
    "common", "customizable_localization", "decisions", "events", "gfx",   "history",
    "hints",  "interface",                 "map",       "missions", "music", "sound", "tutorial",
};

std::vector<fs::path> script_files(const fs::path& root) {
  std::vector<fs::path> out;
  for (const char* folder : kContentFolders) {
    if (!fs::is_directory(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file()) continue;
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (ext == ".txt" || ext == ".gui" || ext == ".gfx") out.push_back(entry.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RoundTripTest, RealInputsRoundTrip) {
  const char* env = std::getenv("KELM_REALDATA");
  if (env == nullptr || *env == '\0') GTEST_SKIP() << "KELM_REALDATA is not set";
  for (const char* name : {"eu4-vanilla-1.36", "vanillaplus", "national-ideas-revised", "grotaclas-bugfixes",
                           "missions-expanded-vu", "vu-1.37-martyrdom"}) {
    const fs::path root = fs::path(env) / name;
    if (!fs::is_directory(root)) continue;
    const auto files = script_files(root);
    std::atomic<std::size_t> checked = 0;
    std::atomic<std::size_t> skipped = 0;
    std::mutex mutex;
    std::vector<std::string> failures;
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
      std::ifstream in(files[i], std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto text = game::eu4::text::decode_paradox_bytes(bytes);
      const std::string rel = fs::relative(files[i], root).generic_string();
      const auto [file, diagnostics] = parser::parse_clausewitz_content(rel, text.view());
      if (!diagnostics.empty()) {
        ++skipped;
        return;
      }
      ++checked;
      if (auto problem = round_trip(file); !problem.empty()) {
        std::lock_guard lock(mutex);
        failures.push_back(rel + ": " + problem);
      }
    });
    std::sort(failures.begin(), failures.end());
    std::printf("%s: %zu files round-tripped, %zu with parse diagnostics skipped, %zu failed\n", name, checked.load(),
                skipped.load(), failures.size());
    EXPECT_TRUE(failures.empty()) << name << ": " << failures.front();
  }
}

}  // namespace
}  // namespace kelm::merge::kernel::tree
