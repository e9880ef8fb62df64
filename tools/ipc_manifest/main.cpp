// tindlewick-ipc-manifest: writes the program's IPC command and event tables
// as JSON, for the front end's tests:
//   {"commands":[{"name", "runs_on": "main"|"runtime",
//                 "args":[{"key", "optional"}]}],
//    "events":[{"name", "heard_by": "none"|"main"|"pill"|"both"}],
//    "records":[{"name", "fields":[{"key", "type", "nullable", "optional"}]}]}
// in the tables' order; the records are those the pages receive whose field
// tables the areas' headers declare, each under the name the pages give it
// (see record_shapes.h). The file is written beside and
// renamed into place, so a reader never sees half of it.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "audio/devices.h"
#include "claim/account_link.h"
#include "cloud/records.h"
#include "core/value_types.h"
#include "dictation/pipeline_records.h"
#include "download/download_progress.h"
#include "ipc/command.h"
#include "packaging/packaging.h"
#include "parakeet/models.h"
#include "providers/process_response.h"
#include "record_shapes.h"
#include "settings_commands/engine_controls.h"
#include "updater/update_status.h"
#include "web_host/command_table.h"
#include "web_host/event_table.h"
#include "whisper/models.h"

namespace stdfs = std::filesystem;
using nlohmann::ordered_json;
using namespace tindlewick;

namespace {

// Every value other than Main reads as "runtime", so an enumerator added to RunsOn would get that
// text until it has a case of its own here.
std::string_view runs_on_name(ipc::RunsOn runs_on) {
  return runs_on == ipc::RunsOn::Main ? "main" : "runtime";
}

// These words are part of the JSON that the front end's tests read, so changing one changes what
// those tests compare. The switch has no default, which lets a compiler warning point at an
// enumerator that was added without a name.
std::string_view heard_by_name(web_host::HeardBy heard_by) {
  switch (heard_by) {
    case web_host::HeardBy::None:
      return "none";
    case web_host::HeardBy::Main:
      return "main";
    case web_host::HeardBy::Pill:
      return "pill";
    case web_host::HeardBy::Both:
      return "both";
  }
  // Reached only by a value outside the four enumerators; without it such a value would run off
  // the end of the function, which is undefined.
  return "none";
}

// Uses ordered_json because plain nlohmann json sorts its keys, while this type keeps them in the
// order they are added.
ordered_json manifest() {
  ordered_json commands = ordered_json::array();
  for (const auto& spec : web_host::command_specs()) {
    // Starting from array() makes a command without arguments carry [], where a
    // default-constructed value would be written as null.
    ordered_json args = ordered_json::array();
    // Both inner pairs begin with a string, so the braces build an object with two keys rather
    // than an array of arrays.
    for (const auto& arg : spec.args) args.push_back({{"key", arg.key}, {"optional", arg.may_be_absent}});
    commands.push_back(
        {{"name", spec.name}, {"runs_on", runs_on_name(spec.runs_on)}, {"args", std::move(args)}});
  }
  ordered_json events = ordered_json::array();
  for (const auto& spec : web_host::event_specs())
    events.push_back({{"name", spec.name}, {"heard_by", heard_by_name(spec.heard_by)}});
  // Commands and events follow their tables by themselves, but records are listed by hand: a new
  // record appears in the manifest only once it has a line here.
  ordered_json records = ordered_json::array();
  records.push_back(ipc_manifest::record_shape(kCustomModeFields));
  records.push_back(ipc_manifest::record_shape(kDictionaryReplacementFields));
  records.push_back(ipc_manifest::record_shape(kPasteOverrideFields));
  records.push_back(ipc_manifest::record_shape(audio::devices::kAudioDeviceFields));
  records.push_back(ipc_manifest::record_shape(whisper::models::kModelInfoFields));
  // The second argument replaces the name stored in the table; the fields still come from the
  // table unchanged.
  records.push_back(ipc_manifest::record_shape(parakeet::models::kModelEntryFields, "ParakeetModelInfo"));
  records.push_back(ipc_manifest::record_shape(download::kDownloadProgressFields));
  records.push_back(ipc_manifest::record_shape(download::kDownloadFailureFields));
  records.push_back(ipc_manifest::record_shape(settings_commands::kGpuInfoFields));
  records.push_back(ipc_manifest::record_shape(packaging::kInstallInfoFields));
  records.push_back(ipc_manifest::record_shape(dictation::kMicTestResultFields));
  records.push_back(ipc_manifest::record_shape(dictation::kTranscriptionResultFields));
  records.push_back(ipc_manifest::record_shape(dictation::kPipelineTimingFields));
  records.push_back(ipc_manifest::record_shape(providers::kProcessResponseFields));
  records.push_back(ipc_manifest::record_shape(cloud::kModeFields, "BackendMode"));
  records.push_back(ipc_manifest::record_shape(cloud::kBetaFeedbackResponseFields));
  records.push_back(ipc_manifest::record_shape(claim::kClaimResultFields));
  records.push_back(ipc_manifest::record_shape(updater::kUpdateCheckInfoFields));
  return {{"commands", std::move(commands)}, {"events", std::move(events)}, {"records", std::move(records)}};
}

}  // namespace

// Exit status 2 means wrong usage and 1 means the file could not be put in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tindlewick-ipc-manifest OUTPUT_FILE\n";
    return 2;
  }
  const stdfs::path out = argv[1];
  std::error_code ec;
  // A bare file name has an empty parent path, so there is no folder to make. A failure here is
  // not reported at once: the partial file then cannot be opened, and the check after the write
  // reports it.
  if (out.has_parent_path()) stdfs::create_directories(out.parent_path(), ec);
  const stdfs::path partial = stdfs::path(out).concat(".partial");
  {
    // The inner block closes the stream before the rename, so the finished file is complete when
    // it takes its final name.
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << manifest().dump(2) << '\n';
    // Stream errors stay set, so this one check covers a failed open, a failed write and a failed
    // flush.
    if (!file.flush()) {
      std::cerr << "tindlewick-ipc-manifest: cannot write " << partial << '\n';
      return 1;
    }
  }
  // On success this clears ec, so the test below sees only the result of the rename, not that of
  // create_directories.
  stdfs::rename(partial, out, ec);
  if (ec) {
    std::cerr << "tindlewick-ipc-manifest: cannot rename " << partial << " to " << out << ": " << ec.message()
              << '\n';
    return 1;
  }
  return 0;
}
