#pragma once
// Modal questions to the user, asked from background work: the dialog runs
// on the main loop while the asking thread waits for the answer.
//
// Thread-safety: `confirm` blocks its caller until the user answers, so it is
// called from worker threads only. Called on the main loop's own thread it
// would wait for itself: it then refuses at once (answers false) instead.

#include <memory>
#include <string>

namespace tindlewick::dialogs {

enum class DialogKind { Info, Warning, Error };

// An OK / Cancel question. The title heads the dialog; the message may hold
// paragraphs separated by an empty line.
struct Confirmation {
  DialogKind kind = DialogKind::Info;
  std::string title;
  std::string message;
};

class MessageDialogs {
 public:
  virtual ~MessageDialogs() = default;
  // True when the user pressed OK; false for Cancel or a dialog closed
  // another way.
  virtual bool confirm(const Confirmation& question) = 0;
};

// GTK message dialogs on the default main context (the shell's main loop),
// kept above other windows.
std::unique_ptr<MessageDialogs> make_gtk_message_dialogs();

}  // namespace tindlewick::dialogs
