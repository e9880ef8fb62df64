#include "support/desktop/app_ui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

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

std::filesystem::path script_model() {
  const char* dir = std::getenv("TW_TEST_DATA");
  return std::filesystem::path(dir != nullptr ? dir : "") / "tiny-script-en.bin";
}

// A settings value written as a JSON string (the values here hold no
// quotes or backslashes).
std::string json_text(const std::string& text) { return "\"" + text + "\""; }

// The program to run: the program as built, or the test copy installed in
// the home (program, install marker and the version it reports).
std::filesystem::path installed_program(const AppUiOptions& options, const std::filesystem::path& home) {
  if (!options.test_copy) return TW_TINDLEWICK_PATH;
  const auto folder = home / "install";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(TW_TEST_COPY_PATH, folder / "tindlewick",
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(folder / ".tindlewick-install") << "";
  std::ofstream(folder / "test-copy-version") << options.version << "\n";
  return folder / "tindlewick";
}

}  // namespace

std::filesystem::path AppUi::test_copy_program() { return TW_TEST_COPY_PATH; }

AppUi::AppUi(AppUiOptions options)
    : options_(std::move(options)), app_(home_, installed_program(options_, home_.path())) {
  app_.set_backend_url(backend_.origin());
  // The test copy's update feed is the reference backend, as the maker's site.
  if (options_.test_copy) app_.set_environment("TW_TEST_UPDATE_ORIGIN", backend_.origin());
  for (const auto& [name, value] : options_.environment) app_.set_environment(name, value);
  std::filesystem::create_directories(app_.data_dir());

  std::string settings = "{\"hotkey\": " + json_text(options_.hotkey);
  if (options_.scripted_model) {
    if (!std::filesystem::exists(script_model())) {
      ADD_FAILURE() << "no scripted model at " << script_model();
    } else {
      const auto models = app_.data_dir() / "models";
      std::filesystem::create_directories(models);
      std::filesystem::copy_file(script_model(), models / "ggml-tiny.en.bin");
    }
    settings += ", \"selected_model\": \"TinyEn\", \"selected_device\": " + json_text(kFileMicrophoneDevice);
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
    token_stored_ = stored.has_value();
  }
}

AppUi::~AppUi() {
  stop();
  // A claim made through the program stores a token too.
  if (token_stored_) secret_store::make_libsecret_backend()->remove(secret_store::kUserTokenAccount);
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

UiMatch AppUi::in_window(UiMatch match) const {
  match.window = kMainWindowTitle;
  return match;
}

bool AppUi::pass_link_screen(std::chrono::steady_clock::time_point deadline) {
  // A linked account goes by itself: the program restored the token.
  if (options_.linked) return true;
  // As a browser would: the signed-in page's claim link, opened by a second
  // launch, which hands it to the running program. The program asks first,
  // as it did not open this sign-in itself.
  auto& store = backend_->store();
  const auto user = store.ensure_user(options_.email, options_.display_name);
  const auto claim = store.create_claim(user.id, std::nullopt, now_seconds());
  if (!claim) {
    ADD_FAILURE() << "the backend made no claim";
    return false;
  }
  token_stored_ = true;
  const pid_t second = app_.start({"tindlewick://claim?token=" + claim->claim_token}, "link.log");
  (void)AppProcess::wait_exit(second, 30s);
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (!ui_->press({.role = "push button", .name = "OK"}, std::max(left, 1000ms))) {
    ADD_FAILURE() << "no \"Link this device?\" question:\n" << ui_->dump() << "\n" << log();
    return false;
  }
  return true;
}

bool AppUi::reach_main_layout(std::chrono::seconds limit) {
  if (!ui_) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const UiMatch main_layout = in_window({.role = "push button", .name = "Record"});
  const UiMatch link_screen = in_window({.role = "heading", .name = "Link your account"});
  const UiMatch first_run = in_window({.role = "push button", .name = "Start Using Tindlewick"});
  bool link_passed = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ui_->wait_for(main_layout, 200ms)) return true;
    if (!link_passed && ui_->wait_for(link_screen, 100ms)) {
      if (!pass_link_screen(deadline)) return false;
      link_passed = true;
      continue;
    }
    if (ui_->wait_for(first_run, 100ms)) (void)ui_->press(first_run, 1s);
  }
  ADD_FAILURE() << "the main layout did not appear:\n" << ui_->dump(kMainWindowTitle) << "\n" << log();
  return false;
}

bool AppUi::toggle_theme() {
  if (!ui_) return false;
  return ui_->press(in_window({.role = "push button", .name = "Settings"})) &&
         ui_->press(in_window({.role = "push button", .name = "Click to switch to", .exact = false})) &&
         ui_->press(in_window({.role = "push button", .name = "Record"}));
}

std::filesystem::path AppUi::screenshot(const std::string& name) {
  if (!gtk::init_gtk()) return {};
  // Let the page finish painting what the last action changed.
  gtk::pump_for(400ms);
  return gtk::save_screenshot(name);
}

void AppUi::press_hotkey() {
  press_key("Control_L", true);
  press_key("Shift_L", true);
  press_key("space", true);
  press_key("space", false);
  press_key("Shift_L", false);
  press_key("Control_L", false);
}

}  // namespace tindlewick::test_support::desktop
