#include "support/desktop/app_ui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string_view>

#include "secret_store/backend.h"
#include "secret_store/backend_libsecret.h"
#include "support/desktop/x11_desktop.h"
#include "support/gtk/gtk_loop.h"

namespace tindlewick::test_support::desktop {
namespace {

using namespace std::chrono_literals;

constexpr const char* kReady = "[Setup] Start-up done";

backend_server::UnixSeconds now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A settings value written as a JSON string (the values here hold no
// quotes or backslashes).
std::string json_text(const std::string& text) { return "\"" + text + "\""; }

// Every recording logs this once.
constexpr std::string_view kPlaying = "Audio stream playing";

// The program to run: the program as built, or the test copy installed in
// the home (program, its modules, install marker and the version it
// reports).
std::filesystem::path installed_program(const AppUiOptions& options, const std::filesystem::path& home) {
  if (!options.test_copy) return options.program.empty() ? TW_TINDLEWICK_PATH : options.program;
  const auto folder = home / "install";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(TW_TEST_COPY_PATH, folder / "tindlewick",
                             std::filesystem::copy_options::overwrite_existing);
  for (const auto& module : AppUi::program_modules())
    std::filesystem::copy_file(module, folder / module.filename(),
                               std::filesystem::copy_options::overwrite_existing);
  std::ofstream(folder / ".tindlewick-install") << "";
  std::ofstream(folder / "test-copy-version") << options.version << "\n";
  return folder / "tindlewick";
}

}  // namespace

std::filesystem::path AppUi::test_copy_program() { return TW_TEST_COPY_PATH; }

std::vector<std::filesystem::path> AppUi::program_modules() {
  std::vector<std::filesystem::path> modules;
  std::string_view files = TW_PROGRAM_MODULES;
  while (!files.empty()) {
    const auto end = files.find(':');
    modules.emplace_back(files.substr(0, end));
    files = end == std::string_view::npos ? std::string_view() : files.substr(end + 1);
  }
  return modules;
}

AppUi::AppUi(AppUiOptions options)
    : options_(std::move(options)), app_(home_, installed_program(options_, home_.path())) {
  app_.set_backend_url(backend_.origin());
  // The test copy's update feed is the reference backend, as the maker's site.
  if (options_.test_copy) app_.set_environment("TW_TEST_UPDATE_ORIGIN", backend_.origin());
  for (const auto& [name, value] : options_.environment) app_.set_environment(name, value);
  std::filesystem::create_directories(app_.data_dir());

  // The two fields a settings file must hold.
  std::string settings = "{\"selected_model\": \"TinyEn\", \"hotkey\": " + json_text(options_.hotkey);
  const auto models = app_.data_dir() / "models";
  std::filesystem::create_directories(models);
  if (!std::filesystem::exists(script_model())) {
    ADD_FAILURE() << "no scripted model at " << script_model();
  } else {
    if (options_.base_model_on_disk) std::filesystem::copy_file(script_model(), models / "ggml-base.en.bin");
    if (options_.scripted_model) std::filesystem::copy_file(script_model(), models / "ggml-tiny.en.bin");
  }
  if (options_.scripted_model) {
    settings += ", \"selected_device\": " + json_text(kFileMicrophoneDevice);
    mic_ = std::make_unique<LiveMicrophone>(home_.path(), options_.sentence);
  }
  if (!options_.more_settings.empty()) settings += ", " + options_.more_settings;
  settings += "}";
  std::ofstream(app_.data_dir() / "settings.json") << settings;

  if (options_.linked) {
    auto& store = backend_->store();
    const auto user = store.ensure_user(options_.email, options_.display_name);
    const std::string token = store.issue_user_token(user.id, "app-ui-test-machine", now_seconds());
    auto keyring = secret_store::make_libsecret_backend();
    auto stored = keyring->set(secret_store::kUserTokenAccount, token);
    if (!stored) ADD_FAILURE() << "the keyring refused the user token: " << stored.error();
  }
}

AppUi::~AppUi() {
  stop();
  // Whether stored here or by a sign-in or claim made through the program,
  // the token must not reach the next program started in the session.
  secret_store::make_libsecret_backend()->remove(secret_store::kUserTokenAccount);
}

bool AppUi::start(const std::vector<std::string>& extra_args, std::chrono::seconds limit) {
  pid_ = app_.start(extra_args, "app.log");
  if (pid_ <= 0) return false;
  if (!app_.wait_for_log("app.log", kReady, limit)) {
    ADD_FAILURE() << "the program did not finish its start-up:\n" << log();
    return false;
  }
  ui_ = std::make_unique<UiDriver>("tindlewick");
  return true;
}

void AppUi::stop() {
  ui_.reset();
  if (pid_ > 0) AppProcess::stop(pid_);
  pid_ = -1;
}

void AppUi::forget_account() {
  secret_store::make_libsecret_backend()->remove(secret_store::kUserTokenAccount);
  options_.linked = false;
}

UiMatch AppUi::in_window(std::string role, std::string name, bool exact) const {
  UiMatch match = window();
  match.role = std::move(role);
  match.name = std::move(name);
  match.exact = exact;
  return match;
}

UiMatch AppUi::window() const {
  UiMatch match;
  match.window = kMainWindowTitle;
  return match;
}

bool AppUi::pass_link_screen(std::chrono::milliseconds step_limit) {
  // A linked account goes by itself: the program restored the token.
  if (options_.linked) return true;
  return open_claim_link(options_.email, options_.display_name, step_limit);
}

bool AppUi::open_claim_link(const std::string& email, const std::string& display_name,
                            std::chrono::milliseconds limit) {
  // As a browser would: the signed-in page's claim link, opened by a second
  // launch, which hands it to the running program. The program asks first,
  // as it did not open this sign-in itself.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto& store = backend_->store();
  const auto user = store.ensure_user(email, display_name);
  const auto claim = store.create_claim(user.id, std::nullopt, now_seconds());
  if (!claim) {
    ADD_FAILURE() << "the backend made no claim";
    return false;
  }
  const pid_t second = app_.start({"tindlewick://claim?token=" + claim->claim_token}, "link.log");
  (void)AppProcess::wait_exit(second, 30s);
  // The question is a window of its own, not the main window.
  UiMatch ok;
  ok.role = "push button";
  ok.name = "OK";
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (!ui_->press(ok, std::max(left, std::chrono::milliseconds(1000)))) {
    ADD_FAILURE() << "no \"Link this device?\" question:\n" << ui_->dump() << "\n" << log();
    return false;
  }
  return true;
}

bool AppUi::link_account(std::chrono::seconds step_limit) {
  if (!ui_ || !ui_->wait_for(in_window("heading", "Link your account"), step_limit)) return false;
  return pass_link_screen(step_limit);
}

bool AppUi::start_recording_with(const std::vector<std::string>& chord, std::chrono::milliseconds limit) {
  const std::size_t before = log_count(kPlaying);
  press_combination(chord);
  return eventually([&] { return log_count(kPlaying) > before; }, limit);
}

bool AppUi::pass_mic_test(std::chrono::milliseconds step_limit) {
  const UiMatch no_mic = in_window("push button", "Continue without a mic");
  const UiMatch next = in_window("push button", "Next");
  const UiMatch anyway = in_window("push button", "Continue anyway");
  const UiMatch again = in_window("push button", "Try again");
  const UiMatch start = in_window("push button", "Start recording");
  const UiMatch stop = in_window("push button", "Stop recording");
  // The card offers the test, or the way on when there is no microphone.
  bool without_mic = false;
  if (!eventually(
          [&] {
            without_mic = ui_->wait_for(no_mic, 100ms);
            return without_mic || ui_->wait_for(start, 100ms);
          },
          step_limit))
    return false;
  if (without_mic) return ui_->press(no_mic, step_limit);
  // Nobody speaks: a test that hears nothing fails, and after two failures
  // the flow lets the user go on anyway.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (ui_->wait_for(anyway, 200ms)) {
      if (!ui_->press(anyway, step_limit)) return false;
      // The question's own button (the card behind it is inert while it is open).
      return ui_->wait_for(in_window("dialog", "", false), step_limit) && ui_->press(anyway, step_limit);
    }
    if (ui_->wait_for(again, 200ms) && !ui_->press(again, step_limit)) return false;
    // Stopped once it records: whatever it heard by then is silence.
    const std::size_t recordings = log_count(kPlaying);
    if (!ui_->press(start, step_limit)) return false;
    if (!eventually([&] { return log_count(kPlaying) > recordings; }, step_limit)) return false;
    if (!ui_->press(stop, step_limit)) return false;
    bool heard = false;
    const bool answered = eventually(
        [&] {
          heard = ui_->wait_for_text("Looks great", window(), 100ms);
          return heard || ui_->wait_for(again, 100ms);
        },
        step_limit);
    if (!answered) return false;
    if (heard) return ui_->press(next, step_limit);
  }
  return ui_->press(anyway, step_limit) && ui_->wait_for(in_window("dialog", "", false), step_limit) &&
         ui_->press(anyway, step_limit);
}

bool AppUi::heading_shown(const char* name, const char* or_name, std::chrono::milliseconds step_limit) {
  return eventually(
      [&] {
        return ui_->wait_for(in_window("heading", name), 100ms) ||
               (or_name != nullptr && ui_->wait_for(in_window("heading", or_name), 100ms));
      },
      step_limit);
}

bool AppUi::pass_onboarding_to_try_it(std::chrono::milliseconds step_limit) {
  const UiMatch next = in_window("push button", "Next");
  // Welcome, then the speech model (English: the language step is skipped),
  // which is on disk and only has to be made active.
  if (!ui_->press(next, step_limit) || !heading_shown("Setting up your speech model", "All set", step_limit))
    return false;
  if (!eventually([&] { return ui_->enabled(next) == true; }, step_limit) || !ui_->press(next, step_limit))
    return false;
  if (!pass_mic_test(step_limit)) return false;
  // Hotkey and recording mode as they are; auto-paste as it is.
  if (!heading_shown("Set your hotkey", nullptr, step_limit) || !ui_->press(next, step_limit)) return false;
  if (!heading_shown("How it works", nullptr, step_limit) || !ui_->press(next, step_limit)) return false;
  return heading_shown("Try it for real", nullptr, step_limit);
}

bool AppUi::pass_onboarding(std::chrono::milliseconds step_limit) {
  if (!pass_onboarding_to_try_it(step_limit)) return false;
  // One attempt at a dictation with nobody speaking, stopped once it
  // records: it ends silent (without a microphone, the press itself ends in
  // an error), and the flow offers to finish without it; a hotkey that does
  // nothing gets the same offer later.
  if (mic_) {
    if (!start_recording_with(kMainHotkey, step_limit)) return false;
  }
  press_hotkey();
  const UiMatch worked = in_window("push button", "It worked — continue");
  const UiMatch skip = in_window("push button", "Finish setup without testing");
  bool passed = false;
  if (!eventually(
          [&] {
            if (ui_->wait_for(skip, 100ms))
              passed = ui_->press(skip, step_limit);
            else if (ui_->enabled(worked) == true)
              passed = ui_->press(worked, step_limit);
            return passed;
          },
          step_limit))
    return false;
  if (!heading_shown("You're All Set", nullptr, step_limit)) return false;
  const UiMatch finish = in_window("push button", "Start Using Tindlewick");
  return eventually([&] { return ui_->enabled(finish) == true; }, step_limit) &&
         ui_->press(finish, step_limit);
}

bool AppUi::reach_main_layout(std::chrono::seconds step_limit) {
  if (!ui_) return false;
  const UiMatch main_layout = in_window("push button", "Record");
  const UiMatch link_screen = in_window("heading", "Link your account");
  const UiMatch first_run = in_window("heading", "Welcome to Tindlewick");
  bool link_passed = false;
  bool onboarding_passed = false;
  // Passing a screen is progress; only a wait that sees none for
  // `step_limit` fails.
  auto moved = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - moved < step_limit) {
    if (ui_->wait_for(main_layout, 200ms)) return true;
    if (!link_passed && ui_->wait_for(link_screen, 100ms)) {
      if (!pass_link_screen(step_limit)) return false;
      link_passed = true;
      moved = std::chrono::steady_clock::now();
      continue;
    }
    if (!onboarding_passed && ui_->wait_for(first_run, 100ms)) {
      if (!pass_onboarding(step_limit)) {
        ADD_FAILURE() << "the first-run flow could not be passed:\n"
                      << ui_->dump(kMainWindowTitle) << "\n"
                      << log();
        return false;
      }
      onboarding_passed = true;
      moved = std::chrono::steady_clock::now();
    }
  }
  ADD_FAILURE() << "the main layout did not appear:\n" << ui_->dump(kMainWindowTitle) << "\n" << log();
  return false;
}

bool AppUi::reach_try_it_step(std::chrono::seconds step_limit) {
  if (!ui_) return false;
  const UiMatch link_screen = in_window("heading", "Link your account");
  const UiMatch first_run = in_window("heading", "Welcome to Tindlewick");
  bool link_passed = false;
  auto moved = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - moved < step_limit) {
    if (!link_passed && ui_->wait_for(link_screen, 100ms)) {
      if (!pass_link_screen(step_limit)) return false;
      link_passed = true;
      moved = std::chrono::steady_clock::now();
      continue;
    }
    if (ui_->wait_for(first_run, 200ms)) {
      if (pass_onboarding_to_try_it(step_limit)) return true;
      ADD_FAILURE() << "the first-run flow did not reach its try-it step:\n"
                    << ui_->dump(kMainWindowTitle) << "\n"
                    << log();
      return false;
    }
  }
  ADD_FAILURE() << "the first-run flow did not appear:\n" << ui_->dump(kMainWindowTitle) << "\n" << log();
  return false;
}

bool AppUi::toggle_theme() {
  if (!ui_) return false;
  // The theme button is on the General tab; the view reopens at the tab last shown.
  return ui_->press(in_window("push button", "Settings")) && ui_->press(in_window("page tab", "General")) &&
         ui_->press(in_window("push button", "Click to switch to", false)) &&
         ui_->press(in_window("push button", "Record"));
}

std::filesystem::path AppUi::screenshot(const std::string& name) {
  if (!gtk::init_gtk()) return {};
  // Let the page finish painting what the last action changed.
  gtk::pump_for(400ms);
  return gtk::save_screenshot(name);
}

void AppUi::press_hotkey() { press_combination(kMainHotkey); }

std::size_t AppUi::decoded_samples() const {
  constexpr std::string_view kKey = "[Pipeline Timing] Audio duration: ";
  const std::string text = log();
  const auto at = text.rfind(kKey);
  return at == std::string::npos ? 0 : std::stoul(text.substr(at + kKey.size()));
}

std::size_t AppUi::log_count(std::string_view fragment) const {
  const std::string text = log();
  std::size_t count = 0;
  for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++count;
  return count;
}

bool AppUi::begin_dictation_into(TargetApp& target, const std::vector<std::string>& chord) {
  if (!mic_) {
    ADD_FAILURE() << "a dictation needs the scripted model and the microphone";
    return false;
  }
  target.present();
  if (!eventually([&] { return active_window() == target.window() && target.has_focus(); }, 10s)) {
    ADD_FAILURE() << "the target application did not get the focus";
    return false;
  }
  if (!start_recording_with(chord, 30s)) {
    ADD_FAILURE() << "the hotkey started no recording:\n" << log();
    return false;
  }
  mic_->speak();
  if (!eventually([&] { return mic_->heard(); }, 30s)) {
    ADD_FAILURE() << "the microphone's sentence was not heard:\n" << log();
    return false;
  }
  return true;
}

bool AppUi::dictate_into(TargetApp& target, const std::vector<std::string>& chord) {
  if (!begin_dictation_into(target, chord)) return false;
  // The sentence was heard: the recording has read all of it from the device
  // (which reads the microphone only as it is read), so the stop loses none.
  press_combination(chord);
  return true;
}

}  // namespace tindlewick::test_support::desktop
