/*
 * Turns the PATH argument and the selection options into a plan of test cases. The argument is
 * split into a path and an optional node selector, checked for links, and resolved to a mod root.
 * All event and test files of that root are then read and decoded, even when a single file was
 * named, and the selection narrows the cases afterwards. Collecting, expanding, linting and
 * grouping follow in that order, each working on the result of the step before. Unusable input is
 * returned as an error, while findings about the scripts are gathered as diagnostics.
 */
#include "kelm_cli/cli/handler/testing/test_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "kelm_cli/cli/handler/testing/test_files.h"
#include "kelm_test/collect/collect.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm_test/lint/lint.h"
#include "kelm/platform/fs/canonical.h"
#include "kelm/platform/fs/error.h"
#include "kelm/platform/fs/file.h"
#include "kelm_test/select/selector.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/white_space.h"
#include "kelm_annotation/value/parse_value.h"

namespace kelm_cli::cli::handler::testing {
namespace {

namespace fs = std::filesystem;
using kelm::platform::fs::os_error_text;

constexpr std::uint64_t kCaseBudget = 200;
constexpr std::uint64_t kMaxCasesPerSession = 32;

std::string lossy(const fs::path& path) { return kelm::util::to_lossy_utf8(path.native()); }

// The path and each of its ancestors up to the root, examined without following links.
std::expected<void, std::string> refuse_links(const fs::path& absolute) {
  // The path must be absolute, since the loop ends at the root, the first path without a relative
  // part. For "/m/events" it checks "/m/events", "/m" and "/".
  for (fs::path p = absolute;; p = p.parent_path()) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0) return std::unexpected(fmt::format("{}: {}", lossy(p), os_error_text(errno)));
    if (S_ISLNK(st.st_mode)) return std::unexpected(fmt::format("test input must not traverse a symlink: {}", lossy(p)));
    if (!p.has_relative_path()) return {};
  }
}

// `path` below `root` as the mod-relative text: lossy, with "/" separators.
std::expected<std::string, std::string> relative_text(const fs::path& path, const fs::path& root) {
  // Compares whole components, so "/mod" is not a prefix of "/model/a.txt". With root "/m" and
  // path "/m/events/a.txt", what remains after the mismatch is "events/a.txt"; equal paths give an
  // empty text.
  auto [in_root, in_path] = std::ranges::mismatch(root, path);
  if (in_root != root.end()) return std::unexpected(std::string("prefix not found"));
  fs::path relative;
  for (; in_path != path.end(); ++in_path) relative /= *in_path;
  std::string text = lossy(relative);
  std::ranges::replace(text, '\\', '/');
  return text;
}

// The root is where files are listed and what relative paths are measured from; the canonical
// input may lie deeper, as "/m/events" does below "/m".
struct Located {
  fs::path root;
  fs::path canonical;            // the input itself
  std::optional<fs::path> file;  // the same, for a file input
};

// What kind of path it is decides the mod root.
std::expected<Located, std::string> locate(const fs::path& absolute) {
  std::error_code ec;
  const fs::file_status status = fs::status(absolute, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  auto canonical = kelm::platform::fs::canonical_path(absolute);
  if (!canonical) return std::unexpected(canonical.error().os_text());
  if (fs::is_directory(status)) {
    // Any directory not named "events" is itself taken as the mod root, whether or not it holds
    // any event files.
    if (canonical->filename() != "events") return Located{*canonical, *canonical, std::nullopt};
    if (!canonical->has_relative_path()) return std::unexpected(std::string("events directory has no parent"));
    return Located{canonical->parent_path(), *canonical, std::nullopt};
  }
  if (fs::is_regular_file(status)) {
    if (canonical->extension() != ".txt")
      return std::unexpected(std::string("explicit test input must be an event .txt file"));
    if (!canonical->has_relative_path()) return std::unexpected(std::string("test file has no parent"));
    return Located{find_events_ancestor(*canonical), *canonical, *canonical};
  }
  return std::unexpected(std::string("test input must be a mod directory or an event .txt file"));
}

std::expected<std::vector<fs::path>, std::string> input_files(const Located& located) {
  auto files = list_event_files(located.root);
  if (!files) return files;
  auto tests = list_test_files(located.root);
  if (!tests) return tests;
  files->insert(files->end(), tests->begin(), tests->end());
  // A named file that lies outside both listed directories is still read, and one already listed
  // is not read twice. The comparison works on spelling, which agrees because the lists are built
  // from the canonical root and the file is canonical too.
  if (located.file && std::ranges::find(*files, *located.file) == files->end()) files->push_back(*located.file);
  return files;
}

std::expected<std::vector<kelm_test::collect::TestSource>, std::string> read_sources(
    const std::vector<fs::path>& files, const fs::path& root, const std::string& mod_name) {
  std::vector<kelm_test::collect::TestSource> sources;
  // One file that cannot be read ends the whole preparation, even if the selection would have left
  // its cases out.
  for (const fs::path& file : files) {
    auto text = relative_text(file, root);
    if (!text) return std::unexpected(text.error());
    auto path = kelm_annotation::source::RelPath::make(*text);
    if (!path) return std::unexpected(path.error());
    auto content = kelm::platform::fs::read_file_text(file);
    if (!content) return std::unexpected(fmt::format("{}: {}", lossy(file), content.error().os_text()));
    // As the game reads script: windows-1252 unless the bytes are UTF-8 (or marked UTF-16).
    std::string decoded = kelm::game::eu4::text::decode_paradox_bytes(*content).into_string();
    // The slash keeps a sibling such as "tests_old/a.txt" from counting as a test file.
    const bool in_tests = *text == "tests" || text->starts_with("tests/");
    sources.push_back({mod_name, std::move(*path), std::move(decoded), in_tests});
  }
  return sources;
}

// An option that was not given leaves its member at the default; the first expression or pattern
// that does not parse is returned as the error.
std::expected<kelm_test::select::Selector, std::string> selector(const SelectionSettings& selection,
                                                                 std::optional<std::string> pattern) {
  kelm_test::select::Selector out;
  if (selection.keyword) {
    auto expr = kelm_test::select::Expr::parse(*selection.keyword);
    if (!expr) return std::unexpected(expr.error());
    out.keyword = std::move(*expr);
  }
  if (selection.marks) {
    auto expr = kelm_test::select::Expr::parse(*selection.marks);
    if (!expr) return std::unexpected(expr.error());
    out.mark = std::move(*expr);
  }
  if (pattern) {
    auto parsed = kelm_test::select::NodeIdPattern::parse(*pattern);
    if (!parsed) return std::unexpected(parsed.error());
    out.patterns.push_back(std::move(*parsed));
  }
  return out;
}

}  // namespace

fs::path find_events_ancestor(const fs::path& file) {
  const fs::path dir = file.parent_path();
  // Starts at the directory, so the file's own name is not considered, and the innermost match
  // wins. "/m/events/sub/a.txt" tries "/m/events/sub", then "/m/events", and gives "/m";
  // "/m/misc/a.txt" finds no match and gives "/m/misc".
  for (fs::path p = dir; p.has_relative_path(); p = p.parent_path()) {
    if (p.filename() == "events") return p.parent_path();
  }
  return dir;
}

std::string test_mod_name(const fs::path& root) {
  auto bytes = kelm::platform::fs::read_file_text(root / "descriptor.mod");
  if (bytes) {
    const std::string text = kelm::game::eu4::text::decode_paradox_bytes(*bytes).into_string();
    // Parse problems leave whatever statements could be read; the name is taken from those.
    const auto [file, problems] = kelm::game::eu4::script::parser::parse_clausewitz_content("descriptor.mod", text);
    for (const auto& statement : file.statements) {
      // The first name with a scalar value decides: if it is blank or holds "::", the search stops
      // and the directory name is used, without trying a later one. The trimming serves the blank
      // test alone, so an accepted name keeps its surrounding spaces.
      if (!statement.is_assignment() || statement.key() != "name") continue;
      auto name = kelm_annotation::value::scalar(statement.value());
      if (!name) continue;
      if (!kelm::util::trim_unicode_white_space(*name).empty() && name->find("::") == std::string::npos) return *name;
      break;
    }
  }
  // The final name is empty when the root is "/", hence the fixed fallback.
  const std::string last = lossy(root.filename());
  return last.empty() ? "mod" : last;
}

std::expected<TestInput, std::string> prepare_test_input(const fs::path& path, const SelectionSettings& selection,
                                                         bool isolate, bool runner_shares_sessions) {
  const std::string argument = lossy(path);
  // The first "::" splits, so "events/a.txt::foo.1::x" becomes the path "events/a.txt" and the
  // selector "foo.1::x".
  const std::size_t split = argument.find("::");
  const fs::path file_part = split == std::string::npos ? path : fs::path(argument.substr(0, split));
  std::optional<std::string> node_selector;
  if (split != std::string::npos) node_selector = argument.substr(split + 2);
  // An argument such as "::foo.1" has nothing before the separator and ends up here.
  if (file_part.empty()) return std::unexpected(std::string("cannot make an empty path absolute"));
  std::error_code ec;
  const fs::path absolute = fs::absolute(file_part, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));

  // Every refusal of the input names it as the user wrote it.
  const auto named = [&](const std::string& reason) { return fmt::format("{}: {}", lossy(file_part), reason); };
  // Must come before locate(), whose status call follows links and would not reveal them. The
  // error already names the offending component, so it is passed on as it is.
  if (auto refused = refuse_links(absolute); !refused) return std::unexpected(refused.error());
  auto located = locate(absolute);
  if (!located) return std::unexpected(named(located.error()));
  auto files = input_files(*located);
  if (!files) return std::unexpected(files.error());

  TestInput input{.source_root = located->root, .mod_name = test_mod_name(located->root), .plan = {}, .diagnostics = {}};
  auto sources = read_sources(*files, input.source_root, input.mod_name);
  if (!sources) return std::unexpected(sources.error());

  // A selector narrows any input to its node ids; a file alone selects its own cases.
  std::optional<std::string> pattern;
  // The file "/m/events/a.txt" gives the pattern "events/a.txt", and with the selector "foo.1" it
  // gives "events/a.txt::foo.1". A directory without a selector gets no pattern, which leaves the
  // choice to the keyword and marks.
  if (node_selector || located->file) {
    auto relative = relative_text(located->canonical, input.source_root);
    if (!relative) return std::unexpected(relative.error());
    pattern = node_selector ? fmt::format("{}::{}", *relative, *node_selector) : *relative;
  }
  auto select = selector(selection, std::move(pattern));
  if (!select) return std::unexpected(select.error());

  const kelm_test::collect::Collection collection = kelm_test::collect::collect(*sources);
  input.diagnostics = collection.diagnostics;
  auto expansion = kelm_test::plan::expand(
      collection, kelm_test::plan::ExpandOptions{std::move(*select), kCaseBudget, selection.ignored});
  // A failed expansion still returns a value: the plan stays empty and the diagnostics say why, so
  // a caller must look at them before taking an empty plan for an empty selection.
  if (!expansion) {
    input.diagnostics.insert(input.diagnostics.end(), expansion.error().begin(), expansion.error().end());
    return input;
  }
  // Linting has to precede grouping, which needs its outcome and is handed the expansion by move.
  const kelm_test::lint::LintOutcome lint = kelm_test::lint::lint(*expansion, kelm_test::lint::build_lint_context());
  input.diagnostics.insert(input.diagnostics.end(), lint.diagnostics.begin(), lint.diagnostics.end());
  input.plan = kelm_test::plan::group(std::move(*expansion), lint,
                                      {kMaxCasesPerSession, false, isolate, runner_shares_sessions});
  return input;
}

}  // namespace kelm_cli::cli::handler::testing
