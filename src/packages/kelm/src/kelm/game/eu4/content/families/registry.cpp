/*
 * Looks families up by path or by id with a linear scan over one process-wide descriptor table, in
 * which earlier entries win and returned pointers and spans stay valid because the table is never
 * changed after it is built.
 */
#include "kelm/game/eu4/content/families/registry.h"

#include <vector>

#include "kelm/game/eu4/base/builtin/builtin_catalog.h"
#include "kelm/game/eu4/content/families/family_table.h"
#include "kelm/model/scope/base_scope.h"

namespace kelm::game::eu4::content::families {

namespace {

const std::vector<ContentFamilyDescriptor>& table() {
  // Initialisation of a function-local static runs once even when several threads ask first;
  // descriptors() has readied the base scopes by then.
  static const std::vector<ContentFamilyDescriptor> built = build_eu4_table();
  return built;
}

}  // namespace

// The table's scope policies hold interned base scopes, so they are set up before anything is
// handed out.
std::span<const ContentFamilyDescriptor> ContentFamilyRegistry::descriptors() const {
  base::builtin::ensure_base_scopes();
  return table();
}

const ContentFamilyDescriptor* ContentFamilyRegistry::family_for_path(model::game_path::GamePath path) const {
  for (const auto& d : descriptors()) {
    if (d.matches(path)) return &d;
  }
  return nullptr;
}

const ContentFamilyRegistry& eu4() {
  base::builtin::ensure_base_scopes();
  static const ContentFamilyRegistry registry;
  return registry;
}

const ContentFamilyDescriptor* eu4_content_family_for_root_family(std::string_view id) {
  for (const auto& d : eu4().descriptors()) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

}  // namespace kelm::game::eu4::content::families
