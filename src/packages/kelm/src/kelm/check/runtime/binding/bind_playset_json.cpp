/*
 * Takes a request through resolving, inventory building and runtime binding, each step running
 * only if the one before succeeded. Every failure comes back as plain text instead of a finding.
 */
#include "kelm/check/input_failure.h"
#include "kelm/check/runtime/binding/bind_runtime.h"
#include "kelm/input/resolve/build_input_inventory.h"
#include "kelm/input/resolve/resolve_input.h"

namespace kelm::check::runtime::binding {
namespace {

std::string failure_text(const input::resolve::InputResolveError& error, const input::request::InputSource& source) {
  auto failure = classify_input_failure(error, source);
  // A resolution failure gives its full message; any other gives just the headline, since a bare
  // string has no separate place for the evidence that a finding would carry.
  return failure.resolution_failure ? std::move(failure.message) : input_failure_headline(failure);
}

}  // namespace

std::expected<RuntimeOverlapState, std::string> bind_playset_json(const input::request::InputRequest& request,
                                                                  bool include_game_base,
                                                                  const input::BaseGameData& base_data) {
  auto resolved = input::resolve::resolve_input(request, include_game_base, nullptr, base_data);
  if (!resolved) return std::unexpected(failure_text(resolved.error(), request.source));
  auto inventory = input::resolve::build_input_inventory(std::move(*resolved), base_data);
  if (!inventory) return std::unexpected(failure_text(inventory.error(), request.source));
  return bind_runtime(*inventory);
}

}  // namespace kelm::check::runtime::binding
