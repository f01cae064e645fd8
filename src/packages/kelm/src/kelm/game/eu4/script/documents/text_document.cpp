/*
 * Gives uniform access to the four document alternatives, so that loading and indexing code can
 * ask for family, mod id, path and issues without knowing which one is held. The texts and issues
 * come back as views into the document and are valid only while it lives unchanged.
 */
#include "kelm/game/eu4/script/documents/text_document.h"

namespace kelm::game::eu4::script::documents {
namespace {

// Merges several lambdas into one visitor by inheriting each call operator.
template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

}  // namespace

FamilyParseStats& family_stats(DocumentParseStats& stats, model::semantic::DocumentFamily family) {
  switch (family) {
    case model::semantic::DocumentFamily::Clausewitz: return stats.clausewitz;
    case model::semantic::DocumentFamily::Localisation: return stats.localisation;
    case model::semantic::DocumentFamily::Csv: return stats.csv;
    case model::semantic::DocumentFamily::Json: break;
  }
  return stats.json;
}

model::semantic::DocumentFamily document_family(const TextDocument& document) {
  // Relies on the variant's alternatives and the enumerators having the same order; reordering
  // either one alone still compiles but yields wrong families.
  return static_cast<model::semantic::DocumentFamily>(document.index());
}

std::string_view document_mod_id(const TextDocument& document) {
  return std::visit([](const auto& d) -> std::string_view { return d.mod_id; }, document);
}

std::string_view document_relative_path(const TextDocument& document) {
  return std::visit([](const auto& d) -> std::string_view { return d.relative_path; }, document);
}

std::span<const model::semantic::ParseIssue> document_issues(const TextDocument& document) {
  // Script files name their list `parse_issues`, the others `issues`. The exact overload is
  // preferred to the generic one for script files.
  return std::visit(Overloaded{[](const ParsedScriptFile& f) -> std::span<const model::semantic::ParseIssue> { return f.parse_issues; },
                               [](const auto& d) -> std::span<const model::semantic::ParseIssue> { return d.issues; }},
                    document);
}

}  // namespace kelm::game::eu4::script::documents
