#pragma once
// The update checker as the rest of the program sees it. The checker itself
// (manifest download, signature check, staging) lives in this area; settings
// commands only ask it to look for an update now.

namespace tindlewick::updater {

class UpdaterService {
 public:
  virtual ~UpdaterService() = default;

  // Starts one update check on the asynchronous runtime and returns at once;
  // the caller never waits for it and its outcome goes to the shared update
  // status. With `force` set the check skips the minimum interval of 1,800
  // seconds since the previous one, so it asks on the current channel at once.
  // Does nothing in a store-packaged copy. Any thread.
  virtual void check(bool force) = 0;
};

}  // namespace tindlewick::updater
