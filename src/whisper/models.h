#pragma once
// The eleven Whisper model sizes this program offers: their file names in the
// models folder, display names, size labels, ratings and where the model hub
// keeps them. Pure constants and lookups; any thread.
//
// Two orders matter. `kCatalogue` is indexed by WhisperModelType's declared
// order. `kDisplayOrder` is the order of the model list and of every scan over
// the model files: each English-only model comes before its multilingual
// sibling, smaller sizes before larger ones.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/value_types.h"

namespace tindlewick::whisper::models {

struct CatalogueEntry {
  WhisperModelType model;
  // Name of the file inside the models folder, e.g. "ggml-base.en.bin".
  std::string_view file_name;
  // Same text as WhisperModelType's display name.
  std::string_view display_name;
  // Approximate download size shown to the user, e.g. "142 MB".
  std::string_view size_label;
  // Ratings from 1 (low) to 5 (high) for the model list.
  int speed_rating;
  int accuracy_rating;
  bool english_only;
  // Size class used to choose a multilingual replacement (0 = tiny .. 4 = large).
  int tier;
  // The multilingual model of the same size, for English-only models.
  std::optional<WhisperModelType> sibling;
};

inline constexpr std::size_t kModelCount = 11;

// Indexed by static_cast<size_t>(WhisperModelType).
inline constexpr std::array<CatalogueEntry, kModelCount> kCatalogue{{
    {WhisperModelType::Tiny, "ggml-tiny.bin", "Tiny Multilingual", "75 MB", 5, 2, false, 0, std::nullopt},
    {WhisperModelType::TinyEn, "ggml-tiny.en.bin", "Tiny English", "75 MB", 5, 2, true, 0,
     WhisperModelType::Tiny},
    {WhisperModelType::Base, "ggml-base.bin", "Base Multilingual", "142 MB", 4, 3, false, 1, std::nullopt},
    {WhisperModelType::BaseEn, "ggml-base.en.bin", "Base English", "142 MB", 4, 3, true, 1,
     WhisperModelType::Base},
    {WhisperModelType::Small, "ggml-small.bin", "Small Multilingual", "466 MB", 3, 4, false, 2,
     std::nullopt},
    {WhisperModelType::SmallEn, "ggml-small.en.bin", "Small English", "466 MB", 3, 4, true, 2,
     WhisperModelType::Small},
    {WhisperModelType::Medium, "ggml-medium.bin", "Medium Multilingual", "1.5 GB", 2, 5, false, 3,
     std::nullopt},
    {WhisperModelType::MediumEn, "ggml-medium.en.bin", "Medium English", "1.5 GB", 2, 5, true, 3,
     WhisperModelType::Medium},
    {WhisperModelType::LargeV2, "ggml-large-v2.bin", "Large v2", "3.1 GB", 1, 5, false, 4, std::nullopt},
    {WhisperModelType::LargeV3, "ggml-large-v3.bin", "Large v3", "3.1 GB", 1, 5, false, 4, std::nullopt},
    {WhisperModelType::LargeV3Turbo, "ggml-large-v3-turbo.bin", "Large v3 Turbo", "1.6 GB", 2, 5, false,
     3, std::nullopt},
}};

inline constexpr std::array<WhisperModelType, kModelCount> kDisplayOrder{
    WhisperModelType::TinyEn,  WhisperModelType::Tiny,     WhisperModelType::BaseEn,
    WhisperModelType::Base,    WhisperModelType::SmallEn,  WhisperModelType::Small,
    WhisperModelType::MediumEn, WhisperModelType::Medium,  WhisperModelType::LargeV2,
    WhisperModelType::LargeV3, WhisperModelType::LargeV3Turbo,
};

constexpr const CatalogueEntry& catalogue_entry(WhisperModelType model) {
  return kCatalogue[static_cast<std::size_t>(model)];
}

// A valid Whisper model file is at least this long (10 MiB) ...
inline constexpr std::uint64_t kMinModelFileBytes = 10'485'760;
// ... and begins with the ggml file magic 0x67676D6C stored little-endian.
inline constexpr std::string_view kModelFileMagic{"lmgg", 4};

// Where the model hub keeps the Whisper files. The hub serves a file's content
// under "/resolve/main/" and its Git-LFS pointer text under "/raw/main/".
struct HubConfig {
  // Scheme and host, no trailing slash, e.g. "https://huggingface.co".
  std::string origin;
  // Hub account owning the repository `kWhisperRepository`.
  std::string whisper_owner;
  // Hub account owning the second engine kind's model repository.
  std::string parakeet_owner;
};

inline constexpr std::string_view kWhisperRepository = "whisper.cpp";

// The build-time hub settings (TINDLEWICK_MODEL_HUB_ORIGIN and the repository
// owners of the top-level CMakeLists.txt).
HubConfig default_hub_config();

// origin + "/" + owner + "/whisper.cpp/resolve/main/" + file name.
std::string whisper_file_url(const HubConfig& hub, WhisperModelType model);
// origin + "/" + owner + "/whisper.cpp/raw/main/" + file name.
std::string whisper_pointer_url(const HubConfig& hub, WhisperModelType model);

}  // namespace tindlewick::whisper::models
