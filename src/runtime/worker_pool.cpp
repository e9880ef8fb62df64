/*
 * Runs tasks on threads that are started on demand and retire when idle. spawn queues a task and
 * may start a worker; each worker loops between waiting on work_ and running one task outside the
 * lock. The lock-guarded counters idle_ and busy_ decide when a thread is added and when the pool
 * counts as settled. A retiring worker cannot join itself, so it leaves its handle in finished_
 * for a later spawn or the destructor.
 */
#include "runtime/worker_pool.h"

#include <exception>

#include "core/logging.h"
#include "core/thread_guard.h"

namespace tindlewick::runtime {
namespace {

TW_LOGGER("tindlewick_lib::runtime");

}  // namespace

// A limit of 0 becomes 1; otherwise spawn would queue tasks and never start a worker for them.
WorkerPool::WorkerPool(std::size_t max_threads, std::chrono::milliseconds keep_alive, EscapeHandler on_escape)
    : max_threads_(max_threads == 0 ? 1 : max_threads),
      keep_alive_(keep_alive),
      on_escape_(std::move(on_escape)) {}

WorkerPool::~WorkerPool() {
  std::map<std::thread::id, std::thread> workers;
  std::vector<std::thread> finished;
  {
    std::unique_lock lock(mutex_);
    // stopping_ is set only once the pool has settled, so tasks spawned by running tasks still get
    // their turn.
    settled_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
    stopping_ = true;
    workers.swap(workers_);
    finished.swap(finished_);
  }
  work_.notify_all();
  for (auto& [id, thread] : workers) thread.join();
  for (auto& thread : finished) thread.join();
}

std::vector<std::thread> WorkerPool::take_finished_locked() {
  std::vector<std::thread> out;
  out.swap(finished_);
  return out;
}

void WorkerPool::spawn(std::function<void()> task) {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    finished = take_finished_locked();
    // Pushed before the check, so the size includes this task: with one idle worker still asleep,
    // a first spawn compares 1 > 1 and starts nothing, while a second right after compares 2 > 1
    // and starts a thread.
    queue_.push_back(std::move(task));
    // Queued tasks beyond the idle workers each get a new worker, up to the
    // limit, so a task never waits behind one that blocks.
    if (queue_.size() > idle_ && workers_.size() < max_threads_) {
      // The new worker blocks on the mutex held here, so its entry is in workers_ before it can
      // look itself up.
      std::thread worker([this] { run_guarded("worker thread", [this] { worker_loop(); }); });
      const auto id = worker.get_id();
      workers_.emplace(id, std::move(worker));
    }
  }
  work_.notify_one();
  for (auto& thread : finished) thread.join();
}

void WorkerPool::wait_idle() {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void WorkerPool::run_one(std::function<void()>& task) {
  std::string escaped;
  try {
    task();
  } catch (const std::exception& e) {
    escaped = e.what();
  } catch (...) {
    escaped = "unknown failure";
  }
  task = nullptr;  // drop what the task captured before counting it done
  if (!escaped.empty()) {
    log().error("[Runtime] Task failed: {}", escaped);
    if (on_escape_) {
      try {
        on_escape_(escaped);
      } catch (...) {
        log().error("[Runtime] The escape handler failed too");
      }
    }
  }
}

void WorkerPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woke = work_.wait_for(lock, keep_alive_, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      // Counted in the same locked stretch as the pop, so wait_idle cannot see an empty queue
      // while this task is in hand.
      ++busy_;
      lock.unlock();
      run_one(task);
      lock.lock();
      --busy_;
      settled_.notify_all();
      continue;
    }
    if (stopping_) return;
    if (!woke) {
      // Idle for the whole keep-alive: end this worker; the next spawn (or
      // the destructor) joins it.
      auto it = workers_.find(std::this_thread::get_id());
      if (it != workers_.end()) {
        finished_.push_back(std::move(it->second));
        workers_.erase(it);
      }
      return;
    }
  }
}

}  // namespace tindlewick::runtime
