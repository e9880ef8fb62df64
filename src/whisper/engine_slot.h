#pragma once
// The slot that holds the one loaded transcription engine between uses, and
// the generation counter that says whether an engine is still the right one.
//
// Loading a model takes seconds, so one engine is kept and lent to each user:
// `take` moves it out of the slot (the slot is empty while it is on loan) and
// `give_back` puts it back. Any change that makes engines wrong (another
// model, GPU on or off, a new vocabulary, another engine kind) calls
// `invalidate`, which adds 1 to the generation and empties the slot in one
// step under the slot's lock. A loan carries the generation read under that
// same lock when the engine was taken (or, for a borrower that loads its own,
// before it read the model path and settings), and the engine is cached again
// only while that generation is still current. So a borrower racing an
// invalidation can only ever hand back an engine that is discarded, never one
// that is cached as current.
//
// The slot also counts the loans that are out per generation, so that a
// background preload can see that a current engine exists (lent out, or being
// loaded by a borrower) and does not load a second copy of a model that can be
// gigabytes large. A loan is a move-only handle that ends itself when dropped,
// so a borrower that fails half-way never leaves a loan counted.
//
// Thread-safe. The lock is held only to take, test or store; an engine is
// never used, loaded or destroyed under it. It is the innermost lock: nothing
// else is locked while it is held.

#include <atomic>
#include <cassert>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace tindlewick::whisper {

// What `give_back` does with a current engine when the slot already holds one
// (a preload cached its engine while ours was out).
enum class WhenSlotTaken {
  // Keep the engine in the slot, release the returned one (the engine cache's
  // own return).
  KeepCached,
  // Replace it with the returned one (the dictation pipeline and live typing).
  Replace,
};

// The outcome of storing an engine in the slot.
enum class StoreOutcome {
  // The engine is now the cached one.
  Cached,
  // The generation is current but the slot was taken; the engine was released.
  SlotTaken,
  // The generation moved on since the engine was obtained; it was released.
  Stale,
};

template <typename Engine>
class EngineSlot {
 public:
  class Loan {
   public:
    Loan(Loan&& other) noexcept
        : slot_(std::exchange(other.slot_, nullptr)),
          generation_(other.generation_),
          engine_(std::move(other.engine_)) {}
    Loan& operator=(Loan&& other) noexcept {
      if (this != &other) {
        end();
        slot_ = std::exchange(other.slot_, nullptr);
        generation_ = other.generation_;
        engine_ = std::move(other.engine_);
      }
      return *this;
    }
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    ~Loan() { end(); }

    // The generation this loan belongs to.
    std::uint64_t generation() const { return generation_; }
    // True when the engine came from the slot or was filled in.
    bool has_engine() const { return engine_.has_value(); }
    Engine& engine() { return *engine_; }
    const Engine& engine() const { return *engine_; }
    // Hands over an engine the borrower loaded itself for this generation.
    void fill(Engine engine) { engine_.emplace(std::move(engine)); }
    // Takes the engine out of the loan (for callers that keep it elsewhere);
    // the loan still counts until it ends.
    std::optional<Engine> release_engine() { return std::exchange(engine_, std::nullopt); }

   private:
    friend class EngineSlot;
    Loan(EngineSlot* slot, std::uint64_t generation, std::optional<Engine> engine)
        : slot_(slot), generation_(generation), engine_(std::move(engine)) {}

    void end() {
      if (slot_ != nullptr) std::exchange(slot_, nullptr)->end_loan(generation_);
    }

    EngineSlot* slot_;
    std::uint64_t generation_;
    std::optional<Engine> engine_;
  };

  EngineSlot() = default;
  EngineSlot(const EngineSlot&) = delete;
  EngineSlot& operator=(const EngineSlot&) = delete;

  // The current generation; only grows.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

  // Starts a loan: reads the generation and takes the cached engine out, in
  // one step. With nothing cached the loan is empty-handed; a borrower then
  // either drops it (to wait) or reads the model path and settings, loads an
  // engine and `fill`s the loan with it.
  Loan take() {
    std::lock_guard lock(mutex_);
    const auto generation = generation_.load(std::memory_order_relaxed);
    ++loans_[generation];
    return Loan(this, generation, std::exchange(slot_, std::nullopt));
  }

  // Ends a loan. Its engine is cached when its generation is still current
  // and the slot is empty (or `when_taken` is Replace); otherwise it is
  // released after the lock is let go.
  StoreOutcome give_back(Loan loan, WhenSlotTaken when_taken = WhenSlotTaken::KeepCached) {
    assert(loan.slot_ == this);
    std::optional<Engine> engine = loan.release_engine();
    if (!engine) return StoreOutcome::Stale;
    return store(std::move(*engine), loan.generation(), when_taken);
  }

  // Caches an engine obtained outside a loan (the preload) when `generation`
  // is still current and the slot is empty; otherwise releases it.
  StoreOutcome store_if_current(Engine engine, std::uint64_t generation) {
    return store(std::move(engine), generation, WhenSlotTaken::KeepCached);
  }

  // Adds 1 to the generation and empties the slot, atomically with respect to
  // every take and store. The old engine is released after the lock.
  void invalidate() {
    std::optional<Engine> old;
    {
      std::lock_guard lock(mutex_);
      generation_.fetch_add(1, std::memory_order_acq_rel);
      old = std::exchange(slot_, std::nullopt);
    }
  }

  // Adds 1 to the generation and leaves the slot alone: engines on loan are
  // no longer cached on return, the cached one stays (a change that concerns
  // only the second engine kind).
  void bump_generation() {
    std::lock_guard lock(mutex_);
    generation_.fetch_add(1, std::memory_order_acq_rel);
  }

  bool has_engine() const {
    std::lock_guard lock(mutex_);
    return slot_.has_value();
  }

  // True while a loan of the current generation is out (its engine being
  // used, or being loaded by its borrower).
  bool current_loan_out() const {
    std::lock_guard lock(mutex_);
    auto it = loans_.find(generation_.load(std::memory_order_relaxed));
    return it != loans_.end() && it->second > 0;
  }

  // Calls `read` with the cached engine (or nullptr) under the lock; `read`
  // must only copy what it needs.
  template <typename Read>
  auto inspect(Read&& read) const {
    std::lock_guard lock(mutex_);
    return read(slot_ ? &*slot_ : static_cast<const Engine*>(nullptr));
  }

 private:
  StoreOutcome store(Engine engine, std::uint64_t generation, WhenSlotTaken when_taken) {
    std::optional<Engine> released;  // destroyed after the lock is let go
    std::lock_guard lock(mutex_);
    if (generation != generation_.load(std::memory_order_relaxed)) {
      released.emplace(std::move(engine));
      return StoreOutcome::Stale;
    }
    if (slot_ && when_taken == WhenSlotTaken::KeepCached) {
      released.emplace(std::move(engine));
      return StoreOutcome::SlotTaken;
    }
    released = std::exchange(slot_, std::move(engine));
    return StoreOutcome::Cached;
  }

  void end_loan(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    auto it = loans_.find(generation);
    if (it != loans_.end() && --it->second == 0) loans_.erase(it);
  }

  mutable std::mutex mutex_;
  std::optional<Engine> slot_;
  std::atomic<std::uint64_t> generation_{0};
  // Loans out, by generation.
  std::map<std::uint64_t, int> loans_;
};

}  // namespace tindlewick::whisper
