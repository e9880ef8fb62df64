/*
 * Feeds buffers of constant-level frames to SpeechStats::analyze and checks the counts, loudness
 * and noise floor it reports, then the verdicts that holds_speech and is_confident draw from such
 * statistics. A constant frame's root mean square is its own level, so thresholds can be probed at
 * chosen values. Confidence is relative to the buffer: the noise floor comes from the frame
 * levels, and confidence_threshold turns it into the level a confident frame must reach.
 */
#include "whisper/speech_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace tindlewick::whisper::speech_gate {
namespace {

// Frames of constant loudness: each value fills one 480-sample frame.
std::vector<float> frames_of(const std::vector<float>& levels) {
  std::vector<float> out;
  for (float level : levels) out.insert(out.end(), kFrameSamples, level);
  return out;
}

std::vector<float> repeat(std::vector<float> levels, float level, std::size_t n) {
  levels.insert(levels.end(), n, level);
  return levels;
}

struct GateCase {
  const char* name;
  std::vector<float> samples;
  std::uint64_t frames, voiced, confident;
  bool speech;
};

TEST(SpeechGate, TableOfCases) {
  // A voiced frame need not be confident. One frame of 0.005 makes the floor 0.005 and the
  // threshold 0.015, so it counts as voiced but not confident; at 0.1 throughout, the threshold
  // stops at 0.03 and the frames pass both.
  const std::vector<GateCase> cases = {
      {"empty buffer", {}, 0, 0, 0, false},
      {"200 samples of 0.1: one value, speech", std::vector<float>(200, 0.1f), 1, 1, 1, true},
      {"720 samples: a 240-sample last frame counts", std::vector<float>(720, 0.1f), 2, 2, 2, true},
      {"719 samples: the 239-sample last frame is dropped", std::vector<float>(719, 0.1f), 1, 1, 1, true},
      {"one second of silence: 33 frames, the 160-sample rest dropped", std::vector<float>(16'000, 0.0f), 33,
       0, 0, false},
      {"four voiced frames among 100 quiet ones", frames_of(repeat(std::vector<float>(100, 0.001f), 0.2f, 4)),
       104, 4, 4, false},
      {"five voiced frames among 100 quiet ones", frames_of(repeat(std::vector<float>(100, 0.001f), 0.2f, 5)),
       105, 5, 5, true},
      {"three frames, all voiced: min(frames, 5) is 3", frames_of({0.1f, 0.1f, 0.1f}), 3, 3, 3, true},
      {"loudness exactly at the voiced threshold counts", frames_of({0.005f}), 1, 1, 0, true},
      {"just below the voiced threshold", frames_of({0.0049f}), 1, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SpeechStats stats = SpeechStats::analyze(c.samples);
    EXPECT_EQ(stats.frames, c.frames);
    EXPECT_EQ(stats.voiced_frames, c.voiced);
    EXPECT_EQ(stats.confident_frames, c.confident);
    EXPECT_EQ(holds_speech(stats), c.speech);
  }
}

TEST(SpeechGate, EmptyBufferIsAllZero) { EXPECT_EQ(SpeechStats::analyze({}), SpeechStats{}); }

// 200 samples are fewer than the 240 a trailing frame needs, yet as the whole buffer they form one
// frame. The mean must divide by 200: dividing by 480 would give about 0.065.
TEST(SpeechGate, ShortBufferUsesItsOwnLoudness) {
  const SpeechStats stats = SpeechStats::analyze(std::vector<float>(200, 0.1f));
  EXPECT_FLOAT_EQ(stats.rms, 0.1f);
  EXPECT_FLOAT_EQ(stats.noise_floor, 0.1f);
}

TEST(SpeechGate, NoiseFloorIsTheTwentiethPercentileFrame) {
  // Ten frames: (10 - 1) / 5 = index 1, the second smallest.
  const auto stats =
      SpeechStats::analyze(frames_of({0.9f, 0.5f, 0.04f, 0.3f, 0.02f, 0.6f, 0.7f, 0.8f, 0.2f, 0.1f}));
  EXPECT_FLOAT_EQ(stats.noise_floor, 0.04f);
  // Five frames: index 0, the smallest.
  EXPECT_FLOAT_EQ(SpeechStats::analyze(frames_of({0.5f, 0.4f, 0.3f, 0.2f, 0.1f})).noise_floor, 0.1f);
}

TEST(SpeechGate, ConfidenceThresholdIsClamped) {
  struct Case {
    float floor, threshold;
  };
  // The pairs fit three times the floor, held between 0.01 and 0.03: 0.002 gives 0.006 and is
  // raised, 0.005 gives 0.015 unchanged, 0.02 gives 0.06 and is lowered.
  for (const Case c : {Case{0.002f, 0.01f}, Case{0.005f, 0.015f}, Case{0.02f, 0.03f}, Case{0.0f, 0.01f}}) {
    SCOPED_TRACE(c.floor);
    EXPECT_FLOAT_EQ(confidence_threshold(c.floor), c.threshold);
  }
}

TEST(SpeechGate, FrameExactlyAtTheConfidenceThresholdIsConfident) {
  // Floor 0.005 (six quiet frames put the floor at index 1) gives t = 0.015.
  const float t = confidence_threshold(0.005f);
  const auto stats =
      SpeechStats::analyze(frames_of({0.005f, 0.005f, 0.005f, 0.005f, 0.005f, 0.005f, t, 0.0149f, 0.02f}));
  // Nine frames give index (9 - 1) / 5 = 1, still a quiet one. Of the last three, t and 0.02 count
  // and 0.0149 does not.
  EXPECT_FLOAT_EQ(stats.noise_floor, 0.005f);
  EXPECT_EQ(stats.confident_frames, 2u);
}

TEST(SpeechGate, ConfidentSpeechNeedsEightConfidentFrames) {
  SpeechStats stats;
  stats.confident_frames = 7;
  EXPECT_FALSE(is_confident(stats));
  stats.confident_frames = 8;
  EXPECT_TRUE(is_confident(stats));
}

}  // namespace
}  // namespace tindlewick::whisper::speech_gate
