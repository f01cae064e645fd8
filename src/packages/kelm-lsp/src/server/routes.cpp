#include "server/routes.h"

#include "initialize/initialize.h"

namespace kelm_lsp {

Routes standard_routes() {
  Routes routes;
  routes.requests.emplace("initialize", handle_initialize);
  routes.notifications.emplace(
      "initialized", NotificationRoute{[](ServerBackend& server, const MessageContext&) { handle_initialized(server); }});
  return routes;
}

}  // namespace kelm_lsp
