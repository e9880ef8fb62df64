/*
 * Turns the argument list into a CommandLine. Defaults are set first and options overwrite them in
 * order, so the last of a repeated option wins. Apart from the two help flags, an option takes the
 * argument after it as its value. The first bad argument ends the parse with its message. The
 * provider's URL and model are kept aside until the loop is done, so they may come in either
 * order.
 */
#include "backend/command_line.h"

#include <charconv>

namespace tindlewick::backend_server {
namespace {

// The whole text must be digits: "80x" leaves an unread tail, "-1" and "+1" do not parse as
// unsigned, and a value beyond the type's range sets ec.
std::optional<unsigned long long> parse_number(const std::string& text) {
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args,
                                                           const char* provider_key) {
  CommandLine out;
  out.options.port = 8787;
  out.options.database_path = "tindlewick-backend.sqlite3";
  std::optional<std::string> provider_url;
  std::string provider_model = "gpt-4o-mini";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--help" || name == "-h") {
      out.help = true;
      continue;
    }
    // This runs before the name is looked up, so an unknown option in last place is reported as
    // needing a value.
    if (i + 1 >= args.size()) {
      return std::unexpected(name.starts_with("--") ? "option " + name + " needs a value"
                                                    : "unknown argument " + name);
    }
    const std::string& value = args[++i];
    if (name == "--host") {
      out.options.host = value;
    } else if (name == "--port") {
      auto port = parse_number(value);
      // The range is checked on the wide unsigned value, before the cast to int could change it.
      if (!port || *port > 65535) return std::unexpected("--port must be a number from 0 to 65535");
      out.options.port = static_cast<int>(*port);
    } else if (name == "--db") {
      out.options.database_path = value;
    } else if (name == "--files") {
      out.options.files_dir = value;
    } else if (name == "--provider-url") {
      provider_url = value;
    } else if (name == "--provider-model") {
      provider_model = value;
    } else if (name == "--max-body-bytes") {
      auto bytes = parse_number(value);
      if (!bytes || *bytes == 0) return std::unexpected("--max-body-bytes must be a positive number");
      out.options.max_body_bytes = static_cast<std::size_t>(*bytes);
    } else if (name == "--test-user-email") {
      out.options.test_user_email = value;
    } else if (name == "--test-user-name") {
      out.options.test_user_name = value;
    } else {
      return std::unexpected("unknown option " + name);
    }
  }
  // A model without a URL has no effect. A null key becomes an empty string, since std::string
  // must not be built from null.
  if (provider_url) {
    if (auto why = check_provider_url(*provider_url)) return std::unexpected(*why);
    out.options.provider = ProviderConfig{*provider_url, provider_model, provider_key ? provider_key : ""};
  }
  return out;
}

}  // namespace tindlewick::backend_server
