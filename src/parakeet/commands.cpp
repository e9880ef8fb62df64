/*
 * Binds the model and engine functions of parakeet::models to their IPC command names. Each
 * handler captures the services record by reference and passes it on; arguments are read from JSON
 * by the two small readers before the handler runs.
 */
#include "parakeet/commands.h"

namespace tindlewick::parakeet {

std::vector<ipc::Command> parakeet_commands(const models::ParakeetServices& s) {
  using ipc::make_command;
  using ipc::required;
  auto read_model_kind = [](const nlohmann::json& v) { return read_parakeet_model_kind(v); };
  auto read_engine_kind = [](const nlohmann::json& v) { return read_asr_engine_kind(v); };

  std::vector<ipc::Command> c;
  c.push_back(make_command("get_available_parakeet_models", [&s] {
    return nlohmann::ordered_json(models::get_available_parakeet_models(s));
  }));
  // modelKind must be present and readable, but its value is then dropped: the services describe a
  // single model. The download command does the same.
  c.push_back(make_command(
      "delete_parakeet_model", [&s](ParakeetModelKind) { return models::delete_parakeet_model(s); },
      required("modelKind", read_model_kind)));
  c.push_back(make_command("get_asr_engine", [&s] { return std::string(name(models::get_asr_engine(s))); }));
  c.push_back(make_command(
      "set_asr_engine", [&s](AsrEngineKind kind) { models::set_asr_engine(s, kind); },
      required("kind", read_engine_kind)));
  c.push_back(ipc::on_runtime(make_command(
      "download_parakeet_model", [&s](ParakeetModelKind) { return models::download_parakeet_model(s); },
      required("modelKind", read_model_kind))));
  // The preload returns nothing, so its outcome shows only in the log.
  c.push_back(ipc::on_runtime(
      make_command("trigger_parakeet_preload", [&s] { models::preload_parakeet_engine(s); })));
  return c;
}

}  // namespace tindlewick::parakeet
