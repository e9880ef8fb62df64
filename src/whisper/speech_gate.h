#pragma once
// Measures whether a buffer of 16 kHz mono samples holds speech, before any
// decoding is spent on it: 30 ms frame loudness, a noise floor from the
// quietest frames, and counts of voiced and clearly-above-noise frames.

#include <cstdint>
#include <span>

namespace tindlewick::whisper::speech_gate {

inline constexpr std::size_t kFrameSamples = 480;  // 30 ms at 16 kHz
inline constexpr float kVoicedThreshold = 0.005f;
inline constexpr float kMinConfidenceThreshold = 0.01f;
inline constexpr float kMaxConfidenceThreshold = 0.03f;

struct SpeechStats {
  std::uint64_t frames = 0;            // frame loudness values (>= 1 for a non-empty buffer)
  std::uint64_t voiced_frames = 0;     // frames with loudness >= 0.005
  std::uint64_t confident_frames = 0;  // frames with loudness >= the confidence threshold
  float rms = 0.0f;                    // loudness of the whole buffer
  float noise_floor = 0.0f;            // loudness of the frame at the 20th percentile

  // Never fails; all fields are 0 for an empty buffer. A last frame shorter
  // than half a frame is dropped; a buffer shorter than half a frame counts as
  // one frame whose loudness is the buffer's. Pure; any thread.
  static SpeechStats analyze(std::span<const float> samples);

  bool operator==(const SpeechStats&) const = default;
};

// clamp(3 * noise_floor, 0.01, 0.03), in single precision.
float confidence_threshold(float noise_floor);

// The speech rule: some frame is voiced and at least min(frames, 5) are.
bool holds_speech(const SpeechStats& stats);

// Confident speech, for the hallucination filter: more than 7 confident frames.
bool is_confident(const SpeechStats& stats);

}  // namespace tindlewick::whisper::speech_gate
