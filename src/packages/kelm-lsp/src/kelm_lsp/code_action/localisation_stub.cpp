#include "kelm_lsp/code_action/localisation_stub.h"

#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/file.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"

#include <fmt/format.h>

#include <system_error>

namespace kelm_lsp {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLanguageLine = "l_english:\n";

bool stub_defines_key(std::string_view text, std::string_view key) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') return true;
    start = end + 1;
  }
  return false;
}

bool is_stub_key_text(std::string_view key) {
  return !key.empty() && key.find_first_of(" \t\r\n\":#") == std::string_view::npos;
}

}  // namespace

std::string with_localisation_stub(std::string text, std::string_view key) {
  if (text.empty()) text = std::string(kByteOrderMark) + std::string(kLanguageLine);
  if (stub_defines_key(text, key)) return text;
  if (!text.ends_with('\n')) text += '\n';
  text += fmt::format(" {}:0 \"{}\"\n", key, key);
  return text;
}

std::expected<void, std::string> create_localisation_stub(const std::filesystem::path& mod_root, std::string_view key) {
  const std::filesystem::path file = mod_root / "localisation" / "kelm_stubs_l_english.yml";
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", file.parent_path().string(), ec.message()));
  std::string text;
  if (std::filesystem::exists(file, ec)) {
    auto read = kelm::platform::fs::read_file_text(file);
    if (!read) return std::unexpected(fmt::format("{}: cannot be read", file.string()));
    text = std::move(*read);
  }
  if (auto written = kelm::platform::fs::write_atomically(file, with_localisation_stub(std::move(text), key)); !written)
    return std::unexpected(written.error().display());
  return {};
}

std::expected<nlohmann::json, RpcError> handle_execute_command(ServerBackend& server, const MessageContext& message) {
  const auto& params = message.params;
  if (!params.is_object() || params.value("command", "") != kCreateLocalisationStubCommand)
    return std::unexpected(RpcError{error_code::kInvalidParams, "unknown command"});
  const auto arguments = params.find("arguments");
  if (arguments == params.end() || !arguments->is_array() || arguments->size() != 2 || !(*arguments)[0].is_string() ||
      !(*arguments)[1].is_string() || !is_stub_key_text((*arguments)[1].get_ref<const std::string&>()))
    return std::unexpected(RpcError{error_code::kInvalidParams, "expected the document URI and a localisation key"});
  const std::string& uri = (*arguments)[0].get_ref<const std::string&>();
  const std::string& key = (*arguments)[1].get_ref<const std::string&>();
  const auto path = uri_to_file_path(uri);
  const auto target = path ? server.state.read([&](const ServerState& state) {
    return deepest_scan_target(state.targets, *path);
  }) : std::nullopt;
  if (!target || target->role != TargetRole::Mod)
    return std::unexpected(RpcError{error_code::kInternalError, "the document belongs to no mod of the workspace"});
  if (auto created = create_localisation_stub(target->path, key); !created)
    return std::unexpected(RpcError{error_code::kInternalError, created.error()});
  server.post([&server] { server.refresh_workspace(); });
  return nullptr;
}

}  // namespace kelm_lsp
