#include "kelm/merge/backend/preserved_removals.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <optional>
#include <utility>

#include "kelm/merge/backend/noted_records.h"

namespace kelm::merge::backend {

namespace content = game::eu4::content;
namespace key_source = content::key_source;
using game::eu4::script::parser::AstStatement;

namespace {

// A definition's statements, by the name the report gives it.
using DefinitionStatements = std::map<std::string, std::vector<const AstStatement*>, std::less<>>;
// Each line of a definition ("path/key = value", the path below the definition), with its count.
using Lines = std::map<std::string, std::size_t>;

// Event-like families are keyed by a field inside each block: the key and that field's value.
std::optional<std::string> definition_name(const AstStatement& s, const content::ContentFamilyDescriptor& family) {
  if (!s.is_assignment()) return std::nullopt;
  if (!family.merge_key_source || std::holds_alternative<key_source::AssignmentKey>(*family.merge_key_source) ||
      std::holds_alternative<key_source::ChildFieldValue>(*family.merge_key_source))
    return std::string(s.key());
  const auto* field = std::get_if<key_source::FieldValue>(&*family.merge_key_source);
  if (field == nullptr || !s.value().is_block()) return std::nullopt;
  for (const AstStatement& entry : s.value().items())
    if (entry.is_assignment() && entry.key() == field->field && entry.value().is_scalar())
      return fmt::format("{}:{}", s.key(), entry.value().scalar().as_text());
  return std::nullopt;
}

DefinitionStatements definitions_of(std::span<const AstStatement> statements,
                                    const content::ContentFamilyDescriptor& family) {
  DefinitionStatements out;
  for (const AstStatement& s : statements)
    if (auto name = definition_name(s, family)) out[*name].push_back(&s);
  return out;
}

// A decimal as the game reads it: "0.20" and "0.2" are one value, so a mod that writes it again in
// another form removes nothing.
std::string value_text(std::string_view text) {
  const auto dot = text.find('.');
  const bool decimal = dot != std::string_view::npos && dot > 0 && text.size() > dot + 1 &&
                       std::ranges::all_of(text.substr(dot + 1), [](char c) { return c >= '0' && c <= '9'; }) &&
                       std::ranges::all_of(text.substr(text[0] == '-' ? 1 : 0, dot - (text[0] == '-' ? 1 : 0)),
                                           [](char c) { return c >= '0' && c <= '9'; });
  if (!decimal) return std::string(text);
  std::string out(text);
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

void add_lines(const AstStatement& s, const std::string& path, Lines& out) {
  if (s.is_comment()) return;
  const std::string at = s.is_assignment() ? path + std::string(s.key()) : path;
  if (s.value().is_scalar()) {
    ++out[fmt::format("{} = {}", at.empty() ? std::string("-") : at, value_text(s.value().scalar().as_text()))];
    return;
  }
  if (s.value().items().empty()) {
    ++out[fmt::format("{} = {{}}", at.empty() ? std::string("-") : at)];
    return;
  }
  const std::string below = at + "/";
  for (const AstStatement& child : s.value().items()) add_lines(child, below, out);
}

// The lines below the definition: its own key is the name, not part of each line.
Lines lines_of(const std::vector<const AstStatement*>& statements) {
  Lines out;
  for (const AstStatement* s : statements) {
    if (s->value().is_scalar()) {
      ++out[fmt::format("= {}", value_text(s->value().scalar().as_text()))];
      continue;
    }
    for (const AstStatement& child : s->value().items()) add_lines(child, "", out);
  }
  return out;
}

bool same_statements(const std::vector<const AstStatement*>& a, const std::vector<const AstStatement*>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!game::eu4::script::parser::reads_the_same(*a[i], *b[i])) return false;
  return true;
}

std::size_t count_of(const Lines& lines, const std::string& line) {
  const auto found = lines.find(line);
  return found == lines.end() ? 0 : found->second;
}

struct ModDefinitions {
  const RemovingSource* source = nullptr;
  DefinitionStatements definitions;
};

class NoticeBuilder {
 public:
  NoticeBuilder(const content::ContentFamilyDescriptor& family, const ModVersions& versions)
      : family_(family), versions_(versions) {}

  void definition_kept(const std::string& name, const RemovingSource& mod) {
    add(fmt::format("kept the definition {}, which {} removed: {}", name, mod.mod_id, why()), "", name, mod);
  }

  // `line` is "a/b/key = value" below the definition `name`.
  void line_kept(const std::string& name, const std::string& line, const RemovingSource& mod) {
    add(fmt::format("kept {} in {}, which {} removed: {}", line, name, mod.mod_id, why()), name,
        line.substr(0, line.find(" = ")), mod);
  }

  std::vector<model::merge::MergeReportConflictResolution> take() { return std::move(out_); }

 private:
  void add(std::string reason, const std::string& definition, const std::string& below, const RemovingSource& mod) {
    std::string address = definition.empty() ? below : fmt::format("{}/{}", definition, below);
    const auto cut = address.rfind('/');
    std::string key = cut == std::string::npos ? address : address.substr(cut + 1);
    std::string path = cut == std::string::npos ? std::string() : address.substr(0, cut);
    out_.push_back(noted_record(std::move(path), std::move(key), std::move(reason),
                                {noted_contributor(mod.mod_id, mod.precedence, versions_)}));
  }

  // A family that removes what one mod removes kept it only through another mod's change there (a
  // change that wins over a removal, a negated block taken whole).
  std::string why() const {
    if (family_.merge_policies.one_sided_removal == content::OneSidedRemovalPolicy::Remove)
      return "another mod's change there brought it back";
    return fmt::format("{} keeps one-sided removals", family_.id.as_str());
  }

  const content::ContentFamilyDescriptor& family_;
  const ModVersions& versions_;
  std::vector<model::merge::MergeReportConflictResolution> out_;
};

// The one mod whose copy of a base definition differs from the base game's, when every other mod
// holds the base game's copy; none otherwise (a mod without the definition counts as a change).
const std::vector<const AstStatement*>* lone_change(const std::string& name,
                                                    const std::vector<const AstStatement*>& base_statements,
                                                    const std::vector<ModDefinitions>& by_mod) {
  const std::vector<const AstStatement*>* changed = nullptr;
  for (const ModDefinitions& mod : by_mod) {
    const auto own = mod.definitions.find(name);
    if (own == mod.definitions.end()) return nullptr;
    if (same_statements(own->second, base_statements)) continue;
    if (changed != nullptr) return nullptr;
    changed = &own->second;
  }
  return changed;
}

// Writes each base definition that one mod alone changed as that mod wrote it. A family that keeps
// one-sided removals keeps them against another mod's change of the definition; a mod that left
// the base game's copy as it was wants nothing kept, and the game loads the changing mod's copy.
// A definition the merge writes another number of times than the mod stays as merged.
void carry_lone_changes(const DefinitionStatements& base_definitions, const std::vector<ModDefinitions>& by_mod,
                        const content::ContentFamilyDescriptor& family, std::vector<AstStatement>& merged) {
  std::map<std::string, std::vector<std::size_t>, std::less<>> at;
  for (std::size_t i = 0; i < merged.size(); ++i)
    if (auto name = definition_name(merged[i], family)) at[*name].push_back(i);
  for (const auto& [name, base_statements] : base_definitions) {
    const auto found = at.find(name);
    if (found == at.end()) continue;
    const auto* own = lone_change(name, base_statements, by_mod);
    if (own == nullptr || own->size() != found->second.size()) continue;
    for (std::size_t k = 0; k < own->size(); ++k) merged[found->second[k]] = *(*own)[k];
  }
}

}  // namespace

std::vector<model::merge::MergeReportConflictResolution> preserved_removal_records(
    const content::ContentFamilyDescriptor& family, std::span<const AstStatement> base,
    std::span<const RemovingSource> mods, std::vector<AstStatement>& merged, const ModVersions& versions,
    const std::set<std::string, std::less<>>& as_loaded) {
  if (base.empty()) return {};
  const DefinitionStatements base_definitions = definitions_of(base, family);
  std::vector<ModDefinitions> by_mod;
  for (const RemovingSource& mod : mods) by_mod.push_back({&mod, definitions_of(mod.statements, family)});
  const bool keeps_removals = family.merge_policies.one_sided_removal != content::OneSidedRemovalPolicy::Remove;
  if (keeps_removals) carry_lone_changes(base_definitions, by_mod, family, merged);
  const DefinitionStatements merged_definitions = definitions_of(merged, family);

  NoticeBuilder notices(family, versions);
  for (const auto& [name, base_statements] : base_definitions) {
    const auto kept = merged_definitions.find(name);
    if (kept == merged_definitions.end() || as_loaded.contains(name)) continue;
    std::optional<Lines> base_lines, merged_lines;
    std::vector<std::optional<Lines>> mod_lines(by_mod.size());
    const auto lines_of_mod = [&](std::size_t i) -> const Lines* {
      const auto found = by_mod[i].definitions.find(name);
      if (found == by_mod[i].definitions.end()) return nullptr;
      if (!mod_lines[i]) mod_lines[i] = lines_of(found->second);
      return &*mod_lines[i];
    };
    for (std::size_t i = 0; i < by_mod.size(); ++i) {
      const auto own = by_mod[i].definitions.find(name);
      if (own == by_mod[i].definitions.end()) {
        // Where removals are carried, a definition one mod lacks and another changed is a conflict
        // listed on its own, or one the mod ships in another file of a path the base game lacks.
        if (keeps_removals) notices.definition_kept(name, *by_mod[i].source);
        continue;
      }
      if (same_statements(own->second, base_statements)) continue;
      if (!base_lines) base_lines = lines_of(base_statements);
      if (!merged_lines) merged_lines = lines_of(kept->second);
      const Lines& mine = *lines_of_mod(i);
      for (const auto& [line, in_base] : *base_lines) {
        const std::size_t left = count_of(mine, line);
        if (left >= in_base || count_of(*merged_lines, line) <= left) continue;
        bool added_elsewhere = false;
        for (std::size_t k = 0; k < by_mod.size() && !added_elsewhere; ++k) {
          if (k == i) continue;
          const Lines* other = lines_of_mod(k);
          added_elsewhere = other != nullptr && count_of(*other, line) > in_base;
        }
        if (!added_elsewhere) notices.line_kept(name, line, *by_mod[i].source);
      }
    }
  }
  return notices.take();
}

}  // namespace kelm::merge::backend
