/*
 * Builds the IPC commands through which the web side reaches the backend calls. Each entry joins a
 * name, a lambda over the shared services and, where there are arguments, a reader for each JSON
 * member. The lambdas only forward; sending and error texts stay in the backend client.
 */
#include "cloud/commands.h"

#include "cloud/backend_client.h"
#include "core/json_read.h"

namespace tindlewick::cloud {

std::vector<ipc::Command> cloud_commands(CloudServices& s) {
  using ipc::make_command;
  using ipc::on_runtime;
  using ipc::required;
  auto text = [](const nlohmann::json& v) { return json_read::read_string(v); };
  std::vector<ipc::Command> c;
  // Readers are matched to the lambda's parameters by position. All of them are strings, so a
  // swapped pair would still compile and send the wrong values.
  c.push_back(on_runtime(make_command(
      "send_for_processing",
      [&s](std::string raw_text, std::string mode, std::string provider, std::string model) {
        // No system prompt; the settings' language.
        return do_send_for_processing(s, raw_text, mode, provider, model, std::nullopt, std::nullopt);
      },
      required("rawText", text), required("mode", text), required("llmProvider", text),
      required("llmModel", text))));
  c.push_back(on_runtime(make_command("get_modes", [&s] { return get_modes(s); })));
  // The same order rule holds for these five strings.
  c.push_back(on_runtime(make_command(
      "submit_beta_feedback",
      [&s](std::string email, std::string name, std::string category, std::string subject,
           std::string description) {
        return submit_beta_feedback(s, email, name, category, subject, description);
      },
      required("email", text), required("name", text), required("category", text), required("subject", text),
      required("description", text))));
  return c;
}

}  // namespace tindlewick::cloud
