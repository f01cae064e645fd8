/*
 * Builds a manifest whose digest is a BLAKE3 hash over its constant texts and its mods, and
 * condenses it to an attestation that is written as JSON with its keys in a fixed order.
 */
#include "kelm/input/resolve/product_input_manifest.h"

#include <nlohmann/json.hpp>

#include "kelm/platform/hash/blake3.h"
#include "kelm/platform/hash/length_prefixed.h"

namespace kelm::merge::product_input {

ProductInputManifest ProductInputManifest::create(std::vector<ProductInputMod> mods) {
  ProductInputManifest manifest{"2.0.0", "steam-workshop-acf-v1", "blake3", "", std::move(mods)};
  platform::hash::Blake3Hasher hasher;
  using platform::hash::feed_text;
  using platform::hash::feed_u32;
  using platform::hash::feed_u64;
  // The digest depends on the order and integer widths of these fields as well as on their values,
  // so changing any of them stops earlier attestations from matching.
  feed_text(hasher, manifest.schema);
  feed_text(hasher, manifest.profile);
  feed_text(hasher, manifest.digest_algorithm);
  feed_u64(hasher, manifest.mods.size());
  for (const auto& mod : manifest.mods) {
    feed_text(hasher, mod.steam_id);
    feed_u64(hasher, mod.position);
    feed_u32(hasher, mod.app_id);
    feed_text(hasher, mod.workshop_id);
    feed_text(hasher, mod.manifest_id);
  }
  // Set last: the digest does not cover itself.
  manifest.digest = hasher.finalize_hex();
  return manifest;
}

ProductInputAttestation ProductInputManifest::attestation() const {
  return {schema, profile, digest_algorithm, digest, mods.size()};
}

void to_json(nlohmann::ordered_json& out, const ProductInputAttestation& attestation) {
  out = nlohmann::ordered_json::object();
  out["schema"] = attestation.schema;
  out["profile"] = attestation.profile;
  out["digest_algorithm"] = attestation.digest_algorithm;
  out["digest"] = attestation.digest;
  out["mod_count"] = attestation.mod_count;
}

}  // namespace kelm::merge::product_input
