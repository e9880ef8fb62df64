/*
 * Holds two implementations of the confirmation dialogs, a fake and the GTK one, to the same
 * contract: the asking thread waits until the question is answered, and OK alone gives true. A
 * harness wraps each implementation and plays the user, so the typed test asks from a second
 * thread while its own thread answers. The GTK harness keeps a main loop on its own thread and
 * reaches the widgets through idle sources, whose results come back through futures. A last test
 * asks from the loop thread itself and expects a refusal.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "dialogs/message_dialog.h"
#include "support/fake_message_dialogs.h"

namespace tindlewick::dialogs {
namespace {

enum class Press { Ok, Cancel, Close };

// What the user saw.
struct Shown {
  DialogKind kind = DialogKind::Info;
  std::string title;
  std::string message;
};

class Harness {
 public:
  virtual ~Harness() = default;
  virtual MessageDialogs& dialogs() = 0;
  // Waits for the question to be on screen, reads it, and answers it.
  virtual Shown answer(Press press) = 0;
};

class FakeHarness final : public Harness {
 public:
  // The contract test first checks that the asker is still waiting, so the fake has to keep its
  // questions open until `answer` is called.
  FakeHarness() { fake_.hold_answers(); }
  MessageDialogs& dialogs() override { return fake_; }
  Shown answer(Press press) override {
    // The count is raised before it is passed, so the first answer names question 1 and the second
    // question 2. Cancel and Close both reach the fake as false.
    fake_.answer_waiting(press == Press::Ok, ++asked_);
    const auto q = fake_.asked().back();
    return Shown{q.kind, q.title, q.message};
  }

 private:
  test_support::FakeMessageDialogs fake_;
  std::size_t asked_ = 0;
};

// GTK on the test session's display, its main loop on a thread of its own
// (that thread is the "main thread" of the dialogs).
class GtkHarness final : public Harness {
 public:
  GtkHarness() : dialogs_(make_gtk_message_dialogs()) {
    std::promise<void> ready;
    loop_thread_ = std::thread([this, &ready] {
      gtk_init(nullptr, nullptr);
      loop_ = g_main_loop_new(nullptr, FALSE);
      // An idle source runs once the loop is turning, so the constructor returns with `loop_` set
      // and the loop live. A quit sent before g_main_loop_run would be lost and the join would
      // hang.
      g_idle_add(
          [](gpointer p) {
            static_cast<std::promise<void>*>(p)->set_value();
            return G_SOURCE_REMOVE;
          },
          &ready);
      g_main_loop_run(loop_);
    });
    ready.get_future().wait();
  }
  ~GtkHarness() override {
    // The quit runs on the loop thread, the join waits for g_main_loop_run to return, and the loop
    // is released last because that call uses it.
    on_loop([this] { g_main_loop_quit(loop_); });
    loop_thread_.join();
    g_main_loop_unref(loop_);
  }
  MessageDialogs& dialogs() override { return *dialogs_; }

  Shown answer(Press press) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      auto shown = on_loop([press]() -> std::optional<Shown> {
        GList* windows = gtk_window_list_toplevels();
        std::optional<Shown> out;
        for (GList* w = windows; w; w = w->next) {
          auto* widget = GTK_WIDGET(w->data);
          if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_visible(widget)) continue;
          gchar* text = nullptr;
          gchar* secondary = nullptr;
          GtkMessageType type = GTK_MESSAGE_OTHER;
          g_object_get(widget, "text", &text, "secondary-text", &secondary, "message-type", &type, nullptr);
          Shown s;
          s.title = gtk_window_get_title(GTK_WINDOW(widget));
          EXPECT_STREQ(text, s.title.c_str());
          s.message = secondary ? secondary : "";
          s.kind = type == GTK_MESSAGE_WARNING ? DialogKind::Warning
                   : type == GTK_MESSAGE_ERROR ? DialogKind::Error
                                               : DialogKind::Info;
          g_free(text);
          g_free(secondary);
          // Closing takes the window's own route, which a GtkDialog turns into a delete-event
          // response, so an answer that is neither OK nor Cancel is tried too.
          if (press == Press::Close)
            gtk_window_close(GTK_WINDOW(widget));
          else
            gtk_dialog_response(GTK_DIALOG(widget),
                                press == Press::Ok ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
          out = s;
          // The list holds no references to its windows and the answer may destroy some, so the
          // walk stops here.
          break;
        }
        g_list_free(windows);
        return out;
      });
      if (shown) return *shown;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no dialog appeared";
    return {};
  }

  // Runs `work` on the loop thread and returns its result.
  template <typename Work>
  auto on_loop(Work work) -> decltype(work()) {
    using R = decltype(work());
    struct Call {
      Work work;
      std::promise<R> result;
    };
    // The source gets a bare pointer to this stack object, and the wait on the future keeps it
    // alive until the callback has run. Calling this from the loop thread would wait for ever.
    Call call{std::move(work), {}};
    auto future = call.result.get_future();
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer p) {
          auto* c = static_cast<Call*>(p);
          if constexpr (std::is_void_v<R>) {
            c->work();
            c->result.set_value();
          } else {
            c->result.set_value(c->work());
          }
          return G_SOURCE_REMOVE;
        },
        &call, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return future.get();
  }

 private:
  std::unique_ptr<MessageDialogs> dialogs_;
  GMainLoop* loop_ = nullptr;
  std::thread loop_thread_;
};

const Confirmation kQuestion{
    DialogKind::Warning, "Link this device?",
    "A website is trying to link this device.\n\nOnly continue if you started this."};

template <typename H>
class MessageDialogContract : public ::testing::Test {
 protected:
  H harness;
};

using Harnesses = ::testing::Types<FakeHarness, GtkHarness>;
TYPED_TEST_SUITE(MessageDialogContract, Harnesses);

TYPED_TEST(MessageDialogContract, TheAskingThreadWaitsForTheAnswerAndGetsOkAsTrueOnly) {
  for (auto [press, expected] :
       {std::pair{Press::Ok, true}, std::pair{Press::Cancel, false}, std::pair{Press::Close, false}}) {
    auto answer = std::async(std::launch::async, [&] { return this->harness.dialogs().confirm(kQuestion); });
    // The timeout proves that the asker is blocked. A deferred task would give another status,
    // hence std::launch::async above.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    const Shown shown = this->harness.answer(press);
    EXPECT_EQ(answer.get(), expected);
    EXPECT_EQ(shown.kind, DialogKind::Warning);
    EXPECT_EQ(shown.title, "Link this device?");
    EXPECT_EQ(shown.message, kQuestion.message);
  }
}

TEST(GtkMessageDialogs, AQuestionAskedOnTheMainLoopsOwnThreadIsRefusedAtOnce) {
  GtkHarness harness;
  // Waiting here would block the very loop that has to deliver the answer, so the call must return
  // false at once.
  EXPECT_FALSE(harness.on_loop([&] { return harness.dialogs().confirm(kQuestion); }));
}

}  // namespace
}  // namespace tindlewick::dialogs
