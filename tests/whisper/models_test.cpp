/*
 * Exercises the model catalogue, the selection, deletion and migration of model files, and the
 * commands built on them, against real temporary folders. The fixture wires the services to
 * callbacks into one fake state, so a test places files, calls a function and then reads back the
 * selection, model path, save count, cache generation, events and log. Selecting a model, or
 * deleting the selected one, starts a preload on the state's spawner, which has to be joined
 * before its events are checked. Most model files here are a few bytes long, since finding a model
 * depends on its file name; the download and validation tests use files of full minimum size.
 */
#include "whisper/models.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "http/client_curl.h"
#include "support/fake_http_client.h"
#include "support/faulty_env.h"
#include "support/file_contents.h"
#include "support/mock_model_hub.h"
#include "support/page_answer.h"
#include "support/recording_step_reporter.h"
#include "support/temp_dir.h"
#include "whisper/cache_fixtures.h"
#include "whisper/engine.h"
#include "whisper/model_commands.h"

namespace tindlewick::whisper::models {
namespace {

namespace fs = std::filesystem;
using test::CapturedModelsLog;
using test::FakeWhisperState;
using test_support::TempDir;
using ::testing::ElementsAre;
using W = WhisperModelType;

// Writes `head` and pads with zero bytes up to `size`, creating missing parent folders first.
// "lmgg" with size 16 gives 4 bytes of head and 12 zeros. A head as long as `size` or longer is
// written whole with no padding; the comparison keeps the unsigned subtraction from wrapping to a
// huge fill. The stream closes on return, so callers see the final size.
void write_bytes(const fs::path& path, std::string_view head, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << head;
  std::string fill(size > head.size() ? size - head.size() : 0, '\0');
  out.write(fill.data(), static_cast<std::streamsize>(fill.size()));
}

TEST(ModelCatalogue, OrdersAndNamesAgreeWithTheModelType) {
  std::set<W> seen;
  for (std::size_t i = 0; i < kModelCount; ++i) {
    // The numeric value of a model type is its index in the catalogue, so inserting or reordering
    // entries in one without the other fails here.
    EXPECT_EQ(static_cast<std::size_t>(kCatalogue[i].model), i);
    EXPECT_EQ(kCatalogue[i].display_name, display_name(kCatalogue[i].model));
    seen.insert(kDisplayOrder[i]);
  }
  // The loop inserted kModelCount values, so a set of that same size means that no model was
  // repeated and therefore none was left out.
  EXPECT_EQ(seen.size(), kModelCount) << "the display order lists every model once";

  auto position = [](W m) {
    return std::find(kDisplayOrder.begin(), kDisplayOrder.end(), m) - kDisplayOrder.begin();
  };
  for (const auto& entry : kCatalogue) {
    // A sibling is present exactly when the entry is English-only. The sibling itself must be
    // multilingual and of the same tier, so following the link once ends at a multilingual model.
    EXPECT_EQ(entry.english_only, entry.sibling.has_value()) << entry.file_name;
    if (!entry.sibling) continue;
    // Auto-loading takes the first downloaded model in display order, so this order also decides
    // that an English-only model wins over its sibling when both are on disk.
    EXPECT_LT(position(entry.model), position(*entry.sibling)) << "English-only before its sibling";
    EXPECT_EQ(catalogue_entry(*entry.sibling).tier, entry.tier);
    EXPECT_FALSE(catalogue_entry(*entry.sibling).english_only);
  }
}

TEST(ModelCatalogue, HubUrlsNameTheFileUnderResolveAndRaw) {
  // Both URLs are built from the second field, "owner"; the third must appear in neither. The two
  // differ in the path segment: `resolve` for the model file and `raw` for its pointer.
  const download::HubConfig hub{"http://127.0.0.1:8123", "owner", "powner"};
  EXPECT_EQ(whisper_file_url(hub, W::BaseEn),
            "http://127.0.0.1:8123/owner/whisper.cpp/resolve/main/ggml-base.en.bin");
  EXPECT_EQ(whisper_pointer_url(hub, W::LargeV3Turbo),
            "http://127.0.0.1:8123/owner/whisper.cpp/raw/main/ggml-large-v3-turbo.bin");
}

TEST(ModelCatalogue, TheFloorAndMagicAreWhatTheEngineAccepts) {
  TempDir dir;
  // The size floor is inclusive: a file of exactly kMinModelFileBytes passes and one byte less is
  // refused. The third file has the full size, so only its first bytes can be the reason it is
  // refused: the magic stands on disk as "lmgg", not "ggml".
  write_bytes(dir / "exact.bin", engine::kGgmlMagicBytes, kMinModelFileBytes);
  write_bytes(dir / "short.bin", engine::kGgmlMagicBytes, kMinModelFileBytes - 1);
  write_bytes(dir / "other.bin", "ggml", kMinModelFileBytes);
  EXPECT_TRUE(engine::validate_model_file(dir / "exact.bin").has_value());
  EXPECT_FALSE(engine::validate_model_file(dir / "short.bin").has_value());
  EXPECT_FALSE(engine::validate_model_file(dir / "other.bin").has_value());
}

// A data folder in a temporary folder, the shared fields and the services.
class Models : public ::testing::Test {
 protected:
  Models() : engines(state.engine_services()), services(make_services(folders_in(data.path()))) {}

  // Without a `legacy` argument the legacy base is the data folder itself, which is the case that
  // migration treats as nothing to do. Both callbacks hold their paths by value, so the returned
  // folders don't depend on the arguments staying alive.
  static ModelFolders folders_in(fs::path app_data, std::optional<fs::path> legacy = std::nullopt) {
    auto legacy_base = legacy ? *legacy : app_data;
    return ModelFolders{[app_data]() -> Result<fs::path> { return app_data; },
                        [legacy_base]() -> std::optional<fs::path> { return legacy_base; }};
  }
  // The data folder callback returns an error while the legacy one returns nothing, so no lookup
  // has a place to fall back to.
  static ModelFolders no_data_folder() {
    return ModelFolders{
        []() -> Result<fs::path> {
          return std::unexpected(TindlewickError::io("Could not find local app data directory"));
        },
        []() -> std::optional<fs::path> { return std::nullopt; }};
  }

  // The callbacks capture `this`, so the services must not outlive the fixture. Those that touch
  // the plain fields of the state take its mutex, because a preload runs on the spawner's threads
  // while the test body goes on.
  ModelServices make_services(ModelFolders folders) {
    return ModelServices{
        std::move(folders),
        engines,
        [this] {
          std::lock_guard lock(state.mutex);
          return ModelSettings{state.engine_settings.asr_engine, state.selected_model};
        },
        [this](W model) {
          std::lock_guard lock(state.mutex);
          state.selected_model = model;
        },
        [this](std::optional<std::string> path) {
          // The generation is recorded before the path is stored. Tests use this list to prove the
          // order of the two steps, which the final state alone could not show.
          generations_at_path_store.push_back(state.cache.generation());
          state.set_model_path(std::move(path));
        },
        [this] {
          std::lock_guard lock(state.mutex);
          ++state.saves;
        },
        [this] {
          std::lock_guard lock(state.mutex);
          return state.parakeet_downloaded;
        },
    };
  }

  // The download command's services over the same folders and events.
  DownloadModelServices downloads_through(http::Client& http, std::string hub_origin) {
    // Folders, events and claims are the fixture's own, so a model fetched through these services
    // also appears in the list built from `services`. The origin is a parameter so that a test can
    // point it at a local hub.
    return DownloadModelServices{
        .folders = services.folders,
        .events = state.events,
        .steps = {telemetry, state.clock, 0},
        .http = http,
        .hub = {std::move(hub_origin), "owner", "powner"},
        .validate_model_file = [](const fs::path& path) { return engine::validate_model_file(path); },
        .download_claims = download_claims,
    };
  }

  fs::path models_dir() const { return data.path() / "models"; }
  // Places a file with the right magic under the model's catalogue name and returns its path. It
  // changes neither the selection nor the model path, so a test that needs those sets them itself.
  fs::path put(W model, std::uint64_t size = 16) {
    auto path = models_dir() / catalogue_entry(model).file_name;
    write_bytes(path, engine::kGgmlMagicBytes, size);
    return path;
  }
  // Sets only the selection, as if it had been read from saved settings: no path is stored, the
  // generation stays and nothing is saved. Tests can therefore expect exact counts from the call
  // they make next.
  void select(W model) {
    std::lock_guard lock(state.mutex);
    state.selected_model = model;
  }
  W selected() {
    std::lock_guard lock(state.mutex);
    return state.selected_model;
  }
  std::optional<std::string> model_path() { return engines.model_path(); }

  // The declaration order matters: `engines` is built from `state`, and `services` from `data`,
  // `state` and `engines`, so each has to come after what it uses.
  TempDir data;
  download::ClaimedDownloads download_claims;
  FakeWhisperState state;
  // The generation seen by each store of the model path.
  std::vector<std::uint64_t> generations_at_path_store;
  EngineCacheServices engines;
  ModelServices services;
  test_support::RecordingStepReporter telemetry;
  CapturedModelsLog log;
};

TEST_F(Models, FindModelPathLooksInTheModelsFolderThenTheLegacyOne) {
  auto found = services.folders.find_model_path(W::Base);
  ASSERT_TRUE(found.has_value());
  // Two layers are checked: the call itself succeeded, and the optional inside is empty. A model
  // that isn't there is a normal answer, while an error is kept for a data folder that can't be
  // determined.
  EXPECT_FALSE(found->has_value());
  EXPECT_TRUE(fs::is_directory(models_dir())) << "the models folder is created";

  auto path = put(W::Base);
  EXPECT_EQ(services.folders.find_model_path(W::Base).value(), path);

  TempDir legacy;
  write_bytes(legacy / "models" / "ggml-small.bin", "lmgg", 16);
  auto with_legacy = folders_in(data.path(), legacy.path());
  // The models folder holds only the Base file at this point, so the search for Small goes on to
  // the "models" folder below the legacy base.
  EXPECT_EQ(with_legacy.find_model_path(W::Small).value(), legacy / "models" / "ggml-small.bin");
  EXPECT_TRUE(log->contains("[Models] Found model at legacy path: " +
                            (legacy / "models" / "ggml-small.bin").string()));
}

TEST_F(Models, WithoutADataFolderEverythingFailsOrShowsNothing) {
  auto folders = no_data_folder();
  auto found = folders.find_model_path(W::Tiny);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().kind(), TindlewickError::Kind::Io);
  EXPECT_EQ(found.error().message(), "Could not find local app data directory");
  EXPECT_FALSE(folders.has_any_local_model());
  EXPECT_EQ(pick_multilingual_replacement(folders, W::TinyEn), std::nullopt);

  // The file does exist in the fixture's folder, but these services can't learn where that folder
  // is. The list must still come back, with each model shown as not downloaded and without a size,
  // rather than fail as a whole.
  put(W::TinyEn);
  auto blind = make_services(no_data_folder());
  for (const auto& info : get_available_models(blind)) {
    EXPECT_FALSE(info.downloaded);
    EXPECT_EQ(info.file_size, std::nullopt);
  }
}

TEST_F(Models, HasAnyLocalModelLooksOnlyAtCatalogueFilesOfTheModelsFolder) {
  EXPECT_FALSE(services.folders.has_any_local_model());
  // The magic is right but the name isn't in the catalogue, so the file doesn't count. A catalogue
  // file in the legacy folder, further down, doesn't count either, although find_model_path would
  // return it.
  write_bytes(models_dir() / "ggml-unknown.bin", "lmgg", 16);
  EXPECT_FALSE(services.folders.has_any_local_model());
  TempDir legacy;
  write_bytes(legacy / "models" / "ggml-tiny.bin", "lmgg", 16);
  EXPECT_FALSE(folders_in(data.path(), legacy.path()).has_any_local_model());
  put(W::LargeV3);
  EXPECT_TRUE(services.folders.has_any_local_model());
}

TEST_F(Models, TheModelListFollowsTheDisplayOrderWithFilesAndTheActiveModel) {
  put(W::BaseEn, 1234);
  select(W::BaseEn);
  auto list = get_available_models(services);
  ASSERT_EQ(list.size(), kModelCount);
  for (std::size_t i = 0; i < kModelCount; ++i) EXPECT_EQ(list[i].model_type, kDisplayOrder[i]);

  // The comparison is on the dumped text, so it fixes the order of the keys as well as their
  // values. Entry 2 is the model placed above with its real size of 1234; entry 1 has no file, and
  // its `file_size` is null rather than left out.
  EXPECT_EQ(to_json(list[2]).dump(),
            R"({"model_type":"BaseEn","display_name":"Base English","file_name":"ggml-base.en.bin",)"
            R"("size_label":"142 MB","speed_rating":4,"accuracy_rating":3,"english_only":true,)"
            R"("downloaded":true,"active":true,"file_size":1234})");
  EXPECT_EQ(to_json(list[1]).dump(),
            R"({"model_type":"Tiny","display_name":"Tiny Multilingual","file_name":"ggml-tiny.bin",)"
            R"("size_label":"75 MB","speed_rating":5,"accuracy_rating":2,"english_only":false,)"
            R"("downloaded":false,"active":false,"file_size":null})");

  // The selection and the file are unchanged, yet no Whisper model may be shown as active while
  // the other engine kind is chosen.
  state.set_engine(AsrEngineKind::Parakeet);
  for (const auto& info : get_available_models(services)) EXPECT_FALSE(info.active) << name(info.model_type);
}

TEST_F(Models, TheCurrentModelNeedsAKnownFile) {
  select(W::Small);
  EXPECT_EQ(get_current_model(services), std::nullopt) << "selected but never found";
  // No such file is created in this test: a stored path is enough for the selected model to count
  // as current, without a look at the disk.
  state.set_model_path((models_dir() / "ggml-small.bin").string());
  EXPECT_EQ(get_current_model(services), "Small Multilingual");

  state.set_engine(AsrEngineKind::Parakeet);
  // The stored Whisper path no longer counts under this engine kind. Its answer depends on the
  // downloaded flag alone, which is set on the next line.
  EXPECT_EQ(get_current_model(services), std::nullopt);
  state.parakeet_downloaded = true;
  EXPECT_EQ(get_current_model(services), "Parakeet TDT 0.6B v3");
  EXPECT_TRUE(get_whisper_cpu_supported());
}

TEST_F(Models, SelectingAnAbsentModelChangesNothing) {
  select(W::TinyEn);
  // The missing file has to be noticed before anything is changed. The checks below cover each
  // effect of a successful selection: the selection, path, generation, save and events.
  auto result = set_whisper_model(services, W::Medium);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "Model not loaded");
  EXPECT_EQ(selected(), W::TinyEn);
  EXPECT_EQ(model_path(), std::nullopt);
  EXPECT_EQ(state.cache.generation(), 0u);
  EXPECT_EQ(state.saves, 0);
  EXPECT_TRUE(state.events.events().empty());
}

TEST_F(Models, SelectingAModelInvalidatesTheCacheSavesAndPreloads) {
  auto path = put(W::Medium);
  // The engine is stored under generation 0, the cache's starting value, and then taken out on
  // loan, so it is away from the cache when the selection changes.
  state.cache.store_if_current(engine::WhisperEngine::load(engine::test::random_model(), false).value(), 0);
  auto loan_before = state.cache.take();  // a transcription running with the old model

  ASSERT_TRUE(set_whisper_model(services, W::Medium).has_value());
  state.spawner.join_all();

  EXPECT_EQ(selected(), W::Medium);
  EXPECT_EQ(model_path(), path.string());
  EXPECT_EQ(state.cache.generation(), 1u);
  // With the path stored first, anyone who sees generation 1 also finds the new path. In the
  // opposite order, a load started between the two steps could put the old model's engine into the
  // cache as current.
  EXPECT_THAT(generations_at_path_store, ElementsAre(0u)) << "the path is stored before the generation moves";
  EXPECT_EQ(state.saves, 1);
  EXPECT_TRUE(log->contains("Whisper model set to: Medium Multilingual (engine cache cleared)"));
  EXPECT_THAT(state.events.names(), ElementsAre("engine-preload-started", "engine-preload-complete"));
  ASSERT_EQ(state.loader.requests().size(), 1u);
  EXPECT_EQ(state.loader.requests()[0].path, path.string());
  // The loan dates from generation 0 and the cache is now at 1, so the old engine is turned away
  // instead of replacing the newly preloaded one.
  EXPECT_EQ(state.cache.give_back(std::move(loan_before)), StoreOutcome::Stale);
}

TEST_F(Models, DeletingAnotherModelLeavesTheSelectionAlone) {
  put(W::TinyEn);
  auto other = put(W::Base);
  select(W::TinyEn);
  state.set_model_path((models_dir() / "ggml-tiny.en.bin").string());
  // Only the file goes. The generation stays 0 and no preload starts, so a cached engine of the
  // selected model remains usable.
  ASSERT_TRUE(delete_model(services, W::Base).has_value());
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(state.cache.generation(), 0u);
  EXPECT_EQ(state.saves, 0);
  EXPECT_TRUE(state.events.events().empty());
  EXPECT_TRUE(log->contains("[Models] Deleted model: Base Multilingual at " + other.string()));

  // The file is already gone, so a second deletion is an error, with the same text as selecting a
  // model that isn't on disk.
  auto absent = delete_model(services, W::Base);
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().to_string(), "Model not loaded");
}

TEST_F(Models, DeletingTheSelectedModelSelectsAnotherEvenUnderTheSecondEngineKind) {
  auto doomed = put(W::TinyEn);
  auto fallback = put(W::Small);
  select(W::TinyEn);
  state.set_model_path(doomed.string());
  // With this engine kind active the Whisper selection isn't in use, but it must still move away
  // from the deleted file, or it would point at nothing when the user switches back.
  state.set_engine(AsrEngineKind::Parakeet);

  ASSERT_TRUE(delete_model(services, W::TinyEn).has_value());
  state.spawner.join_all();
  EXPECT_FALSE(fs::exists(doomed));
  // The generation moves once for the whole deletion: choosing the replacement stores a new path
  // but doesn't invalidate a second time, and the save also happens once.
  EXPECT_EQ(state.cache.generation(), 1u);
  EXPECT_THAT(generations_at_path_store, ElementsAre(0u, 1u))
      << "the path is forgotten before the generation moves, the new one stored after";
  EXPECT_EQ(selected(), W::Small);
  EXPECT_EQ(model_path(), fallback.string());
  EXPECT_EQ(state.saves, 1);
  // The preload runs (and skips, the second kind being active).
  EXPECT_THAT(state.events.payloads("engine-preload-complete"),
              ElementsAre(nlohmann::json{{"skipped", true}, {"success", true}}));
  EXPECT_TRUE(log->contains("[Models] Deleted model: Tiny English (was active) at " + doomed.string()));
}

TEST_F(Models, AFailedRemovalReportsTheErrorAfterTheFollowUpSteps) {
  // A non-empty folder under the model's file name cannot be removed.
  const auto stuck = models_dir() / "ggml-base.en.bin";
  // This makes a folder named ggml-base.en.bin with a file inside. It exists, so the lookup finds
  // it as a model, but removing it fails.
  write_bytes(stuck / "inside", "x", 1);
  put(W::Tiny);
  select(W::BaseEn);
  state.set_model_path(stuck.string());
  state.engine_settings.use_gpu = false;

  auto result = delete_model(services, W::BaseEn);
  state.spawner.join_all();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), TindlewickError::Kind::Io);
  // The generation has moved although the removal failed. The error is held back until the
  // follow-up steps are done, so the caller gets it with the selection, path and cache already in
  // agreement.
  EXPECT_EQ(state.cache.generation(), 1u);
  // The automatic selection ran; the file it could not remove is still there,
  // so it finds the persisted model again.
  EXPECT_EQ(selected(), W::BaseEn);
  EXPECT_EQ(model_path(), stuck.string());
  EXPECT_TRUE(log->contains("[Models] Loaded persisted model: Base English"));
  EXPECT_EQ(state.saves, 1);
  EXPECT_EQ(state.events.names().front(), "engine-preload-started");
  EXPECT_FALSE(log->contains("[Models] Deleted model"));
}

TEST_F(Models, AutoLoadKeepsTheSelectionOrPicksTheFirstDownloadedInDisplayOrder) {
  auto base = put(W::Base);
  auto tiny_en = put(W::TinyEn);
  select(W::Small);
  // Small has no file, so the search goes through the display order and reaches Tiny English
  // before Base. The order in which the files were written plays no part.
  auto_load_model(services);
  EXPECT_EQ(selected(), W::TinyEn);
  EXPECT_EQ(model_path(), tiny_en.string());
  EXPECT_TRUE(log->contains(
      "[Models] Persisted model Small Multilingual not found on disk, falling back to auto-detect"));
  EXPECT_TRUE(log->contains("[Models] Auto-loaded model: Tiny English from " + tiny_en.string()));

  // Tiny English comes earlier in the display order and is still on disk, but the selected model
  // has a file, so it is kept and only the path changes.
  select(W::Base);
  auto_load_model(services);
  EXPECT_EQ(selected(), W::Base);
  EXPECT_EQ(model_path(), base.string());
  EXPECT_TRUE(log->contains("[Models] Loaded persisted model: Base Multilingual from " + base.string()));
  EXPECT_EQ(state.saves, 0) << "auto-loading never saves";
  EXPECT_TRUE(state.events.events().empty()) << "auto-loading starts no preload";
}

TEST_F(Models, AutoLoadWithNothingDownloadedKeepsThePath) {
  state.set_model_path("/somewhere/else.bin");
  auto_load_model(services);
  // A path from elsewhere survives when there is nothing to replace it with; finding no model must
  // not clear it.
  EXPECT_EQ(model_path(), "/somewhere/else.bin");
  EXPECT_TRUE(log->contains("[Models] No downloaded models found"));
}

// A new user whose model is missing learns from the log where to put which
// file.
TEST_F(Models, NothingDownloadedNamesTheFoldersAndTheFilesLookedFor) {
  constexpr const char* kNames =
      "(looked for ggml-tiny.en.bin, ggml-tiny.bin, ggml-base.en.bin, ggml-base.bin, ggml-small.en.bin, "
      "ggml-small.bin, ggml-medium.en.bin, ggml-medium.bin, ggml-large-v2.bin, ggml-large-v3.bin, "
      "ggml-large-v3-turbo.bin)";
  TempDir legacy;
  struct Case {
    std::string name;
    ModelFolders folders;
    std::string line;
  };
  // The first case has one folder serving as both data and legacy folder, and it must be named
  // once. The second names both, joined by "or". In the third the error text stands where the
  // folder would be.
  const std::vector<Case> cases{
      {"one folder", folders_in(data.path()),
       "[Models] No downloaded models found in " + (data.path() / "models").string() + " " + kNames},
      {"a legacy folder elsewhere", folders_in(data.path(), legacy.path()),
       "[Models] No downloaded models found in " + (data.path() / "models").string() + " or " +
           (legacy.path() / "models").string() + " " + kNames},
      {"no data folder", no_data_folder(),
       std::string(
           "[Models] No downloaded models found in no models folder (IO error: Could not find local app data "
           "directory) ") +
           kNames},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is emptied for each case so that the count of 1 refers to this call alone.
    log->clear();
    auto with_folders = make_services(c.folders);
    auto_load_model(with_folders);
    EXPECT_EQ(log->count(c.line), 1u) << (log->messages().empty() ? "" : log->messages().back());
  }
}

TEST_F(Models, PicksTheSiblingOrTheNearestDownloadedMultilingualModel) {
  struct Case {
    std::vector<W> present;
    W model;
    std::optional<W> expected;
  };
  // A downloaded sibling wins, as Tiny does for TinyEn. Without one the choice falls to another
  // multilingual model: for MediumEn, Small is taken over LargeV2, but LargeV3Turbo is taken over
  // both. For SmallEn, Base is taken over Medium. English-only files never qualify, so TinyEn and
  // BaseEn alone give no result.
  const std::vector<Case> cases{
      {{W::Small, W::LargeV2}, W::MediumEn, W::Small},
      {{W::Small, W::LargeV2, W::LargeV3Turbo}, W::MediumEn, W::LargeV3Turbo},
      {{W::Tiny, W::Medium}, W::TinyEn, W::Tiny},
      {{W::Medium, W::Base}, W::SmallEn, W::Base},
      {{W::LargeV3, W::LargeV2}, W::TinyEn, W::LargeV2},
      {{W::TinyEn, W::BaseEn}, W::SmallEn, std::nullopt},
      {{}, W::BaseEn, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case has its own folder, since a file left by an earlier case would change which model
    // is nearest.
    TempDir dir;
    for (auto m : c.present) write_bytes(dir / "models" / catalogue_entry(m).file_name, "lmgg", 16);
    EXPECT_EQ(pick_multilingual_replacement(folders_in(dir.path()), c.model), c.expected) << name(c.model);
  }
}

TEST_F(Models, MigrationWithTheSameFolderDoesNothingAndSaysNothing) {
  put(W::Tiny);
  // The legacy base equals the data folder here, so Tiny is found in place and counts as neither
  // migrated nor failed. A legacy folder that differs but doesn't exist gives the same counts,
  // though it does log a line.
  EXPECT_EQ(migrate_legacy_models(services.folders), (MigrationCounts{0, 0}));
  EXPECT_FALSE(log->contains("[Migration] Complete"));

  auto absent = folders_in(data.path(), data.path() / "nowhere");
  EXPECT_EQ(migrate_legacy_models(absent), (MigrationCounts{0, 0}));
  EXPECT_TRUE(log->contains("[Migration] No legacy models directory found, skipping migration"));
}

TEST_F(Models, MigrationMovesLegacyFilesAndSkipsThoseAlreadyHere) {
  TempDir legacy;
  write_bytes(legacy / "models" / "ggml-base.bin", "lmgg-legacy", 64);
  write_bytes(legacy / "models" / "ggml-tiny.bin", "lmgg-legacy", 64);
  auto here = put(W::Tiny, 16);

  auto folders = folders_in(data.path(), legacy.path());
  // Two legacy files give the counts 1 migrated and 0 failed: Base moves, and Tiny is skipped
  // without counting as either. The sizes tell the copies apart, 64 bytes for a legacy file and 16
  // for the one already here.
  EXPECT_EQ(migrate_legacy_models(folders), (MigrationCounts{1, 0}));
  EXPECT_EQ(fs::file_size(models_dir() / "ggml-base.bin"), 64u);
  EXPECT_FALSE(fs::exists(legacy / "models" / "ggml-base.bin"));
  EXPECT_EQ(fs::file_size(here), 16u) << "a file already here is kept";
  EXPECT_TRUE(fs::exists(legacy / "models" / "ggml-tiny.bin"));
  EXPECT_TRUE(log->contains("[Migration] Tiny Multilingual already in local dir, skipping"));
  EXPECT_TRUE(log->contains("[Migration] Renamed Base Multilingual successfully"));
  EXPECT_TRUE(log->contains("[Migration] Complete: 1 migrated, 0 failed"));
}

// A folder on another file system than the temporary folder, where a rename
// cannot reach and migration has to copy.
fs::path other_file_system_folder() {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  fs::path dir = fs::path("/dev/shm") / ("tw-migration-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

TEST_F(Models, MigrationAcrossFileSystemsCopiesThroughATemporaryFile) {
  const auto legacy = other_file_system_folder();
  // The folder isn't a TempDir, so this guard removes it. A destructor is needed because a failed
  // ASSERT or the skip below returns from the middle of the test.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{legacy};
  struct stat here {
  }, there{};
  ASSERT_EQ(::stat(data.path().c_str(), &here), 0);
  ASSERT_EQ(::stat(legacy.c_str(), &there), 0);
  // On a single file system the rename would succeed and no copy would be made, so the log lines
  // expected below could not appear.
  if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm and the temporary folder share a file system";
  write_bytes(legacy / "models" / "ggml-small.en.bin", "lmgg-copied", 4096);
  // A folder under a model's name cannot be copied: that one fails.
  write_bytes(legacy / "models" / "ggml-medium.bin" / "inside", "x", 1);

  auto folders = folders_in(data.path(), legacy);
  // One failure doesn't stop the run: the folder under Medium's name counts as failed, while Small
  // English is still migrated.
  EXPECT_EQ(migrate_legacy_models(folders), (MigrationCounts{1, 1}));
  EXPECT_EQ(fs::file_size(models_dir() / "ggml-small.en.bin"), 4096u);
  EXPECT_FALSE(fs::exists(legacy / "models" / "ggml-small.en.bin"));
  EXPECT_FALSE(fs::exists(models_dir() / "ggml-medium.bin"));
  // Neither the finished copy nor the failed one may leave its temporary file behind.
  for (const auto& entry : fs::directory_iterator(models_dir()))
    EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
  EXPECT_TRUE(log->contains("[Migration] Copied Small English successfully"));
  EXPECT_TRUE(log->contains("[Migration] Failed to migrate Medium Multilingual: "));
  EXPECT_TRUE(log->contains("[Migration] Complete: 1 migrated, 1 failed"));
}

// A rename the file system refuses across devices forces the copy; a copy
// that fails part-way (a full disk, a failing sync) must leave the legacy file
// where it was and nothing under the model's name.
TEST_F(Models, AFailedMigrationCopyKeepsTheLegacyFileAndLeavesNoPartialModel) {
  using Step = test_support::FaultyEnv::Step;
  TempDir legacy;
  const auto legacy_file = legacy / "models" / "ggml-base.bin";
  // The file holds 1 << 20 = 1,048,576 bytes, and its content is kept in memory so that later
  // checks compare bytes, not just sizes.
  write_bytes(legacy_file, "lmgg-legacy", 1 << 20);
  const auto legacy_bytes = test_support::read_all(legacy_file);
  const auto folders = folders_in(data.path(), legacy.path());
  const struct {
    Step step;
    int error;
    const char* reason;
  } cases[] = {
      {Step::Write, ENOSPC, "No space left on device (os error 28)"},
      {Step::Sync, EIO, "Input/output error (os error 5)"},
      {Step::Rename, EIO, "Input/output error (os error 5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // The faults live in this object, so a new one per case keeps an earlier case's fault from
    // firing again.
    test_support::FaultyEnv files;
    // The direct rename is refused as crossing devices, which sends migration to the copy. The
    // second fault then breaks a step of that copy; in the Rename case it is aimed at the ".tmp"
    // file, the step that gives the finished copy its model name.
    files.fail(Step::Rename, EXDEV, "ggml-base.bin");
    files.fail(c.step, c.error, c.step == Step::Rename ? ".tmp" : "");

    EXPECT_EQ(migrate_legacy_models(folders, files), (MigrationCounts{0, 1}));

    // An unchanged legacy file is also what lets each case start from the same state as the one
    // before.
    EXPECT_EQ(test_support::read_all(legacy_file), legacy_bytes);
    // The models folder must be completely empty, which rules out a partial model under its own
    // name as well as a leftover temporary file.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(models_dir()), fs::directory_iterator()),
              std::vector<fs::path>{});
    EXPECT_TRUE(log->contains(std::string("[Migration] Failed to migrate Base Multilingual: ") + c.reason));
    EXPECT_TRUE(log->contains("[Migration] Complete: 0 migrated, 1 failed"));
  }

  // The same forced copy on a healthy disk moves the file whole.
  test_support::FaultyEnv files;
  files.fail(Step::Rename, EXDEV, "ggml-base.bin");
  EXPECT_EQ(migrate_legacy_models(folders, files), (MigrationCounts{1, 0}));
  EXPECT_EQ(test_support::read_all(models_dir() / "ggml-base.bin"), legacy_bytes);
  EXPECT_FALSE(fs::exists(legacy_file));
  EXPECT_TRUE(log->contains("[Migration] Copied Base Multilingual successfully"));
}

TEST_F(Models, TheCommandsReadTheirArgumentsAndReplyAsTheWebSideExpects) {
  test_support::FakeHttpClient http{state.clock};
  const auto downloads = downloads_through(http, "https://hub.example");
  auto commands = model_commands(services, downloads);
  // Looks a command up by name, invokes it and turns the reply into what the page would receive: a
  // value, or the error as text. Arguments default to an empty object, which is how the missing
  // key case below is produced.
  auto call = [&](std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    auto it = std::find_if(commands.begin(), commands.end(), [&](const auto& c) { return c.name == name; });
    EXPECT_NE(it, commands.end()) << name;
    return test_support::page_answer(it->invoke(args));
  };
  auto small = put(W::Small);
  state.engine_settings.use_gpu = false;

  auto list = call("get_available_models");
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), kModelCount);
  // Index 5 is Small in display order. Index 0, Tiny English, has no file, and its size is sent as
  // an explicit null.
  EXPECT_EQ((*list)[5]["model_type"], "Small");
  EXPECT_EQ((*list)[5]["downloaded"], true);
  EXPECT_EQ((*list)[0]["file_size"], nullptr);

  // The Small file is on disk, but nothing has stored a model path yet, so there is no current
  // model to name.
  EXPECT_EQ(call("get_current_model"), nlohmann::json(nullptr));
  EXPECT_EQ(call("get_whisper_cpu_supported"), nlohmann::json(true));
  // Where a model file can be placed by hand, made when missing; off the
  // main loop, as it touches the disk.
  fs::remove_all(models_dir());
  EXPECT_EQ(call("get_models_dir"), nlohmann::json(models_dir().string()));
  EXPECT_TRUE(fs::is_directory(models_dir()));
  EXPECT_EQ(ipc::find_command(commands, "get_models_dir")->runs_on, ipc::RunsOn::Runtime);
  // The folder was removed above along with the Small file, so the file is placed again before the
  // model is selected.
  small = put(W::Small);

  // Model names are case-sensitive: "small" isn't "Small". A wrong name, a missing key and a valid
  // model without a file each give a different error.
  auto misspelt = call("set_whisper_model", {{"modelType", "small"}});
  ASSERT_FALSE(misspelt.has_value());
  EXPECT_TRUE(
      misspelt.error().starts_with("invalid args `modelType` for command `set_whisper_model`: "
                                   "unknown variant `small`, expected one of `Tiny`"))
      << misspelt.error();
  EXPECT_EQ(call("delete_model").error(),
            "invalid args `modelType` for command `delete_model`: command delete_model missing required key "
            "modelType");
  EXPECT_EQ(call("delete_model", {{"modelType", "LargeV3"}}).error(), "Model not loaded");

  EXPECT_EQ(call("set_whisper_model", {{"modelType", "Small"}}), nlohmann::json(nullptr));
  // The preload has to finish here, both to leave the engine in the cache for the second preload
  // below and to keep its events from arriving after the log of events is cleared.
  state.spawner.join_all();
  EXPECT_EQ(call("get_current_model"), nlohmann::json("Small Multilingual"));
  EXPECT_EQ(model_path(), small.string());

  state.events.clear();
  EXPECT_EQ(call("trigger_engine_preload"), nlohmann::json(nullptr));
  EXPECT_THAT(state.events.payloads("engine-preload-complete"),
              ElementsAre(nlohmann::json{{"skipped", true}, {"success", true}}))
      << "the preloaded engine is already cached";
}

TEST_F(Models, DownloadModelCommandFetchesTheModelOnTheWorkerPool) {
  test_support::MockModelHub hub;
  http::CurlClient http{state.clock};
  // The body starts with the model magic and is 333 bytes above the size floor, so the finished
  // download passes the same file check that the engine uses.
  const test_support::GeneratedBody body{5, kMinModelFileBytes + 333, "lmgg"};
  const std::string sha = test_support::generated_sha256(body);
  test_support::MockResponse file;
  file.generated = body;
  // A download needs two addresses: `resolve` serves the body, and `raw` serves a pointer with the
  // hash and size of that same body. Base is given neither, which produces the 404 further down.
  hub.serve("/owner/whisper.cpp/resolve/main/ggml-tiny.en.bin", file);
  hub.serve("/owner/whisper.cpp/raw/main/ggml-tiny.en.bin",
            test_support::MockResponse::text(200, test_support::lfs_pointer(sha, body.size)));
  const auto downloads = downloads_through(http, hub.origin());
  const auto commands = model_commands(services, downloads);
  const ipc::Command* command = ipc::find_command(commands, "download_model");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->runs_on, ipc::RunsOn::Runtime) << "a download must never block the main loop";

  auto reply = test_support::page_answer(command->invoke({{"modelType", "TinyEn"}}));

  ASSERT_TRUE(reply.has_value()) << reply.error();
  const auto path = models_dir() / "ggml-tiny.en.bin";
  EXPECT_EQ(*reply, path.string());
  std::ifstream in(path, std::ios::binary);
  // Hashing the file on disk shows that the bytes arrived complete and in order, beyond what the
  // reply and the event claim.
  EXPECT_EQ(test_support::sha256_hex(std::string(std::istreambuf_iterator<char>(in), {})), sha);
  EXPECT_EQ(state.events.payloads("model-download-complete"), std::vector<nlohmann::json>{"Tiny English"});
  const auto list = ipc::find_command(commands, "get_available_models")->invoke({});
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ((*list)[0]["model_type"], "TinyEn");
  EXPECT_EQ((*list)[0]["downloaded"], true);

  // Failures reject with the display text.
  const auto misspelt = test_support::page_answer(command->invoke({{"modelType", "tiny"}}));
  ASSERT_FALSE(misspelt.has_value());
  EXPECT_TRUE(misspelt.error().starts_with("invalid args `modelType` for command `download_model`: "))
      << misspelt.error();
  // The name is valid, so this call gets past the argument check and fails at the hub. The error
  // carries the status and the full address that was asked for.
  const auto missing = test_support::page_answer(command->invoke({{"modelType", "Base"}}));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Model download failed: HTTP 404 Not Found: " + hub.origin() +
                                 "/owner/whisper.cpp/resolve/main/ggml-base.bin");
  // Every window following the download hears of the failure, with what it
  // needs to start it again.
  const nlohmann::ordered_json failure{{"model", "Base Multilingual"},
                                       {"engine", "Whisper"},
                                       {"model_type", "Base"},
                                       {"error", missing.error()}};
  // Exactly one failure event is expected: the misspelt name was refused before a download began
  // and must not be announced. Comparing texts also fixes the order of the keys.
  EXPECT_THAT(state.events.payload_texts("model-download-failed"), ElementsAre(failure.dump()));
}

}  // namespace
}  // namespace tindlewick::whisper::models
