/*
 * Builds the list of IPC commands that ties each name to a function on the model services.
 * Handlers capture the service records by reference, and those that take a model get it from a
 * required modelType argument. Commands wrapped in on_runtime are the download, the folder lookup
 * and the preload trigger.
 */
#include "whisper/model_commands.h"

#include "core/utf8.h"
#include "core/value_types.h"

namespace tindlewick::whisper::models {

std::vector<ipc::Command> model_commands(ModelServices& services, const DownloadModelServices& downloads) {
  // A factory, so that each command gets an argument reader of its own.
  auto model_type = [] { return ipc::required("modelType", read_whisper_model_type); };
  std::vector<ipc::Command> commands;
  commands.push_back(ipc::make_command("get_available_models", [&services] {
    // Made an array up front, because a default JSON value is null and an empty list would then
    // answer null instead of [].
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& info : get_available_models(services)) list.push_back(to_json(info));
    return list;
  }));
  commands.push_back(
      ipc::make_command("get_current_model", [&services] { return get_current_model(services); }));
  commands.push_back(ipc::make_command(
      "set_whisper_model", [&services](WhisperModelType model) { return set_whisper_model(services, model); },
      model_type()));
  commands.push_back(ipc::make_command(
      "delete_model", [&services](WhisperModelType model) { return delete_model(services, model); },
      model_type()));
  commands.push_back(ipc::on_runtime(ipc::make_command(
      "download_model", [&downloads](WhisperModelType model) { return download_model(downloads, model); },
      model_type())));
  // Where a model file can be placed by hand (the models folder the
  // catalogue's files are looked for in).
  commands.push_back(
      ipc::on_runtime(ipc::make_command("get_models_dir", [&services]() -> Result<std::string> {
        return lossy_path_text(TW_TRY(services.folders.get_models_dir()));
      })));
  commands.push_back(
      ipc::make_command("get_whisper_cpu_supported", [] { return get_whisper_cpu_supported(); }));
  // The handler's body drops the JSON value that trigger_engine_preload returns, so the lambda
  // itself returns void.
  commands.push_back(ipc::on_runtime(ipc::make_command(
      "trigger_engine_preload", [&services] { trigger_engine_preload(services.engines); })));
  return commands;
}

}  // namespace tindlewick::whisper::models
