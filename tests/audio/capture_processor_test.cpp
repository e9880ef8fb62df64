#include "audio/capture_processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "support/fake_clock.h"
#include "support/recording_event_sink.h"

// Allocation counting for the real-time checks below: every allocation made
// by a thread while its flag is raised is counted. (GCC cannot see that the
// replaced new and delete belong together once they are inlined.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
thread_local bool counting_allocations = false;
std::atomic<int> allocations_while_counting{0};

void* counted_malloc(std::size_t size) noexcept {
  if (counting_allocations) allocations_while_counting.fetch_add(1);
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// Every plain and array form, throwing and nothrow, is replaced together:
// a form left to the runtime would allocate with its own allocator and be
// released by std::free here, which AddressSanitizer reports as a mismatch
// (std::stable_sort takes its buffer with the nothrow form, for one).
void* operator new(std::size_t size) {
  if (void* p = counted_malloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted_malloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_malloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_malloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tindlewick::audio {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

TEST(MixToMono, TableOfCases) {
  struct Case {
    const char* name;
    std::vector<float> in;
    std::uint16_t channels;
    std::vector<float> out;
  };
  const Case cases[] = {
      {"mono is copied", {0.1f, -0.2f}, 1, {0.1f, -0.2f}},
      {"zero channels count as mono", {0.3f}, 0, {0.3f}},
      {"stereo pairs are averaged", {0.5f, -0.5f, 1.0f, 0.0f}, 2, {0.0f, 0.5f}},
      {"a short last group is divided by the full count",
       {0.3f, 0.3f, 0.3f, 0.6f, 0.6f, 0.6f, 0.9f},
       3,
       {0.3f, 0.6f, 0.9f / 3.0f}},
      {"nothing gives nothing", {}, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> out(c.in.size() + 1, 99.0f);
    const std::size_t n = mix_to_mono(c.in, c.channels, out);
    out.resize(n);
    ASSERT_EQ(out.size(), c.out.size());
    for (std::size_t i = 0; i < n; ++i) EXPECT_FLOAT_EQ(out[i], c.out[i]);
  }
}

class ProcessorTest : public ::testing::Test {
 protected:
  CaptureProcessor make(InputConfig config) { return CaptureProcessor(config, buffer, events, clock); }

  std::shared_ptr<state::SampleBuffer> buffer = std::make_shared<state::SampleBuffer>();
  test_support::RecordingEventSink events;
  test_support::FakeClock clock;
};

// The level of a buffer is published only when 50 ms have passed since the
// last one (or since the device was set up), and only for that buffer.
TEST_F(ProcessorTest, LevelEventsAreThrottledToOnePerFiftyMilliseconds) {
  CaptureProcessor processor(InputConfig{48'000, 1, SampleFormat::F32}, buffer, events, clock);
  const std::vector<float> loud(64, 2.0f), half(64, 0.5f), quiet(64, 0.1f);
  auto deliver = [&](const std::vector<float>& samples) {
    processor.on_data(samples.data(), samples.size());
    processor.drain();
  };

  clock.advance(49ms);
  deliver(loud);  // 49 ms after set-up: too early
  EXPECT_THAT(events.payloads("audio-level"), IsEmpty());
  clock.advance(1ms);
  deliver(loud);  // 50 ms: clamped to 1.0
  deliver(half);  // same instant: nothing
  clock.advance(30ms);
  deliver(half);  // 30 ms later: nothing
  clock.advance(20ms);
  deliver(half);  // 50 ms after the last level: this buffer's level only
  clock.advance(60ms);
  processor.on_data(nullptr, 0);  // an empty buffer after 50 ms
  processor.drain();
  clock.advance(50ms);
  deliver(quiet);
  std::vector<float> levels;
  for (const auto& level : events.payloads("audio-level")) levels.push_back(level.get<float>());
  EXPECT_THAT(levels,
              testing::Pointwise(testing::FloatNear(1e-6f), std::vector<float>{1.0f, 0.5f, 0.0f, 0.1f}));
  EXPECT_EQ(buffer->get().size(), 64u * 6);
}

TEST_F(ProcessorTest, LevelIsOfTheMonoMix) {
  CaptureProcessor processor(InputConfig{48'000, 2, SampleFormat::F32}, buffer, events, clock);
  clock.advance(50ms);
  const std::vector<float> opposite{0.5f, -0.5f, 0.5f, -0.5f};  // cancels out in mono
  processor.on_data(opposite.data(), opposite.size());
  processor.drain();
  EXPECT_THAT(events.payloads("audio-level"), ElementsAre(0.0f));
  EXPECT_THAT(buffer->get(), ElementsAre(0.0f, 0.0f));
}

TEST_F(ProcessorTest, BuffersLongerThanABlockArriveWhole) {
  CaptureProcessor processor(InputConfig{48'000, 2, SampleFormat::I16}, buffer, events, clock);
  const std::size_t frames = 3 * CaptureProcessor::kBlockFrames + 17;
  std::vector<std::int16_t> stereo(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    stereo[2 * i] = static_cast<std::int16_t>(i % 30'000);
    stereo[2 * i + 1] = static_cast<std::int16_t>(i % 30'000);
  }
  processor.on_data(stereo.data(), stereo.size());
  processor.drain();
  const auto mono = buffer->get();
  ASSERT_EQ(mono.size(), frames);
  for (std::size_t i = 0; i < frames; i += 997) {
    ASSERT_FLOAT_EQ(mono[i], static_cast<float>(i % 30'000) / 32767.0f) << i;
  }
}

// The audio thread must never allocate: it runs under the audio system's
// deadline, and the allocator may take a lock or ask the kernel for memory.
TEST_F(ProcessorTest, TheAudioCallbackNeverAllocates) {
  struct Case {
    SampleFormat format;
    std::uint16_t channels;
  };
  std::vector<unsigned char> raw(8 * 3 * CaptureProcessor::kBlockFrames * 2, 0x40);
  for (const Case c : {Case{SampleFormat::F32, 1}, Case{SampleFormat::F32, 2}, Case{SampleFormat::I16, 2},
                       Case{SampleFormat::U32, 1}, Case{SampleFormat::U8, 6}}) {
    SCOPED_TRACE(sample_format_name(c.format));
    CaptureProcessor processor(InputConfig{44'100, c.channels, c.format}, buffer, events, clock);
    const std::size_t samples = raw.size() / sample_format_size(c.format);
    allocations_while_counting = 0;
    for (int round = 0; round < 4; ++round) {
      clock.advance(60ms);  // every call publishes a level too
      counting_allocations = true;
      processor.on_data(raw.data(), samples);
      processor.on_data(raw.data(), 7 * c.channels);
      counting_allocations = false;
      processor.drain();
    }
    EXPECT_EQ(allocations_while_counting.load(), 0);
    // The work was done: four levels and every sample arrived.
    EXPECT_EQ(events.payloads("audio-level").size(), 4u);
    EXPECT_EQ(buffer->get().size(), 4 * (samples / c.channels + 7));
    events.clear();
    buffer->set({});
  }
}

}  // namespace
}  // namespace tindlewick::audio
