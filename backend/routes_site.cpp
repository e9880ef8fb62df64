// The maker's site: the update feed, its archives and the changelog, from
// the files folder (backend/site_files.h).

#include <httplib.h>

#include <fstream>
#include <memory>

#include "backend/routes.h"
#include "backend/site_files.h"

namespace tindlewick::backend_server {
namespace {

void send(httplib::Response& response, const site_files::Answer& answer) {
  response.status = answer.status;
  if (!answer.body.empty()) response.set_content(answer.body, answer.content_type);
}

// The origin the client reached us by (its Host header, when it is a plain
// host and port), so manifests point back at the same address.
std::string origin_of(const ServerContext& context, const httplib::Request& request) {
  const std::string host = request.get_header_value("Host");
  if (host.empty() || host.size() > 255) return context.origin;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return context.origin;
  }
  return "http://" + host;
}

void manifest(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
  const std::string target_arch = request.matches[1];
  const auto dash = target_arch.find('-');
  if (dash == std::string::npos) return answer_error(response, 400, "Expected <target>-<arch>");
  const bool beta = request.get_header_value("X-TW-Channel") == "beta";
  send(response, site_files::update_manifest(context.options.files_dir, target_arch.substr(0, dash),
                                             target_arch.substr(dash + 1), std::string(request.matches[2]),
                                             beta, origin_of(context, request)));
}

void archive(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
  auto path = site_files::archive_path(context.options.files_dir, std::string(request.matches[1]));
  if (!path) return answer_error(response, 404, "No such archive");
  auto in = std::make_shared<std::ifstream>(*path, std::ios::binary);
  const auto size = static_cast<std::size_t>(std::filesystem::file_size(*path));
  response.set_content_provider(size, "application/octet-stream",
                                [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                  std::string piece(std::min<std::size_t>(length, 64 * 1024), '\0');
                                  in->seekg(static_cast<std::streamoff>(offset));
                                  in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
                                  const auto got = static_cast<std::size_t>(in->gcount());
                                  return got > 0 && sink.write(piece.data(), got);
                                });
}

// The program's pages read the changelog from their own origin (the scheme
// the shell serves them from), so every answer, an error too, names it.
constexpr const char* kPagesOrigin = "tindlewick-app://app";

void changelog(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
  response.set_header("Access-Control-Allow-Origin", kPagesOrigin);
  if (!request.has_param("type")) return answer_error(response, 400, "type is required");
  send(response, site_files::changelog(context.options.files_dir, request.get_param_value("type")));
}

}  // namespace

void add_site_routes(RouteTable& routes, ServerContext& context) {
  routes.get(R"(/api/updates/([^/]+)/([^/]+))",
             [&context](const auto& rq, auto& rs) { manifest(context, rq, rs); });
  routes.get(R"(/updates/files/([^/]+))", [&context](const auto& rq, auto& rs) { archive(context, rq, rs); });
  routes.get("/api/changelog", [&context](const auto& rq, auto& rs) { changelog(context, rq, rs); });
}

}  // namespace tindlewick::backend_server
