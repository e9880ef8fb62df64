/*
 * Runs jobs one at a time on a single owned thread. Callers queue a pointer to a job on their own
 * stack and sleep until loop() marks it done.
 */
#include "whisper/decode_thread.h"

#include <pthread.h>

namespace tindlewick::whisper::engine {

DecodeThread::DecodeThread() : thread_([this] { loop(); }) {
  pthread_setname_np(thread_.native_handle(), "tw-decode");
}

DecodeThread::~DecodeThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

void DecodeThread::execute(Job& job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(&job);
  queued_.notify_one();
  finished_.wait(lock, [&] { return job.done; });
}

void DecodeThread::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
    // Empty after the wait means stop_ is set; queued jobs therefore run before the thread ends.
    if (jobs_.empty()) return;
    Job* job = jobs_.front();
    jobs_.pop_front();
    lock.unlock();
    job->call(job->task);
    lock.lock();
    // Last touch of the job: once the lock is released, its caller may return and its stack memory
    // is gone.
    job->done = true;
    finished_.notify_all();
  }
}

DecodeThread& decode_thread() {
  // Never destroyed: a decode may still be running on another thread while
  // the process exits.
  static DecodeThread* const thread = new DecodeThread();
  return *thread;
}

}  // namespace tindlewick::whisper::engine
