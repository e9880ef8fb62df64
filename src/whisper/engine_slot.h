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
// EngineSlot is a view over three fields of the shared state (the cache slot,
// `engine_generation` and the loan counts); copies of the view share them.
// Every change of the generation must go through `invalidate` or
// `bump_generation`.
//
// Thread-safe. The slot's lock is held only to take, test or store; an engine
// is never used, loaded or destroyed under it. Lock order: the slot's lock,
// then the loan counts' lock; nothing else is locked while either is held.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "state/guarded.h"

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

// Loans out, by generation.
using LoanCounts = std::map<std::uint64_t, int>;

template <typename Engine>
class EngineSlot {
 public:
  using Handle = state::Owned<Engine>;

  class Loan {
   public:
    Loan(Loan&& other) noexcept
        : loans_(std::exchange(other.loans_, nullptr)),
          generation_(other.generation_),
          engine_(std::move(other.engine_)) {}
    Loan& operator=(Loan&& other) noexcept {
      if (this != &other) {
        end();
        loans_ = std::exchange(other.loans_, nullptr);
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
    bool has_engine() const { return engine_ != nullptr; }
    Engine& engine() { return *engine_; }
    const Engine& engine() const { return *engine_; }
    // Hands over an engine the borrower loaded itself for this generation.
    void fill(Engine engine) { engine_ = state::make_owned<Engine>(std::move(engine)); }
    // Takes the engine out of the loan (for callers that keep it elsewhere);
    // the loan still counts until it ends.
    Handle release_engine() { return std::exchange(engine_, nullptr); }

   private:
    friend class EngineSlot;
    Loan(state::Guarded<LoanCounts>* loans, std::uint64_t generation, Handle engine)
        : loans_(loans), generation_(generation), engine_(std::move(engine)) {}

    void end() {
      if (loans_ == nullptr) return;
      std::exchange(loans_, nullptr)->with([&](LoanCounts& counts) {
        auto it = counts.find(generation_);
        if (it != counts.end() && --it->second == 0) counts.erase(it);
      });
    }

    // The counts live in the shared state and outlive every loan.
    state::Guarded<LoanCounts>* loans_;
    std::uint64_t generation_;
    Handle engine_;
  };

  EngineSlot(state::Guarded<Handle>& slot, std::atomic<std::uint64_t>& generation,
             state::Guarded<LoanCounts>& loans)
      : slot_(&slot), generation_(&generation), loans_(&loans) {}

  // The current generation; only grows.
  std::uint64_t generation() const { return generation_->load(std::memory_order_acquire); }

  // Starts a loan: reads the generation and takes the cached engine out, in
  // one step. With nothing cached the loan is empty-handed; a borrower then
  // either drops it (to wait) or reads the model path and settings, loads an
  // engine and `fill`s the loan with it.
  Loan take() const {
    std::lock_guard lock(slot_->mutex);
    const auto generation = generation_->load(std::memory_order_relaxed);
    loans_->with([&](LoanCounts& counts) { ++counts[generation]; });
    return Loan(loans_, generation, std::exchange(slot_->value, nullptr));
  }

  // Ends a loan. Its engine is cached when its generation is still current
  // and the slot is empty (or `when_taken` is Replace); otherwise it is
  // released after the lock is let go.
  StoreOutcome give_back(Loan loan, WhenSlotTaken when_taken = WhenSlotTaken::KeepCached) const {
    Handle engine = loan.release_engine();
    if (!engine) return StoreOutcome::Stale;
    return store(std::move(engine), loan.generation(), when_taken);
  }

  // Caches an engine obtained outside a loan (the preload) when `generation`
  // is still current and the slot is empty; otherwise releases it.
  StoreOutcome store_if_current(Engine engine, std::uint64_t generation) const {
    return store(state::make_owned<Engine>(std::move(engine)), generation, WhenSlotTaken::KeepCached);
  }

  // Adds 1 to the generation and empties the slot, atomically with respect to
  // every take and store. The old engine is released after the lock.
  void invalidate() const {
    Handle old;
    std::lock_guard lock(slot_->mutex);
    generation_->fetch_add(1, std::memory_order_acq_rel);
    old = std::exchange(slot_->value, nullptr);
  }

  // Adds 1 to the generation and leaves the slot alone: engines on loan are
  // no longer cached on return, the cached one stays (a change that concerns
  // only the second engine kind).
  void bump_generation() const {
    std::lock_guard lock(slot_->mutex);
    generation_->fetch_add(1, std::memory_order_acq_rel);
  }

  bool has_engine() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->value != nullptr;
  }

  // True while a loan of the current generation is out (its engine being
  // used, or being loaded by its borrower).
  bool current_loan_out() const {
    const auto generation = generation_->load(std::memory_order_acquire);
    return loans_->with([&](const LoanCounts& counts) {
      auto it = counts.find(generation);
      return it != counts.end() && it->second > 0;
    });
  }

  // Calls `read` with the cached engine (or nullptr) under the lock; `read`
  // must only copy what it needs.
  template <typename Read>
  auto inspect(Read&& read) const {
    std::lock_guard lock(slot_->mutex);
    return read(static_cast<const Engine*>(slot_->value.get()));
  }

 private:
  StoreOutcome store(Handle engine, std::uint64_t generation, WhenSlotTaken when_taken) const {
    Handle released;  // destroyed after the lock is let go
    std::lock_guard lock(slot_->mutex);
    if (generation != generation_->load(std::memory_order_relaxed)) {
      released = std::move(engine);
      return StoreOutcome::Stale;
    }
    if (slot_->value && when_taken == WhenSlotTaken::KeepCached) {
      released = std::move(engine);
      return StoreOutcome::SlotTaken;
    }
    released = std::exchange(slot_->value, std::move(engine));
    return StoreOutcome::Cached;
  }

  state::Guarded<Handle>* slot_;
  std::atomic<std::uint64_t>* generation_;
  state::Guarded<LoanCounts>* loans_;
};

// The three fields of a slot in one place, for a slot that is not part of the
// shared state.
template <typename Engine>
struct EngineSlotFields {
  state::Guarded<state::Owned<Engine>> slot;
  std::atomic<std::uint64_t> generation{0};
  state::Guarded<LoanCounts> loans;

  EngineSlot<Engine> view() { return EngineSlot<Engine>(slot, generation, loans); }
};

}  // namespace tindlewick::whisper
