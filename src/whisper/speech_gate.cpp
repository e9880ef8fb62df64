/*
 * Turns a sample buffer into loudness statistics and judges them. Each frame gives one loudness
 * value; the sorted values yield the noise floor, which sets the bar for confident frames, while
 * voiced frames are counted against a fixed bar. The two rules at the end read only these counts.
 */
#include "whisper/speech_gate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tindlewick::whisper::speech_gate {
namespace {

// Root mean square with the squares summed in double precision, in order.
float loudness(std::span<const float> samples) {
  double sum = 0.0;
  for (const float x : samples) {
    const double d = x;
    sum += d * d;
  }
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

}  // namespace

float confidence_threshold(float noise_floor) {
  return std::max(std::min(3.0f * noise_floor, kMaxConfidenceThreshold), kMinConfidenceThreshold);
}

SpeechStats SpeechStats::analyze(std::span<const float> samples) {
  // loudness() divides by the sample count, so an empty buffer must leave here.
  if (samples.empty()) return {};
  SpeechStats stats;
  stats.rms = loudness(samples);

  std::vector<float> values;
  values.reserve(samples.size() / kFrameSamples + 1);
  for (std::size_t start = 0; start < samples.size(); start += kFrameSamples) {
    const std::size_t length = std::min(kFrameSamples, samples.size() - start);
    if (2 * length >= kFrameSamples) values.push_back(loudness(samples.subspan(start, length)));
  }
  if (values.empty()) values.push_back(stats.rms);

  stats.frames = values.size();
  stats.voiced_frames = static_cast<std::uint64_t>(
      std::count_if(values.begin(), values.end(), [](float v) { return v >= kVoicedThreshold; }));

  std::vector<float> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  // The index rounds down: 10 frames give (10 - 1) / 5 = 1, the second quietest. It needs at least
  // one value, or frames - 1 would wrap.
  stats.noise_floor = sorted[(stats.frames - 1) / 5];

  const float threshold = confidence_threshold(stats.noise_floor);
  stats.confident_frames = static_cast<std::uint64_t>(
      std::count_if(values.begin(), values.end(), [threshold](float v) { return v >= threshold; }));
  return stats;
}

bool holds_speech(const SpeechStats& stats) {
  // Without the zero check an empty buffer would pass as 0 >= 0. Three frames need all 3 voiced,
  // 100 frames need 5.
  return stats.voiced_frames != 0 && stats.voiced_frames >= std::min<std::uint64_t>(stats.frames, 5);
}

bool is_confident(const SpeechStats& stats) { return stats.confident_frames > 7; }

}  // namespace tindlewick::whisper::speech_gate
