#pragma once
// Which mod inputs a merge analysis saw, pinned by their Workshop installation identities, with
// a small comparable attestation: the commit recomputes it and refuses when the mods changed.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "kelm/playset/steam/workshop_identity.h"

namespace kelm::merge::product_input {

struct ProductInputMod {
  std::string steam_id;
  std::uint64_t position = 0;  // place in the manifest's list, from 1
  std::uint32_t app_id = 0;
  std::string workshop_id;
  std::string manifest_id;

  static ProductInputMod from_identity(std::string steam_id, std::uint64_t position,
                                       const playset::steam::WorkshopInstallIdentity& identity) {
    return {std::move(steam_id), position, identity.app_id, identity.workshop_id.as_str(), identity.manifest_id.as_str()};
  }
  friend bool operator==(const ProductInputMod&, const ProductInputMod&) = default;
};

struct ProductInputAttestation {
  std::string schema;
  std::string profile;
  std::string digest_algorithm;
  std::string digest;
  std::uint64_t mod_count = 0;
  friend bool operator==(const ProductInputAttestation&, const ProductInputAttestation&) = default;
};

// {"schema", "profile", "digest_algorithm", "digest", "mod_count"}, as the merge report's "input".
void to_json(nlohmann::ordered_json& out, const ProductInputAttestation& attestation);

struct ProductInputManifest {
  std::string schema;
  std::string profile;
  std::string digest_algorithm;
  std::string digest;  // 64 lowercase hexadecimal digits
  std::vector<ProductInputMod> mods;

  // Sets the constant texts and computes the digest over the mods in list order.
  static ProductInputManifest create(std::vector<ProductInputMod> mods);
  ProductInputAttestation attestation() const;
  friend bool operator==(const ProductInputManifest&, const ProductInputManifest&) = default;
};

}  // namespace kelm::merge::product_input
