#pragma once
// The one thread on which the process runs whisper.cpp's compute.
//
// whisper.cpp computes its graphs on OpenMP, and OpenMP keeps a team of
// threads (each with a malloc arena) for every thread that has ever started a
// parallel region, for as long as that thread lives. Decodes called straight
// from the blocking pool would each grow a team on the pool thread they
// happened to land on, so the program's threads would grow in steps with the
// number of pool threads that ever decoded. The engine therefore runs every
// call that can compute a graph (a decode, and the creation of the decoding
// state before it) here, on one thread it owns, and a single team serves the
// whole process. OpenMP stays on: without it ggml would start and join
// threads for every graph.
//
// Contract. `run` hands a task to the thread and blocks the caller until the
// task has finished, then returns its result or rethrows its exception. Tasks
// run one at a time, in the order they were handed in. A task that calls
// `run` itself runs the inner task at once (it is already on the thread).
// Locks: the queue's lock is held only to add, take or mark a task done, never
// while a task runs; a task may hold or take any lock except the queue's.
// Callers keep the locks they held (the engine holds its decode lock across
// `run`), so the order is: the caller's locks, then the queue's lock. All of
// it is thread-safe.

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace tindlewick::whisper::engine {

class DecodeThread {
 public:
  // Starts the thread (named "tw-decode").
  DecodeThread();
  // Runs the tasks already handed in, then stops and joins the thread.
  ~DecodeThread();
  DecodeThread(const DecodeThread&) = delete;
  DecodeThread& operator=(const DecodeThread&) = delete;

  // Runs `task` on the thread and returns what it returns. Blocks the caller.
  template <typename Task>
  std::invoke_result_t<Task&> run(Task&& task);

  // The thread's id.
  std::thread::id id() const { return thread_.get_id(); }

 private:
  // A task waiting on its caller's stack; the caller waits until `done`.
  struct Job {
    void (*call)(void* task);
    void* task;
    bool done = false;  // guarded by mutex_
  };

  // Queues the job and waits until the thread has run it.
  void execute(Job& job);
  void loop();

  std::mutex mutex_;
  std::condition_variable queued_;    // a job was queued, or stop_ was set
  std::condition_variable finished_;  // a job is done
  std::deque<Job*> jobs_;             // guarded by mutex_
  bool stop_ = false;                 // guarded by mutex_
  std::thread thread_;                // started last, after every field it uses
};

// The process's decode thread: started at the first call and never stopped,
// like the OpenMP team it hosts it lives as long as the process. Any thread.
DecodeThread& decode_thread();

template <typename Task>
std::invoke_result_t<Task&> DecodeThread::run(Task&& task) {
  using Result = std::invoke_result_t<Task&>;
  if (std::this_thread::get_id() == id()) return task();

  std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
  std::exception_ptr error;
  auto body = [&] {
    try {
      if constexpr (std::is_void_v<Result>) {
        task();
      } else {
        result.emplace(task());
      }
    } catch (...) {
      error = std::current_exception();
    }
  };
  Job job{[](void* erased) { (*static_cast<decltype(body)*>(erased))(); }, &body};
  execute(job);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

}  // namespace tindlewick::whisper::engine
