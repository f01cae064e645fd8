/*
 * Computes SHA-256 digests by driving an OpenSSL digest context held behind a private Impl. The
 * constructor prepares the context, the update overloads all end in the one taking uint8_t bytes,
 * and finalize reads the digest from a copy. The free functions run the same sequence on a
 * temporary hasher.
 */
#include "kelm/platform/hash/sha256.h"

#include <openssl/evp.h>

#include "kelm/platform/hash/hex.h"
#include "kelm/util/assert.h"

namespace kelm::platform::hash {

// Owns the context. EVP_MD_CTX_free accepts null, so destruction also works while ctx is still
// unset.
struct Sha256Hasher::Impl {
  EVP_MD_CTX* ctx = nullptr;
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256Hasher::Sha256Hasher() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  KELM_ASSERT(impl_->ctx != nullptr, "an OpenSSL digest context can be allocated");
  KELM_ASSERT(EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) == 1, "OpenSSL provides SHA-256");
}

// Defaulted here because destroying or replacing an Impl needs its full definition, which the
// header does not have. A moved-from hasher holds a null impl_ and must be assigned anew before it
// is fed.
Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

Sha256Hasher& Sha256Hasher::update(std::span<const std::uint8_t> bytes) {
  // An empty span may carry a null pointer, and adding no bytes leaves the digest unchanged, so
  // OpenSSL is not called.
  if (!bytes.empty())
    KELM_ASSERT(EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()) == 1, "SHA-256 update succeeds");
  return *this;
}

Sha256Hasher& Sha256Hasher::update(std::span<const std::byte> bytes) {
  return update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Hasher& Sha256Hasher::update(std::string_view text) {
  return update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Sha256Digest Sha256Hasher::finalize() const {
  // Finalise a copy so the running state stays usable.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  KELM_ASSERT(copy != nullptr && EVP_MD_CTX_copy_ex(copy, impl_->ctx) == 1, "an SHA-256 state can be copied");
  Sha256Digest digest{};
  unsigned int len = 0;
  const int ok = EVP_DigestFinal_ex(copy, digest.data(), &len);
  // Freed before the result is checked, so the check's outcome does not affect the release.
  EVP_MD_CTX_free(copy);
  KELM_ASSERT(ok == 1 && len == kSha256DigestLen, "SHA-256 finalisation yields 32 bytes");
  return digest;
}

std::string Sha256Hasher::finalize_hex() const {
  const auto d = finalize();
  return to_hex(std::span<const std::uint8_t>(d));
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) { return Sha256Hasher().update(bytes).finalize(); }
Sha256Digest sha256(std::string_view text) { return Sha256Hasher().update(text).finalize(); }
std::string sha256_hex(std::span<const std::uint8_t> bytes) { return Sha256Hasher().update(bytes).finalize_hex(); }
std::string sha256_hex(std::string_view text) { return Sha256Hasher().update(text).finalize_hex(); }

}  // namespace kelm::platform::hash
