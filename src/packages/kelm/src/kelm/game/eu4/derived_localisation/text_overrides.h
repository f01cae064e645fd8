#pragma once
// Replacement texts the user gives for localisation keys, per language or for every language.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelm::game::eu4::derived_localisation {

class TextOverrides {
 public:
  // Replaces an earlier text of the same key and language; no language stands for every language.
  void insert(std::optional<std::string_view> language, std::string_view key, std::string_view text);
  // The key's text for exactly that language, else its text without language, else none.
  std::optional<std::string_view> get(std::string_view language, std::string_view key) const;
  // The key has a text under some language or under none.
  bool holds(std::string_view key) const { return keys_.contains(key); }

  const auto& keys() const { return keys_; }

 private:
  std::map<std::string, std::map<std::optional<std::string>, std::string>, std::less<>> keys_;
};

}  // namespace kelm::game::eu4::derived_localisation
