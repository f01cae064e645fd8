#pragma once
// The methods the server answers, by name. `shutdown` and `exit` belong to the connection's
// lifecycle and are not routed here.

#include "kelm_lsp/rpc/message.h"
#include "kelm_lsp/server/backend.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <map>
#include <string>

namespace kelm_lsp {

using RequestHandler = std::function<std::expected<nlohmann::json, RpcError>(ServerBackend&, const MessageContext&)>;
using NotificationHandler = std::function<void(ServerBackend&, const MessageContext&)>;

// Document changes must apply in arrival order (two incremental edits swapped corrupt the
// text), so they share one sequential lane; everything else runs concurrently.
enum class Lane { Concurrent, Documents };

struct NotificationRoute {
  NotificationHandler handler;
  Lane lane = Lane::Concurrent;
};

struct Routes {
  std::map<std::string, RequestHandler, std::less<>> requests;
  std::map<std::string, NotificationRoute, std::less<>> notifications;
};

Routes standard_routes();

}  // namespace kelm_lsp
