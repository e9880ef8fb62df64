/*
 * Drives the command router with a small set of commands and checks when and how each call is
 * answered. A call carries a name, a JSON argument object and a resolver. Commands wrapped in
 * on_runtime go to the TaskRunner and answer from their task, while the others answer before
 * invoke returns. HeldTasks takes the runner's place so a test can look between those two moments,
 * and Answers keeps the replies in order of arrival. A shared run counter tells a rejected call
 * from one that reached its command's body.
 */
#include "web_host/invoke_router.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "core/json_read.h"
#include "runtime/worker_pool.h"
#include "shell/shell_commands.h"
#include "state/app_state.h"

namespace tindlewick::shell {
namespace {

using nlohmann::json;

// Runs tasks when the test says so, so "answered later" can be seen.
class HeldTasks final : public runtime::TaskRunner {
 public:
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void run_all() {
    // The batch is moved out before it runs, so a task that spawns another adds to the emptied
    // member instead of growing the vector under this loop. The new task waits for the next
    // run_all.
    auto now = std::move(tasks);
    tasks.clear();
    for (auto& t : now) {
      // A task that throws must not keep the ones after it from running.
      try {
        t();
      } catch (...) {
      }
    }
  }
  std::vector<std::function<void()>> tasks;
};

struct Answers {
  std::vector<ipc::Reply> replies;
  // The resolver captures this, so Answers has to stay alive and in place until the last call that
  // uses it has been answered, held tasks included.
  web_host::InvokeRouter::Resolver resolver() {
    return [this](ipc::Reply r) { replies.push_back(std::move(r)); };
  }
};

// The commands keep a reference to runs, so the counter must outlive the router that owns them.
std::vector<ipc::Command> sample_commands(int& runs) {
  auto text = [](const json& v) { return json_read::read_string(v); };
  auto number = [](const json& v) { return json_read::read_f64(v); };
  return {
      ipc::make_command("get_hotkey",
                        [&runs] {
                          ++runs;
                          return std::string("Ctrl+Shift+Space");
                        }),
      ipc::make_command(
          "set_pill_hit_rect", [&runs](double, double) { ++runs; }, ipc::required("x", number),
          ipc::required("y", number)),
      ipc::on_runtime(ipc::make_command(
          "poll_claim_by_nonce",
          [&runs](std::string nonce) {
            ++runs;
            return nonce;
          },
          ipc::required("nonce", text))),
      ipc::make_command("explode", []() -> int { throw std::runtime_error("boom"); }),
  };
}

TEST(InvokeRouter, MainCommandsAnswerAtOnceAndIgnoreExtraKeys) {
  int runs = 0;
  HeldTasks tasks;
  web_host::InvokeRouter router(sample_commands(runs), tasks);
  Answers answers;
  EXPECT_TRUE(router.invoke("get_hotkey", json::object(), answers.resolver()));
  EXPECT_TRUE(router.invoke("get_hotkey", json{{"extra", 1}, {"more", "x"}}, answers.resolver()));
  ASSERT_EQ(answers.replies.size(), 2u);
  EXPECT_EQ(answers.replies[0], ipc::Reply(json("Ctrl+Shift+Space")));
  EXPECT_EQ(answers.replies[1], answers.replies[0]);
  EXPECT_TRUE(tasks.tasks.empty());
}

TEST(InvokeRouter, UnknownNamesRunNothing) {
  int runs = 0;
  HeldTasks tasks;
  web_host::InvokeRouter router(sample_commands(runs), tasks);
  Answers answers;
  // Names match exactly: a different case, a space at either end or an empty name is unknown. The
  // router returns false and leaves the resolver uncalled, so the caller has to produce the
  // not-found answer itself.
  for (const char* name : {"Get_hotkey", "get_hotkey ", " get_hotkey", "", "plugin:event|listen"}) {
    EXPECT_FALSE(router.invoke(name, json::object(), answers.resolver())) << name;
    EXPECT_EQ(web_host::InvokeRouter::not_found_text(name), std::string("Command ") + name + " not found");
  }
  EXPECT_TRUE(answers.replies.empty());
  EXPECT_EQ(runs, 0);
}

TEST(InvokeRouter, ArgumentErrorsRejectWithTheShellTextAndRunNothing) {
  int runs = 0;
  HeldTasks tasks;
  web_host::InvokeRouter router(sample_commands(runs), tasks);
  Answers answers;
  router.invoke("set_pill_hit_rect", json{{"x", "1"}, {"y", 2}}, answers.resolver());
  // The integer 1 is accepted where an f64 is read, so the error names the absent y and not x.
  router.invoke("set_pill_hit_rect", json{{"x", 1}}, answers.resolver());
  router.invoke("poll_claim_by_nonce", json::object(), answers.resolver());
  ASSERT_EQ(answers.replies.size(), 2u);  // the runtime one answers from its task
  EXPECT_EQ(answers.replies[0].error().to_string(),
            "invalid args `x` for command `set_pill_hit_rect`: invalid type: string \"1\", expected f64");
  EXPECT_EQ(
      answers.replies[1].error().to_string(),
      "invalid args `y` for command `set_pill_hit_rect`: command set_pill_hit_rect missing required key y");
  // Arguments of a runtime command are read inside its task, so even a missing key is reported
  // only once the task runs.
  tasks.run_all();
  ASSERT_EQ(answers.replies.size(), 3u);
  EXPECT_EQ(answers.replies[2].error().to_string(),
            "invalid args `nonce` for command `poll_claim_by_nonce`: command poll_claim_by_nonce missing "
            "required key nonce");
  EXPECT_EQ(runs, 0);
}

TEST(InvokeRouter, RuntimeCommandsAnswerFromTheirTaskInCompletionOrder) {
  int runs = 0;
  HeldTasks tasks;
  web_host::InvokeRouter router(sample_commands(runs), tasks);
  Answers answers;
  EXPECT_TRUE(router.invoke("poll_claim_by_nonce", json{{"nonce", "first"}}, answers.resolver()));
  EXPECT_TRUE(router.invoke("poll_claim_by_nonce", json{{"nonce", "second"}}, answers.resolver()));
  EXPECT_TRUE(answers.replies.empty());
  ASSERT_EQ(tasks.tasks.size(), 2u);
  // Running the second task first puts "second" at index 0: replies follow completion, so a caller
  // must pair them through the resolver and not by call order.
  tasks.tasks[1]();
  tasks.tasks[0]();
  ASSERT_EQ(answers.replies.size(), 2u);
  EXPECT_EQ(answers.replies[0], ipc::Reply(json("second")));
  EXPECT_EQ(answers.replies[1], ipc::Reply(json("first")));
}

TEST(InvokeRouter, ACommandThatThrowsIsStillAnsweredOnce) {
  int runs = 0;
  HeldTasks tasks;
  web_host::InvokeRouter router(sample_commands(runs), tasks);
  Answers answers;
  // True means the name was known, not that the command succeeded. The exception's own text,
  // "boom", does not appear in the reply.
  EXPECT_TRUE(router.invoke("explode", json::object(), answers.resolver()));
  ASSERT_EQ(answers.replies.size(), 1u);
  EXPECT_EQ(answers.replies[0].error().to_string(), "explode failed unexpectedly");
}

TEST(InvokeRouter, RealPoolAnswersRuntimeCommandsOnAWorker) {
  int runs = 0;
  runtime::WorkerPool pool(4);
  web_host::InvokeRouter router(sample_commands(runs), pool);
  // The promise hands the reply and the worker's thread id to the test thread, and set_value would
  // throw if the resolver were called a second time.
  std::promise<std::pair<ipc::Reply, std::thread::id>> answered;
  router.invoke("poll_claim_by_nonce", json{{"nonce", "n"}}, [&](ipc::Reply r) {
    answered.set_value({std::move(r), std::this_thread::get_id()});
  });
  auto [reply, thread] = answered.get_future().get();
  EXPECT_EQ(reply, ipc::Reply(json("n")));
  EXPECT_NE(thread, std::this_thread::get_id());
  // The future can be ready while the worker is still inside the resolver. The promise is
  // destroyed before the pool, so the work has to finish before this scope ends.
  pool.wait_idle();
}

TEST(ShellCommands, GpuCrashRecoveryReadsTheSharedFlag) {
  state::AppState state;
  auto commands = shell_commands(state);
  HeldTasks tasks;
  web_host::InvokeRouter router(std::move(commands), tasks);
  Answers answers;
  router.invoke("get_gpu_crash_recovery", json::object(), answers.resolver());
  // Set after the commands were built, so the second reply turns true only if the flag is read at
  // each call.
  state.gpu_auto_disabled = true;
  router.invoke("get_gpu_crash_recovery", json::object(), answers.resolver());
  ASSERT_EQ(answers.replies.size(), 2u);
  EXPECT_EQ(answers.replies[0], ipc::Reply(json(false)));
  EXPECT_EQ(answers.replies[1], ipc::Reply(json(true)));
}

}  // namespace
}  // namespace tindlewick::shell
