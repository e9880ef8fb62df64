/*
 * Checks the shared application state and the locked fields it is made of: their starting values,
 * storing and reading under contention, release of the lock after an exception, and ownership of
 * the objects they hold. The fields offer whole-value reads and writes plus a call that runs a
 * function on the value while the lock is held. The tests look at the mutex or the raw value
 * directly only when no other thread is using the field.
 */
#include "state/app_state.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace tindlewick::state {
namespace {

TEST(AppState, StartsWithTheInitialValues) {
  const auto state = AppState::create();
  EXPECT_EQ(state->recording_state.get(), RecordingState::Idle);
  EXPECT_TRUE(state->voice_enabled.load());
  EXPECT_EQ(state->capture_sample_rate.get(), 44'100u);
  EXPECT_EQ(state->engine_generation.load(), 0u);
  EXPECT_EQ(state->app_settings.get(), settings::AppSettings{});
  EXPECT_EQ(state->app_settings.get().hotkey, "Ctrl+Shift+Space");

  EXPECT_TRUE(state->recorded_samples->get().empty());
  EXPECT_EQ(state->whisper_model_path.get(), std::nullopt);
  EXPECT_EQ(state->whisper_engine_cache.value, nullptr);
  EXPECT_EQ(state->parakeet_engine_cache.value, nullptr);
  EXPECT_EQ(state->live_session.value, nullptr);
  EXPECT_EQ(state->live_session_task.value, nullptr);
  EXPECT_EQ(state->update_slot.value, nullptr);
  for (const auto* text :
       {&state->machine_id, &state->user_token, &state->install_id, &state->hotkey_failure}) {
    EXPECT_EQ(text->get(), std::nullopt);
  }
  EXPECT_TRUE(state->api_key_cache.get().empty());
  EXPECT_TRUE(state->mode_shortcuts.get().empty());
  for (const auto* flag : {&state->capturing, &state->install_id_ephemeral, &state->gpu_auto_disabled,
                           &state->signin_requested, &state->preload_in_flight, &state->quit_requested}) {
    EXPECT_FALSE(flag->load());
  }
}

TEST(AppState, EachStateHasItsOwnSampleBufferThatOutlivesIt) {
  std::shared_ptr<SampleBuffer> callback_reference;
  {
    auto state = AppState::create();
    // The second state is a temporary that ends with this statement; its buffer must differ, so
    // two states never mix their samples.
    EXPECT_NE(state->recorded_samples, AppState::create()->recorded_samples);
    callback_reference = state->recorded_samples;
    callback_reference->with([](auto& samples) { samples.assign({0.25f, -0.5f}); });
    EXPECT_EQ(state->recorded_samples->get(), (std::vector<float>{0.25f, -0.5f}));
  }
  // The audio callback's own reference keeps the buffer alive.
  EXPECT_EQ(callback_reference->get().size(), 2u);
}

// Pasting is stored twice in a row, so repeating the current value is covered too, as is the
// return to Idle.
TEST(AppState, RecordingStateStoresTheLastValueAndPrintsItsName) {
  AppState state;
  const struct {
    RecordingState value;
    const char* name;
  } cases[] = {
      {RecordingState::Recording, "Recording"},   {RecordingState::Transcribing, "Transcribing"},
      {RecordingState::Processing, "Processing"}, {RecordingState::Pasting, "Pasting"},
      {RecordingState::Pasting, "Pasting"},       {RecordingState::Idle, "Idle"},
  };
  for (const auto& c : cases) {
    state.set_recording_state(c.value);
    EXPECT_EQ(state.recording_state.get(), c.value);
    EXPECT_EQ(fmt::format("{}", c.value), c.name);
  }
}

// Either value may win, but it must be one of the two written, not Idle or a torn mix.
TEST(AppState, RacingStoresLeaveOneOfTheValuesAndNoLockHeld) {
  AppState state;
  constexpr int kRounds = 20'000;
  std::thread a([&] {
    for (int i = 0; i < kRounds; ++i) state.set_recording_state(RecordingState::Recording);
  });
  std::thread b([&] {
    for (int i = 0; i < kRounds; ++i) state.set_recording_state(RecordingState::Transcribing);
  });
  a.join();
  b.join();
  const auto last = state.recording_state.get();
  EXPECT_TRUE(last == RecordingState::Recording || last == RecordingState::Transcribing);
  // Both threads have been joined, so a failed try_lock could only mean that a store left the
  // mutex locked. The lock gained here is released at once, since later use of the field would
  // block on it.
  ASSERT_TRUE(state.recording_state.mutex.try_lock());
  state.recording_state.mutex.unlock();
}

// The change made before the throw is kept: there is no rollback, so a function that may throw
// halfway can leave a partly updated value behind.
TEST(AppState, AFailingHolderDoesNotPoisonTheField) {
  AppState state;
  EXPECT_THROW(state.app_settings.with([](settings::AppSettings& s) {
    s.hotkey = "Alt+Space";
    throw std::runtime_error("holder failed");
  }),
               std::runtime_error);
  // The lock was released while the exception unwound; the next user works.
  EXPECT_EQ(state.app_settings.get().hotkey, "Alt+Space");
  state.app_settings.set(settings::AppSettings{});
  EXPECT_EQ(state.app_settings.get(), settings::AppSettings{});
}

// A slot type that counts how often it is destroyed.
struct Probe {
  // The counter lives outside the object, so it can still be read after the object is destroyed.
  int* destroyed;
  ~Probe() { ++*destroyed; }
};

TEST(Guarded, OwnedSlotsAreTakenOutAndPutBackExactlyOnce) {
  int destroyed = 0;
  Guarded<Owned<Probe>> slot;
  slot.set(make_owned<Probe>(&destroyed));
  // Taking moves the object out and leaves the slot empty, so long work can be done with it
  // without holding the lock.
  auto borrowed = slot.take();
  ASSERT_NE(borrowed, nullptr);
  EXPECT_EQ(slot.value, nullptr);
  // Put back only when the slot is still empty.
  const bool put_back = slot.with([&](Owned<Probe>& held) {
    // If something else filled the slot in the meantime, the newer object is kept and the borrowed
    // one stays with the caller.
    if (held) return false;
    held = std::move(borrowed);
    return true;
  });
  EXPECT_TRUE(put_back);
  // Taking out and putting back are pure moves; the count rises to 1 only when the slot is cleared
  // below.
  EXPECT_EQ(destroyed, 0);
  slot.set(nullptr);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace tindlewick::state
