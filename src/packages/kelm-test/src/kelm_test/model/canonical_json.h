#pragma once
// The compact JSON text that the test digests hash: no white space, keys in the caller's order,
// and a fixed escape table, so the same content always gives the same bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelm_test::model {

class CanonicalJson {
 public:
  CanonicalJson& begin_object() { return put('{'); }
  CanonicalJson& end_object() { return close('}'); }
  CanonicalJson& begin_array() { return put('['); }
  CanonicalJson& end_array() { return close(']'); }
  CanonicalJson& key(std::string_view name);
  CanonicalJson& string(std::string_view text);
  CanonicalJson& number(std::uint64_t value);

  const std::string& text() const { return out_; }

 private:
  CanonicalJson& put(char c);
  CanonicalJson& close(char c);
  void separate();

  std::string out_;
  bool after_key_ = false;
};

}  // namespace kelm_test::model
