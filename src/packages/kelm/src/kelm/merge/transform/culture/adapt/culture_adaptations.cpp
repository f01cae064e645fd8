/*
 * Checks emitted scripts against a mapping from old to new culture names. All scripts are first
 * parsed together into one catalogue, which shows what is defined; then each script goes through
 * the culture rewriter again to find references that would still be renamed. Problems are
 * collected as messages, and an empty list means none were found.
 */
#include "kelm/merge/transform/culture/adapt/culture_adaptations.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/game/eu4/cultures/culture_hierarchy.h"
#include "kelm/game/eu4/cultures/culture_rewrite.h"
#include "kelm/util/quote_escape.h"

namespace kelm::merge::transform::culture::adapt {

namespace cultures = game::eu4::cultures;

std::string CultureAdaptations::describe() const {
  std::vector<std::string> entries;
  for (const auto& [source, target] : mapping_)
    entries.push_back(fmt::format("\"{}\": \"{}\"", util::escape_backslashes_and_quotes(source), util::escape_backslashes_and_quotes(target)));
  // Doubled braces print as single ones: a mapping of `a` to `b` gives `mapping: {"a": "b"}`.
  return fmt::format("CultureAdaptations {{ mapping: {{{}}}, correspondence: None, paths: {{}} }}",
                     fmt::join(entries, ", "));
}

std::vector<std::string> CultureAdaptations::validate_emitted(const EmittedTransformationOutput& output) const {
  if (mapping_.empty()) return {};
  std::vector<cultures::CultureDocument> documents;
  for (const auto& script : output.scripts) documents.emplace_back(script.path, script.ast);
  auto catalog = cultures::parse_culture_hierarchy(documents);
  std::vector<std::string> problems;
  if (!catalog) {
    for (auto& finding : catalog.error()) problems.push_back(std::move(finding.message));
    // The checks below need a catalogue, so only the parse findings are reported.
    return problems;
  }
  for (const auto& [source, target] : mapping_) {
    // For `a` -> `b` the catalogue must hold `b` and must not hold `a`; either failure gives the
    // same message, once per pair.
    if (catalog->cultures.contains(source) || !catalog->cultures.contains(target))
      problems.push_back(fmt::format("emitted culture definitions do not implement `{}` -> `{}`", source, target));
  }
  for (const auto& script : output.scripts) {
    // The rewriter serves as a search here: only its findings and rename sites are read, and the
    // output is left unchanged.
    const auto rewrite = cultures::rewrite_culture_document(script.ast, script.path, mapping_);
    for (const auto& finding : rewrite.findings)
      problems.push_back(fmt::format("{}: {}", script.path.as_str(), finding.message));
    for (const auto& site : rewrite.renames) {
      // An old name that is still defined is the catalogue check's concern; this loop reports uses
      // only.
      if (site.definition) continue;
      problems.push_back(fmt::format("{}:{}:{} still references renamed culture `{}`", script.path.as_str(),
                                     site.span.start.line, site.span.start.column, site.from));
    }
  }
  return problems;
}

}  // namespace kelm::merge::transform::culture::adapt
