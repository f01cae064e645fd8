#pragma once
// Hands a URL to the desktop's opener (`xdg-open`), which passes "steam://" links to the Steam
// client and web addresses to the browser. The opener may run for as long as the browser does,
// so it is started, not waited for.

#include <expected>
#include <string>
#include <string_view>

namespace kelm::platform::opener {

// Starts `xdg-open` (looked up on PATH) with `url` as its one argument, no shell in between,
// and its standard streams on the null device. A background thread reaps the child so that a
// long-lived caller leaves no zombie. Fails with "cannot start xdg-open: {system error}".
std::expected<void, std::string> open_with_system_opener(std::string_view url);

}  // namespace kelm::platform::opener
