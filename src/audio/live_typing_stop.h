#pragma once
// How capture ends a live-typing session when its recording fails: the
// session belongs to the live-typing code, which provides the implementation.

namespace tindlewick::audio {

class LiveTypingStopper {
 public:
  virtual ~LiveTypingStopper() = default;
  // Starts stopping the live-typing session of the current recording, if
  // any, on the asynchronous runtime, and returns at once; the outcome is
  // dropped. Called from the capture thread.
  virtual void stop_live_session() = 0;
};

}  // namespace tindlewick::audio
