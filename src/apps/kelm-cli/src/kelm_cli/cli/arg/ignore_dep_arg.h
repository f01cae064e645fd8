#pragma once
// The value of `merge --ignore-dep MOD:DEP`: one declared dependency edge to drop.

#include <expected>
#include <string>
#include <string_view>

namespace kelm_cli::cli::arg {

struct IgnoreDepArg {
  std::string mod;  // never empty
  std::string dep;  // never empty

  bool operator==(const IgnoreDepArg&) const = default;
};

// Splits at the single colon and trims both sides; the error is the reason shown to the user.
std::expected<IgnoreDepArg, std::string> parse_ignore_dep_arg(std::string_view text);

}  // namespace kelm_cli::cli::arg
