#pragma once
// Conventions for fallible operations: each area has one error type (an enum or variant plus
// context) with a `display()` giving its lower-case text, and functions return
// `std::expected<T, ThatError>`. `KELM_TRY` propagates an error of the same type:
//
//   std::expected<Config, ConfigError> load(const Path& p) {
//     auto text = KELM_TRY(read_config_text(p));   // returns the error on failure
//     ...
//   }
//
// It uses a GNU statement expression (GCC and Clang), which keeps call sites flat.

#include <concepts>
#include <expected>
#include <string>
#include <utility>

namespace kelm::util {

// An error type that can say what went wrong in words.
template <typename E>
concept DisplayableError = requires(const E& e) {
  { e.display() } -> std::convertible_to<std::string>;
};

}  // namespace kelm::util

#define KELM_TRY(...)                                                        \
  __extension__({                                                            \
    auto&& kelm_try_result_ = (__VA_ARGS__);                                 \
    if (!kelm_try_result_) return std::unexpected(std::move(kelm_try_result_).error()); \
    std::move(kelm_try_result_).value();                                     \
  })

// For operations returning std::expected<void, E>.
#define KELM_TRY_VOID(...)                                                   \
  do {                                                                       \
    auto&& kelm_try_result_ = (__VA_ARGS__);                                 \
    if (!kelm_try_result_) return std::unexpected(std::move(kelm_try_result_).error()); \
  } while (false)
