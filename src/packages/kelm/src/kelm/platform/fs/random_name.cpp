/*
 * Builds random alphanumeric strings for temporary names.
 */
#include "kelm/platform/fs/random_name.h"

#include <random>
#include <string_view>

namespace kelm::platform::fs {

std::string random_name_chars(std::size_t count) {
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Each thread seeds its own generator once, so concurrent calls share no state and need no lock.
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out += kChars[random() % kChars.size()];
  return out;
}

}  // namespace kelm::platform::fs
