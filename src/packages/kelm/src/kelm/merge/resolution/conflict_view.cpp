/*
 * Reduces a conflict view to what its users need: a one-line address for display, and a copy
 * without texts for a handler that decides by rules.
 */
#include "kelm/merge/resolution/conflict_view.h"

namespace kelm::merge::resolution::conflict_view {
namespace {

// A path of "a", "b" with key "c" gives "a/b/c".
std::string join_address(const std::vector<std::string>& path, const std::string& key) {
  std::string out;
  for (const std::string& part : path) {
    out += part;
    out += '/';
  }
  out += key;
  return out;
}

}  // namespace

std::string address_text(const ConflictView& view) { return join_address(view.address_path, view.address_key); }

std::string address_text(const ConflictMetadataView& view) {
  return join_address(view.address_path, view.address_key);
}

ConflictMetadataView ConflictMetadataView::from(const ConflictView& view) {
  ConflictMetadataView out{.file = view.file,
                           .address_path = view.address_path,
                           .address_key = view.address_key,
                           .conflict_id = view.conflict_id,
                           .reason = view.reason,
                           .candidates = {}};
  out.candidates.reserve(view.candidates.size());
  // The order of the candidates is kept, so an index chosen from the metadata names the same
  // candidate in the full view.
  for (const ConflictCandidate& candidate : view.candidates) out.candidates.emplace_back(candidate.mod_id, candidate.precedence);
  return out;
}

// A Defer that carries a decision is an answer in itself, so it gives false.
bool is_plain_defer(const ConflictResolution& resolution) {
  const auto* defer = std::get_if<Defer>(&resolution);
  return defer != nullptr && !defer->decision;
}

}  // namespace kelm::merge::resolution::conflict_view
