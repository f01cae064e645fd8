/*
 * Supplies the text and tree helpers that tooltip provenance is built from. Display names are
 * cleaned until they can stand inside a quoted localisation value, existing tooltip texts are
 * tested for being plain keys, and new entries go into a map that refuses two texts for one key.
 * The tree comparison decides whether node ids recorded in a lineage still apply to a freshly
 * lowered file.
 */
#include "kelm/merge/output/materialize/provenance_names.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>

#include "kelm/util/white_space.h"

namespace kelm::merge::output::materialize {

namespace {

// Control characters count as white space here, so a tab, a line break or a stray control code
// cannot reach the localisation value.
bool collapses(utf8proc_int32_t cp) {
  return util::is_unicode_white_space(static_cast<std::uint32_t>(cp)) ||
         utf8proc_category(cp) == UTF8PROC_CATEGORY_CC;
}

// Spelled out as ASCII ranges so that the answer does not depend on the locale, as isalnum would.
bool plain_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

}  // namespace

std::string sanitize_localisation_text(std::string_view text) {
  text = util::trim_unicode_white_space(text);
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  // True while the previous character was collapsed, so a run emits one space at its start: "a",
  // tab, line break, "b" becomes "a b".
  bool in_run = false;
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // Stepping one byte on failure keeps the loop moving through broken UTF-8 and loses nothing of
    // the name. It also ends the current run.
    if (n <= 0) {  // an ill-formed byte is copied as it is
      out.push_back(static_cast<char>(*p));
      ++p, --left, in_run = false;
      continue;
    }
    const bool run = collapses(cp);
    if (run && !in_run) out.push_back(' ');
    in_run = run;
    if (!run) {
      if (cp == '"')
        out += "\u201D";
      else if (cp == '$')
        out += "\uFF04";
      else if (cp == '\\')
        out += "\uFF0F";
      else
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    }
    p += n, left -= n;
  }
  return out;
}

std::string provenance_display_name(std::string_view mod_id, const ModDisplayNames& names) {
  const auto found = names.find(mod_id);
  std::string shown = sanitize_localisation_text(found != names.end() ? std::string_view(found->second) : mod_id);
  // A display name made only of white space sanitises to nothing, and the id is shown in its
  // place.
  if (shown.empty()) return sanitize_localisation_text(mod_id);
  return shown;
}

// An empty text passes, since all_of holds for no characters, so callers test for emptiness
// themselves. Refusing the generated prefix keeps one generated text from referring to another.
bool is_referable_tooltip_key(std::string_view text) {
  return std::ranges::all_of(text, plain_key_char) && !text.starts_with(kProvenanceKeyPrefix);
}

// Components are compared whole: "common/diplomatic_actions/x.txt" lies below common and
// diplomatic_actions, while "common/diplomatic_actions_old/x.txt" and a bare
// "common/diplomatic_actions/" do not.
bool lies_below(std::string_view game_path, std::initializer_list<std::string_view> directory) {
  for (const std::string_view component : directory) {
    const std::size_t slash = game_path.find('/');
    if (slash == std::string_view::npos || game_path.substr(0, slash) != component) return false;
    game_path.remove_prefix(slash + 1);
  }
  return !game_path.empty();
}

bool insert_entry(ProvenanceLocalisationMap& map, std::string key, std::string text) {
  const auto [at, inserted] = map.try_emplace(std::move(key), std::move(text));
  // try_emplace leaves its arguments unmoved when the key exists, so the text can still be
  // compared. Inserting the same pair twice succeeds.
  return inserted || at->second == text;
}

game::eu4::script::parser::AstStatement with_tooltip_text(const game::eu4::script::parser::AstStatement& assignment,
                                                          std::string_view text) {
  using game::eu4::script::parser::AstStatement;
  using game::eu4::script::parser::AstValue;
  using game::eu4::script::parser::ScalarValue;
  const AstValue& old = assignment.value();
  // The old value's form is kept, so a quoted tooltip stays quoted and a bare one stays bare. The
  // spans still point at the original source.
  const bool string = old.is_scalar() && old.scalar().is_string();
  AstValue value = AstValue::scalar(string ? ScalarValue::string(text) : ScalarValue::identifier(text), old.span());
  return AstStatement::assignment(assignment.key(), assignment.key_span(), std::move(value), assignment.span());
}

// Ids must match as well as content, because lineage origins are stored by node id. A tree with
// the same statements in another order would attach origins to the wrong nodes.
bool same_nodes(const kernel::tree::NormalizedTree& a, const kernel::tree::NormalizedTree& b) {
  if (a.size() != b.size()) return false;
  for (kernel::tree::NodeId id = 0; id < a.size(); ++id) {
    if (a.label(id) != b.label(id) || a.value(id) != b.value(id) || a.semantic_key(id) != b.semantic_key(id) ||
        a.signature(id) != b.signature(id) || a.child_order(id) != b.child_order(id) ||
        a.child_cardinality(id) != b.child_cardinality(id) || a.parent(id) != b.parent(id) ||
        !std::ranges::equal(a.children(id), b.children(id)) || a.digest(id) != b.digest(id))
      return false;
  }
  return true;
}

}  // namespace kelm::merge::output::materialize
