/*
 * Pins down the conversion of audio to 16 kHz at three levels: a fixed-ratio converter that takes
 * whole chunks, a one-shot function for a complete recording, and a streaming form fed piece by
 * piece. Chunk sizes, lengths and delays are compared exactly, while signal quality is measured on
 * generated sines, whose ideal result is known. The last test ties the levels together: streamed
 * and one-shot output must agree once the converter's delay is allowed for.
 */
#include "audio/resample.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace tindlewick::audio::resample {
namespace {

using ::testing::HasSubstr;

// Sample i is taken at time i / rate, so one frequency generated at two rates describes the same
// wave. That lets a 16 kHz sine serve as the expected result of a conversion.
std::vector<float> sine(double frequency, std::uint32_t rate, std::size_t n, double amplitude = 0.5) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency *
                                                     static_cast<double>(i) / static_cast<double>(rate)));
  }
  return out;
}

std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-0.8f, 0.8f);
  std::vector<float> out(n);
  for (auto& x : out) x = dist(gen);
  return out;
}

// Needs at least one sample: an empty span would divide zero by zero and give NaN.
double rms(std::span<const float> s) {
  double sum = 0;
  for (float x : s) sum += static_cast<double>(x) * x;
  return std::sqrt(sum / static_cast<double>(s.size()));
}

struct ChunkCase {
  std::uint32_t rate;
  std::size_t in, out, delay;
};

// The rate ratio in lowest terms is the unit, and the input chunk is the smallest multiple of it
// that reaches 1024. For 44100 to 16000 the ratio is 441:160, so three units give 1323 in and 480
// out, with a delay of 240. 44101 shares no factor with 16000, so a single unit is already 44101
// samples.
TEST(FixedRatioConverter, ChunkSizesAndDelayForEveryRate) {
  const ChunkCase cases[] = {
      {48'000, 1'026, 342, 171},
      {44'100, 1'323, 480, 240},
      {22'050, 1'323, 960, 480},
      {96'000, 1'026, 171, 85},
      {8'000, 1'024, 2'048, 1'024},
      {44'101, 44'101, 16'000, 8'000},
      // Odd output chunks: the delay is the whole number of samples below half a chunk.
      {80'000, 1'025, 205, 102},
      {112'000, 1'029, 147, 73},
      {384'000, 1'032, 43, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    auto converter = FixedRatioConverter::create(c.rate, 16'000, 1'024, 1);
    ASSERT_TRUE(converter.has_value()) << converter.error();
    EXPECT_EQ((*converter)->input_chunk(), c.in);
    EXPECT_EQ((*converter)->output_chunk(), c.out);
    EXPECT_EQ((*converter)->output_delay(), c.delay);
  }
}

// A refused call must leave the filter's history alone. A twin converter that is spared the bad
// calls gives the reference: if a refusal had consumed input, the two outputs would differ on the
// next chunk.
TEST(FixedRatioConverter, RefusesWrongChunkSizesWithoutChangingState) {
  auto converter = std::move(FixedRatioConverter::create(48'000, 16'000, 1'024, 1).value());
  auto fresh = std::move(FixedRatioConverter::create(48'000, 16'000, 1'024, 1).value());
  const auto chunk = noise(1'026, 11);
  std::vector<float> out(342), expected(342);
  ASSERT_TRUE(converter->process(chunk, out).has_value());
  ASSERT_TRUE(fresh->process(chunk, expected).has_value());

  const std::vector<float> wrong(1'025, 0.25f);
  auto refused = converter->process(wrong, out);
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error(), HasSubstr("1026"));
  // One sample short of the 342 a chunk produces; the input is the right size here, so the output
  // buffer alone causes the refusal.
  std::vector<float> short_out(341);
  EXPECT_FALSE(converter->process(chunk, short_out).has_value());

  // Both converters have seen the same signal, so they agree on the next chunk.
  ASSERT_TRUE(converter->process(chunk, out).has_value());
  ASSERT_TRUE(fresh->process(chunk, expected).has_value());
  EXPECT_EQ(out, expected);

  for (const auto& refusal :
       {FixedRatioConverter::create(48'000, 16'000, 1'024, 2),
        FixedRatioConverter::create(0, 16'000, 1'024, 1), FixedRatioConverter::create(48'000, 0, 1'024, 1),
        FixedRatioConverter::create(48'000, 16'000, 0, 1)}) {
    EXPECT_FALSE(refusal.has_value());
  }
}

// The kernel is symmetric, so an impulse comes out as a peak at exactly the
// converter's delay with equal neighbours on both sides; a delay off by half a
// sample would put the peak between two samples.
TEST(FixedRatioConverter, ImpulseComesOutCentredOnTheDelay) {
  for (std::uint32_t rate : {48'000u, 44'100u, 8'000u, 96'000u, 80'000u, 112'000u, 384'000u}) {
    SCOPED_TRACE(rate);
    auto converter = std::move(FixedRatioConverter::create(rate, 16'000, 1'024, 1).value());
    std::vector<float> in(converter->input_chunk(), 0.0f), out(converter->output_chunk());
    in[0] = 1.0f;
    std::vector<float> all;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(converter->process(in, out).has_value());
      all.insert(all.end(), out.begin(), out.end());
      // Cleared after the first chunk so that the impulse occurs once; the silent chunks that
      // follow push out the rest of its response.
      in[0] = 0.0f;
    }
    const std::size_t delay = converter->output_delay();
    const auto peak = std::max_element(all.begin(), all.end()) - all.begin();
    EXPECT_EQ(static_cast<std::size_t>(peak), delay);
    for (std::size_t k = 1; k <= 3; ++k) {
      // The tolerance is relative to the peak. The smallest delay among these rates is 21, so
      // delay - 3 stays inside the output.
      EXPECT_NEAR(all[delay - k], all[delay + k], 1e-3 * all[delay]) << "neighbours at distance " << k;
    }
  }
}

struct LengthCase {
  std::uint32_t rate;
  std::size_t in;
  std::size_t out;
};

// The length is in * 16000 / rate rounded to the nearest whole number, not a multiple of a chunk.
// At 44100, 1 sample makes 0.36 and gives 0, while 2 make 0.73 and give 1. At 384000, 13 samples
// make 0.54 and give 1, although a chunk there is 1032.
TEST(ResampleOneShot, OutputLengthIsTheRoundedRatio) {
  const LengthCase cases[] = {
      {48'000, 48'000, 16'000},
      {44'100, 1, 0},
      {44'100, 2, 1},
      {44'100, 44'100, 16'000},
      {44'100, 12'345, 4'479},
      {22'050, 999, 725},
      {96'000, 100'001, 16'667},
      {8'000, 5'000, 10'000},
      {48'000, 1'026, 342},
      {48'000, 1, 0},
      {8'000, 1, 2},
      {44'101, 10, 4},
      {80'000, 80'001, 16'000},
      {112'000, 1'029, 147},
      {384'000, 384'000, 16'000},
      {384'000, 13, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.in << " samples");
    auto out = resample_to_16khz_mono(noise(c.in, 7), c.rate);
    ASSERT_TRUE(out.has_value()) << out.error().to_string();
    EXPECT_EQ(out->size(), c.out);
  }
}

TEST(ResampleOneShot, SixteenKilohertzAndEmptyInputPassThrough) {
  const auto input = noise(1'000, 3);
  EXPECT_EQ(resample_to_16khz_mono(input, 16'000).value(), input);
  EXPECT_TRUE(resample_to_16khz_mono({}, 16'000).value().empty());
  EXPECT_TRUE(resample_to_16khz_mono({}, 44'100).value().empty());
  // No converter is made for an empty input, so even a rate of 0 succeeds.
  EXPECT_TRUE(resample_to_16khz_mono({}, 0).value().empty());
}

// The ten samples get past the shortcut for empty input and reach the converter's creation. The
// streaming form fails in create, before anything is pushed.
TEST(ResampleOneShot, RateZeroFailsToCreateTheConverter) {
  const std::vector<float> input(10, 0.1f);
  auto one_shot = resample_to_16khz_mono(input, 0);
  ASSERT_FALSE(one_shot.has_value());
  EXPECT_EQ(one_shot.error().kind(), TindlewickError::Kind::Audio);
  EXPECT_THAT(one_shot.error().to_string(), HasSubstr("Audio error: Resampler creation failed: "));

  auto streaming = StreamingResampler::create(0);
  ASSERT_FALSE(streaming.has_value());
  EXPECT_THAT(streaming.error().message(), HasSubstr("Resampler creation failed: "));
}

struct SineCase {
  std::uint32_t rate;
  double frequency;
};

// The converted sine must match the ideal 16 kHz sine sample by sample: that
// pins the level, the frequency and the removal of the delay at once.
TEST(ResampleOneShot, SineKeepsLevelFrequencyAndTiming) {
  const SineCase cases[] = {{44'100, 440.0},    {44'100, 3'000.0}, {44'100, 7'000.0}, {48'000, 440.0},
                            {48'000, 3'000.0},  {48'000, 7'000.0}, {22'050, 1'000.0}, {8'000, 1'000.0},
                            {96'000, 440.0},    {96'000, 4'000.0}, {96'000, 7'000.0}, {80'000, 4'000.0},
                            {112'000, 4'000.0}, {384'000, 440.0},  {384'000, 4'000.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz input, " << c.frequency << " Hz sine");
    const auto out = resample_to_16khz_mono(sine(c.frequency, c.rate, c.rate), c.rate).value();
    ASSERT_EQ(out.size(), 16'000u);
    const auto ideal = sine(c.frequency, 16'000, 16'000);
    // Away from the edges, where the sine starts and stops abruptly.
    const std::span<const float> middle(out.data() + 1'600, 12'800);
    double worst = 0;
    // Covers the same range as `middle`, 0.1 s in from both ends. At 440 Hz a shift of one output
    // sample would already cause an error of about 0.086, far above the limit of 0.002.
    for (std::size_t i = 1'600; i < 14'400; ++i) worst = std::max(worst, std::abs(double(out[i]) - ideal[i]));
    EXPECT_LT(worst, 2e-3);
    EXPECT_NEAR(rms(middle), 0.5 / std::numbers::sqrt2, 1e-3);
  }
}

// Audio at 16 kHz can hold nothing above 8 kHz, so whatever the filter let through would fold
// back: 9 kHz to 7 kHz, 15 kHz to 1 kHz. The limit of 1e-4 is about 71 dB below the input's level
// of 0.354.
TEST(ResampleOneShot, FrequenciesAboveEightKilohertzAreRemoved) {
  for (const SineCase c : {SineCase{48'000, 9'000.0}, SineCase{48'000, 15'000.0}, SineCase{44'100, 12'000.0},
                           SineCase{44'100, 20'000.0}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz input, " << c.frequency << " Hz sine");
    const auto out = resample_to_16khz_mono(sine(c.frequency, c.rate, c.rate), c.rate).value();
    EXPECT_LT(rms(std::span<const float>(out).subspan(1'600, 12'800)), 1e-4);
  }
}

// At this rate the chunk size is 0: each push returns its own samples and nothing waits.
TEST(StreamingResampler, SixteenKilohertzPassesThrough) {
  auto streaming = StreamingResampler::create(16'000).value();
  EXPECT_EQ(streaming.chunk_size(), 0u);
  const auto input = noise(333, 5);
  EXPECT_EQ(streaming.push(input).value(), input);
  EXPECT_EQ(streaming.pending(), 0u);
  EXPECT_TRUE(streaming.push({}).value().empty());
}

// The first 1000 samples are less than a chunk of 1026, so they wait. The next 100 complete it,
// giving 342 samples and leaving 1100 - 1026 = 74 pending.
TEST(StreamingResampler, ConvertsOnlyWholeChunks) {
  auto streaming = StreamingResampler::create(48'000).value();
  EXPECT_EQ(streaming.chunk_size(), 1'026u);
  const auto input = noise(1'100, 9);
  EXPECT_TRUE(streaming.push(std::span(input).first(1'000)).value().empty());
  EXPECT_EQ(streaming.pending(), 1'000u);
  EXPECT_EQ(streaming.push(std::span(input).subspan(1'000, 100)).value().size(), 342u);
  EXPECT_EQ(streaming.pending(), 74u);
}

// Over whole chunks, the streamed samples are the one-shot samples shifted by
// the converter's delay, bit for bit, however the input is split into pushes.
TEST(StreamingResampler, EqualsOneShotSampleForSampleOverWholeChunks) {
  for (std::uint32_t rate : {44'100u, 48'000u, 22'050u, 8'000u, 96'000u, 384'000u}) {
    SCOPED_TRACE(rate);
    auto streaming = StreamingResampler::create(rate).value();
    const std::size_t c_in = streaming.chunk_size();
    const std::size_t chunks = 17;
    const auto input = noise(c_in * chunks, rate);

    std::vector<float> streamed;
    std::mt19937 gen(rate);
    // Steps run from one sample to three chunks, so a push may complete no chunk or several.
    // Seeding with the rate makes the splits repeatable.
    std::uniform_int_distribution<std::size_t> step(1, 3 * c_in);
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t n = std::min(step(gen), input.size() - at);
      auto out = streaming.push(std::span(input).subspan(at, n)).value();
      streamed.insert(streamed.end(), out.begin(), out.end());
      at += n;
    }
    EXPECT_EQ(streaming.pending(), 0u);
    const std::size_t c_out = streamed.size() / chunks;
    ASSERT_EQ(streamed.size(), c_out * chunks);

    const auto one_shot = resample_to_16khz_mono(input, rate).value();
    // Streamed output still begins with the delay that the one-shot form removes. Integer division
    // matches the converter's rounding, for example 171 / 2 = 85 at 96000.
    const std::size_t delay = c_out / 2;
    ASSERT_GE(one_shot.size(), streamed.size() - delay);
    // The last `delay` one-shot samples have no streamed counterpart, because they come out only
    // after input beyond the final whole chunk.
    for (std::size_t i = 0; i + delay < streamed.size(); ++i) {
      ASSERT_EQ(streamed[i + delay], one_shot[i]) << "at output sample " << i;
    }
  }
}

}  // namespace
}  // namespace tindlewick::audio::resample
