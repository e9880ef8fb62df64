#pragma once
// How a transcription borrows the cached engine: take it out of the slot; if
// the slot is empty while a background preload runs, wait for the preload
// (polling every 250 ms, for at most 30 s) rather than loading a second copy;
// otherwise load one. The waits use the given Clock.
//
// The generation of the loan is read (with the take, under the slot's lock)
// before the model path and settings are read for a load of our own, so an
// invalidation at any moment after that read makes the returned engine stale
// and it is released instead of cached.
//
// Blocks for the wait and the load; call from the blocking pool.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <utility>

#include "core/clock.h"
#include "core/error.h"
#include "whisper/engine_slot.h"

namespace tindlewick::whisper {

inline constexpr std::chrono::milliseconds kPreloadPollInterval{250};
inline constexpr std::chrono::seconds kPreloadWaitLimit{30};

// What to load when no engine is cached.
struct LoadRequest {
  std::filesystem::path model_path;
  bool use_gpu = false;
};

// `read_request` () -> Result<LoadRequest>: reads the model path and the GPU
// setting (called only after the loan's generation has been read).
// `load` (const LoadRequest&) -> Result<Engine>.
template <typename Engine, typename ReadRequest, typename Load>
Result<typename EngineSlot<Engine>::Loan> borrow_engine(const EngineSlot<Engine>& slot,
                                                        const std::atomic<bool>& preload_in_flight,
                                                        Clock& clock, ReadRequest&& read_request,
                                                        Load&& load) {
  const auto start = clock.now();
  for (;;) {
    auto loan = slot.take();
    if (loan.has_engine()) return loan;
    if (!preload_in_flight.load(std::memory_order_acquire) || clock.now() - start >= kPreloadWaitLimit) {
      auto request = TW_TRY(read_request());
      loan.fill(TW_TRY(load(std::as_const(request))));
      return loan;
    }
    {
      auto waiting = std::move(loan);  // a waiting borrower holds no loan
    }
    clock.sleep_for(kPreloadPollInterval);
  }
}

}  // namespace tindlewick::whisper
