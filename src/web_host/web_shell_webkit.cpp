// The windows and their pages over GTK 3 and WebKitGTK 4.1.

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include "core/logging.h"
#include "web_host/app_config.h"
#include "web_host/page_reloads.h"
#include "web_host/page_service.h"
#include "web_host/web_shell.h"
#include "web_host/web_storage_check.h"

namespace tindlewick::web_host {
namespace {

constexpr const char* kHandlerName = "tindlewick";

TW_LOGGER("tindlewick_lib::shell");

// The bridge every page of ours gets, in the main world of its top frame,
// with the facts as JSON data. Replies come back as {ok, value|error};
// rejections carry one string.
constexpr const char* kBridgeScript = R"js((() => {
  if (window.__TINDLEWICK__ || !window.webkit || !window.webkit.messageHandlers.tindlewick) return;
  const facts = __FACTS__;
  const channel = window.webkit.messageHandlers.tindlewick;
  const handlers = new Map();
  const invoke = async (cmd, args) => {
    const answer = await channel.postMessage({ cmd: String(cmd), args: args === undefined ? {} : args });
    if (answer && answer.ok === true) return answer.value === undefined ? null : answer.value;
    throw (answer && typeof answer.error === 'string') ? answer.error : 'The native side did not answer';
  };
  const unlisten = (id) => { handlers.delete(id); return invoke('plugin:event|unlisten', { eventId: id }); };
  const listen = async (event, handler) => {
    const id = await invoke('plugin:event|listen', { event: String(event) });
    handlers.set(id, { event: String(event), handler });
    return () => unlisten(id);
  };
  const deliver = (name, payloadText) => {
    let payload = null;
    try { payload = JSON.parse(payloadText); } catch (e) { return; }
    for (const entry of Array.from(handlers.values())) {
      if (entry.event !== name) continue;
      try { entry.handler({ event: name, payload }); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, '__TINDLEWICK_DELIVER__', { value: deliver });
  Object.defineProperty(window, '__TINDLEWICK__', {
    value: Object.freeze({ invoke, listen, unlisten, platform: String(facts.platform),
                           arch: String(facts.arch), siteOrigin: String(facts.site_origin) }),
  });
})();)js";

std::string bridge_script(const PageFacts& facts) {
  const nlohmann::ordered_json data = {
      {"platform", facts.platform}, {"arch", facts.arch}, {"site_origin", facts.site_origin}};
  std::string script = kBridgeScript;
  // JSON with every non-ASCII character escaped is a JavaScript expression.
  script.replace(script.find("__FACTS__"), 9,
                 data.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace));
  return script;
}

bool is_our_page(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view text(uri);
  const std::string prefix = std::string(kPageOrigin) + "/";
  return text.starts_with(prefix);
}

struct Window;

class WebKitShell final : public WebShell {
 public:
  WebKitShell(WebShellServices services, WebShellOptions options);
  ~WebKitShell() override;

  void create_window(const WindowSpec& spec) override;
  void adopt_window(const WindowSpec& spec, GtkWidget* window) override;
  void load(std::string_view label, const std::string& uri) override;
  void evaluate(std::string_view label, const std::string& script,
                std::function<void(std::string)> done) override;
  void start_dragging(std::string_view label) override;
  int run() override;

  bool has_window(std::string_view label) const override { return find(label) != nullptr; }
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void unminimize(std::string_view label) override;
  void focus(std::string_view label) override;
  bool is_visible(std::string_view label) const override;
  void on_close_request(std::string_view label, std::function<bool()> handler) override;
  void request_exit(int code) override;
  void after_events_handled(std::string_view label, std::function<void(bool handled)> done) override;

  // Makes the window's web view and loads its page, once.
  void attach_view(Window& window);
  // Attaches the window's page on the main loop's next turn.
  void attach_later(Window& window);
  // An adopted window's owner destroyed it.
  void forget(Window& window);
  // The web process of the window's page ended: the page is loaded again
  // (within the quick-reload limit), or left without a page until its
  // window is shown or the quick-reload span has passed.
  void on_page_process_ended(Window& window, WebKitWebProcessTerminationReason reason);
  // A window was shown: every page left without one is loaded again (they
  // share one web process).
  void revive_pages(std::string_view shown);
  // The quick-reload span of the window's page has passed.
  void on_reload_span_passed(Window& window);

  // Signal handlers.
  void serve(WebKitURISchemeRequest* request);
  void handle_message(Window& window, JSCValue* value, WebKitScriptMessageReply* reply);
  bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void deliver(const std::string& name, const std::string& json_text);

 private:
  // Calls the page's deliver function with the event as data.
  static void deliver_to(Window& window, const std::string& name, const std::string& json_text);
  // The page now listens for `event`: what was held for it goes to the page.
  void hand_over_held(Window& window, const std::string& event);
  // Loads the window's page again after its web process ended.
  static void reload(Window& window);
  // Leaves the window without a page until the reload is allowed again.
  void leave_without_page(Window& window, std::chrono::steady_clock::duration until_allowed);
  // Calls `done` once the page has run the listeners of every event handed
  // to it so far (a script call queued behind them has answered).
  static void round_trip(Window& window, std::function<void(bool handled)> done);
  // Tells those waiting for the window's page that no page lives.
  static void no_page_to_wait_for(Window& window);
  Window* find(std::string_view label) const;
  WebKitWebContext* context();

  WebShellServices services_;
  WebShellOptions options_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  EventHub::ListenerId listener_ = 0;
  int exit_code_ = 0;
  bool running_ = false;
};

struct Window {
  WebKitShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // The address the view loads when it is attached.
  std::string uri;
  bool transparent = false;
  // The events kept while the page is not listening for them, in the order
  // emitted, and the names the page has listened for since its document
  // began (see web_shell.h).
  std::set<std::string, std::less<>> held_names;
  // Event name to the held events it makes moot.
  std::multimap<std::string, std::string, std::less<>> held_ended_by;
  std::deque<std::pair<std::string, std::string>> held;
  std::set<std::string, std::less<>> listening;
  // Made elsewhere (adopt_window): never shown, hidden or destroyed here.
  bool adopted = false;
  // The main-loop job that attaches the view, while it waits.
  guint attach_source = 0;
  std::function<bool()> on_close;
  // The primary-button press on the page while it is held, for a drag.
  GdkEvent* held_press = nullptr;
  // The reloads after the page's web process ended.
  PageReloads reloads;
  // The page's process ended and it was not loaded again (quick-reload
  // limit): no page lives in the window until it is revived.
  bool without_page = false;
  // The main-loop timer that revives the page once the quick-reload span
  // has passed.
  guint revive_source = 0;
  // after_events_handled calls waiting for the held events to be handed to
  // the page.
  std::vector<std::function<void(bool)>> awaiting_handover;

  void set_held_press(GdkEvent* press) {
    if (held_press != nullptr) gdk_event_free(held_press);
    held_press = press;
  }
  ~Window() { set_held_press(nullptr); }
};

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const ipc::Reply& answer) {
  nlohmann::ordered_json envelope;
  if (answer) {
    envelope["ok"] = true;
    envelope["value"] = *answer;
  } else {
    envelope["ok"] = false;
    envelope["error"] = answer.error();
  }
  const std::string text = envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  JSCValue* value = jsc_value_new_from_json(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

WebKitShell::WebKitShell(WebShellServices services, WebShellOptions options)
    : services_(services), options_(std::move(options)) {
  // Before the web context opens the storage, which it does with the first
  // page (context()).
  if (!options_.data_dir.empty())
    keep_damaged_storage_aside(std::filesystem::path(options_.data_dir) / "data",
                               std::chrono::system_clock::now());
  listener_ = services_.events.listen(
      "", [this](const std::string& name, const std::string& json) { deliver(name, json); });
}

// Made with the first view: WebKit's own start-up (its web context, the
// JavaScript engine) then happens after whoever made the windows is done.
WebKitWebContext* WebKitShell::context() {
  if (context_ != nullptr) return context_;
  WebKitWebsiteDataManager* data = nullptr;
  if (options_.data_dir.empty()) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    const std::string base = options_.data_dir;
    g_mkdir_with_parents(base.c_str(), 0700);
    ::chmod(base.c_str(), 0700);
    data = webkit_website_data_manager_new("base-data-directory", (base + "/data").c_str(),
                                           "base-cache-directory", (base + "/cache").c_str(), nullptr);
  }
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(
      context_, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<WebKitShell*>(self)->serve(request); },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context_;
}

WebKitShell::~WebKitShell() {
  services_.events.unlisten(listener_);
  for (auto& [label, window] : windows_) {
    if (window->attach_source != 0) g_source_remove(window->attach_source);
    if (window->revive_source != 0) g_source_remove(window->revive_source);
    if (!window->adopted) {
      gtk_widget_destroy(window->window);
      continue;
    }
    // The owner's window stays, without our page.
    g_signal_handlers_disconnect_by_data(window->window, window.get());
    if (window->view != nullptr) {
      g_signal_handlers_disconnect_by_data(window->view, window.get());
      g_signal_handlers_disconnect_by_data(window->content, window.get());
      gtk_widget_destroy(GTK_WIDGET(window->view));
    }
  }
  windows_.clear();
  if (context_ != nullptr) g_object_unref(context_);
}

Window* WebKitShell::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

void WebKitShell::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<ServedPage> page;
  if (is_our_page(uri)) page = serve_embedded_page(path ? path : "/", options_.facts.site_origin);
  if (!page) {
    GError* error = g_error_new_literal(g_quark_from_static_string("tindlewick"), 1, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = g_bytes_new(page->body.data(), page->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(page->body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, page->mime.c_str());
  // The header list replaces the response's headers, so it carries the type
  // too: under nosniff a script or style sheet without it would not load.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : page->headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void WebKitShell::handle_message(Window& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(value);
  const bool local = is_our_page(webkit_web_view_get_uri(window.view));
  if (!local) {
    log().warn("[Bridge] Refused a call from a page outside the application in window {}", window.label);
    reply_with(reply, context, std::unexpected(TindlewickError::plain("IPC is not available to this page")));
    return;
  }
  char* text = jsc_value_to_json(value, 0);
  auto call = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    reply_with(reply, context, std::unexpected(TindlewickError::plain("invalid IPC call")));
    return;
  }
  const std::string name = call["cmd"];
  nlohmann::json args = call.contains("args") ? call["args"] : nlohmann::json::object();
  if (name.starts_with("plugin:")) {
    log().debug("[Bridge] {} called {}", window.label, name);
    const ipc::Reply answer = services_.plugins.call(name, args, window.label, local);
    reply_with(reply, context, answer);
    // The reply reaches the page first, so its handler is in place when the
    // held events follow.
    if (answer && name == "plugin:event|listen" && args.contains("event") && args["event"].is_string())
      hand_over_held(window, args["event"].get<std::string>());
    return;
  }
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  MainLoop& loop = services_.loop;
  auto resolve = [reply, context, &loop](ipc::Reply answer) {
    auto finish = [reply, context, answer = std::move(answer)] {
      reply_with(reply, context, answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (loop.on_main_thread())
      finish();
    else
      loop.post(std::move(finish));
  };
  if (!services_.router.invoke(name, std::move(args), resolve))
    resolve(std::unexpected(TindlewickError::plain(InvokeRouter::not_found_text(name))));
}

bool WebKitShell::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return false;  // responses: the default
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_our_page(uri) || target == "about:blank" || options_.allow_any_navigation)) {
    webkit_policy_decision_use(decision);
    return true;
  }
  webkit_policy_decision_ignore(decision);
  if (!opener::refusal(target)) {
    opener::UrlOpener& urls = services_.urls;
    services_.tasks.spawn([&urls, target] {
      if (auto opened = urls.open(target); !opened)
        log().warn("[Shell] Could not open a link: {}", opened.error());
    });
  }
  return true;
}

void WebKitShell::deliver(const std::string& name, const std::string& json_text) {
  for (auto& [label, window] : windows_) {
    const auto [moot_begin, moot_end] = window->held_ended_by.equal_range(name);
    for (auto moot = moot_begin; moot != moot_end; ++moot)
      std::erase_if(window->held, [&](const auto& entry) { return entry.first == moot->second; });
    if (window->held_names.contains(name) && !window->listening.contains(name)) {
      window->held.emplace_back(name, json_text);
      if (window->held.size() > kHeldEventLimit) window->held.pop_front();
      continue;
    }
    if (window->view == nullptr || window->without_page ||
        !is_our_page(webkit_web_view_get_uri(window->view)))
      continue;
    deliver_to(*window, name, json_text);
  }
}

void WebKitShell::deliver_to(Window& window, const std::string& name, const std::string& json_text) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "name", "s", name.c_str());
  g_variant_dict_insert(&dict, "payload", "s", json_text.c_str());
  // The dictionary comes back with a floating reference, and WebKit only
  // reads the arguments (it takes no reference of its own): sunk here and
  // released after the call, or every event would keep its payload for
  // the life of the process.
  GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&dict));
  webkit_web_view_call_async_javascript_function(
      window.view, "if (window.__TINDLEWICK_DELIVER__) window.__TINDLEWICK_DELIVER__(name, payload);", -1,
      arguments, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(arguments);
}

void WebKitShell::hand_over_held(Window& window, const std::string& event) {
  if (!window.listening.insert(event).second) return;
  std::deque<std::pair<std::string, std::string>> kept;
  for (auto& entry : window.held) {
    if (entry.first == event)
      deliver_to(window, entry.first, entry.second);
    else
      kept.push_back(std::move(entry));
  }
  window.held = std::move(kept);
  if (!window.held.empty()) return;
  for (auto& done : std::exchange(window.awaiting_handover, {})) round_trip(window, std::move(done));
}

void WebKitShell::round_trip(Window& window, std::function<void(bool handled)> done) {
  // Scripts run in the order they reach the page, and each event is handed
  // over as a script call whose listeners run at once: when this one
  // answers, the earlier ones have run.
  auto* boxed = new std::function<void(bool)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      window.view, "0", -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> callback(static_cast<std::function<void(bool)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        (*callback)(value != nullptr);
      },
      boxed);
}

void WebKitShell::no_page_to_wait_for(Window& window) {
  for (auto& done : std::exchange(window.awaiting_handover, {})) done(false);
}

void WebKitShell::after_events_handled(std::string_view label, std::function<void(bool handled)> done) {
  Window* window = find(label);
  if (window == nullptr || window->view == nullptr || window->without_page ||
      !is_our_page(webkit_web_view_get_uri(window->view))) {
    done(false);
    return;
  }
  if (!window->held.empty()) {
    window->awaiting_handover.push_back(std::move(done));
    return;
  }
  round_trip(*window, std::move(done));
}

void WebKitShell::create_window(const WindowSpec& spec) {
  auto window = std::make_unique<Window>();
  window->shell = this;
  window->label = spec.label;
  window->uri = std::string(kPageOrigin) + spec.page;
  window->transparent = spec.transparent;
  window->held_names.insert(spec.held_events.begin(), spec.held_events.end());
  for (const auto& [held, ended_by] : spec.held_until) window->held_ended_by.emplace(ended_by, held);
  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (spec.transparent) {
    gtk_widget_set_app_paintable(window->window, TRUE);
    GdkScreen* screen = gtk_widget_get_screen(window->window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba != nullptr)
      gtk_widget_set_visual(window->window, rgba);
  }
  gtk_window_set_title(GTK_WINDOW(window->window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window->window), spec.width, spec.height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.centred) gtk_window_set_position(GTK_WINDOW(window->window), GTK_WIN_POS_CENTER);
  g_signal_connect(window->window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     if (!w->on_close) {
                       gtk_widget_hide(w->window);
                       return TRUE;
                     }
                     return w->on_close() ? FALSE : TRUE;
                   }),
                   window.get());
  if (spec.visible) {
    gtk_widget_show(window->window);
    // The page follows as soon as the main loop runs; a hidden window gets
    // it when it is first shown.
    attach_later(*window);
  }
  windows_[spec.label] = std::move(window);
}

void WebKitShell::attach_later(Window& window) {
  window.attach_source = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Window*>(data);
        w->attach_source = 0;
        w->shell->attach_view(*w);
        return G_SOURCE_REMOVE;
      },
      &window, nullptr);
}

void WebKitShell::adopt_window(const WindowSpec& spec, GtkWidget* gtk_window) {
  if (gtk_window == nullptr || find(spec.label) != nullptr) return;
  auto window = std::make_unique<Window>();
  window->shell = this;
  window->label = spec.label;
  window->uri = std::string(kPageOrigin) + spec.page;
  window->transparent = spec.transparent;
  window->held_names.insert(spec.held_events.begin(), spec.held_events.end());
  for (const auto& [held, ended_by] : spec.held_until) window->held_ended_by.emplace(ended_by, held);
  window->adopted = true;
  window->window = gtk_window;
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     w->shell->forget(*w);
                   }),
                   window.get());
  // Its owner shows it: a page left without one comes back with it.
  g_signal_connect(gtk_window, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     w->shell->revive_pages(w->label);
                   }),
                   window.get());
  attach_later(*window);
  windows_[spec.label] = std::move(window);
}

void WebKitShell::forget(Window& window) {
  // The view goes with its container: nothing of it may call back into a
  // record that is gone.
  if (window.attach_source != 0) g_source_remove(window.attach_source);
  if (window.revive_source != 0) g_source_remove(window.revive_source);
  if (window.view != nullptr) {
    g_signal_handlers_disconnect_by_data(window.view, &window);
    g_signal_handlers_disconnect_by_data(window.content, &window);
  }
  auto it = windows_.find(window.label);
  if (it != windows_.end() && it->second.get() == &window) windows_.erase(it);
}

void WebKitShell::attach_view(Window& window) {
  if (window.view != nullptr) return;
  if (window.attach_source != 0) {
    g_source_remove(window.attach_source);
    window.attach_source = 0;
  }
  window.content = webkit_user_content_manager_new();
  // Only pages of our scheme get the scripts.
  const std::string our_pages = std::string(kPageOrigin) + "/*";
  const gchar* const allow[] = {our_pages.c_str(), nullptr};
  const std::string bridge = bridge_script(options_.facts);
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(window.content, script);
  webkit_user_script_unref(script);
  if (!options_.test_document_start_script.empty()) {
    script = webkit_user_script_new(options_.test_document_start_script.c_str(),
                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(window.content, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content, kHandlerName,
                                                                         nullptr);
  g_signal_connect(window.content, "script-message-with-reply-received::tindlewick",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     w->shell->handle_message(*w, value, reply);
                     return TRUE;
                   }),
                   &window);

  // A view related to another shares its web process.
  WebKitWebView* related = nullptr;
  if (options_.share_web_process)
    for (const auto& [label, other] : windows_)
      if (other->view != nullptr) related = other->view;
  window.view = related != nullptr
                    ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                   "user-content-manager", window.content, nullptr))
                    : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(),
                                                   "user-content-manager", window.content, nullptr));
  g_object_unref(window.content);
  WebKitSettings* settings = webkit_web_view_get_settings(window.view);
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Our pages are a small interface with 2D canvases: software painting
  // draws them well, and without accelerated compositing the web process
  // keeps no GL surfaces and buffers (about half its memory).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(window.view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                     return static_cast<Window*>(data)->shell->decide(decision, type) ? TRUE : FALSE;
                   }),
                   &window);
  if (window.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(window.view, &clear);
  }
  // The press a drag starts from: seen before WebKit's own handler takes it.
  g_signal_connect(window.view, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
                       w->set_held_press(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
                     return FALSE;
                   }),
                   &window);
  g_signal_connect(window.view, "button-release-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
                     if (event->button == GDK_BUTTON_PRIMARY)
                       static_cast<Window*>(data)->set_held_press(nullptr);
                     return FALSE;
                   }),
                   &window);
  g_signal_connect(window.view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     w->shell->on_page_process_ended(*w, reason);
                   }),
                   &window);
  g_signal_connect(window.view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     // A new document has none of the old one's listeners.
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(data)->listening.clear();
                     if (event == WEBKIT_LOAD_FINISHED)
                       log().debug("[Shell] {} loaded {}", static_cast<Window*>(data)->label,
                                   webkit_web_view_get_uri(view));
                   }),
                   &window);
  gtk_container_add(GTK_CONTAINER(window.window), GTK_WIDGET(window.view));
  webkit_web_view_load_uri(window.view, window.uri.c_str());
  gtk_widget_show(GTK_WIDGET(window.view));
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it used more memory than allowed";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "it was ended by the program";
    case WEBKIT_WEB_PROCESS_CRASHED:
      break;
  }
  return "it crashed";
}

void WebKitShell::on_page_process_ended(Window& window, WebKitWebProcessTerminationReason reason) {
  // The page's listeners went with its process: what is held for the page
  // waits for the new one, as for a page loading.
  window.listening.clear();
  window.set_held_press(nullptr);
  const auto now = services_.clock.now();
  if (!window.reloads.allow(now)) {
    const auto until_allowed = window.reloads.allowed_from(now) - now;
    log().error(
        "[Shell] The web process of the {} page ended ({}) again, after {} reloads within {} s; the page is "
        "loaded again when a window of ours is shown, or in {} s",
        window.label, termination_text(reason), kQuickReloads, kQuickReloadSpan.count(),
        std::chrono::ceil<std::chrono::seconds>(until_allowed).count());
    leave_without_page(window, until_allowed);
    return;
  }
  log().warn("[Shell] The web process of the {} page ended ({}); reloading the page", window.label,
             termination_text(reason));
  reload(window);
}

void WebKitShell::reload(Window& window) {
  const char* current = webkit_web_view_get_uri(window.view);
  webkit_web_view_load_uri(window.view, is_our_page(current) ? current : window.uri.c_str());
}

void WebKitShell::leave_without_page(Window& window, std::chrono::steady_clock::duration until_allowed) {
  window.without_page = true;
  no_page_to_wait_for(window);
  if (window.revive_source != 0) g_source_remove(window.revive_source);
  // A millisecond late rather than early: the reload is allowed from then.
  const auto delay =
      std::chrono::ceil<std::chrono::milliseconds>(until_allowed) + std::chrono::milliseconds(1);
  window.revive_source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Window*>(data);
        w->revive_source = 0;
        w->shell->on_reload_span_passed(*w);
        return G_SOURCE_REMOVE;
      },
      &window, nullptr);
}

void WebKitShell::on_reload_span_passed(Window& window) {
  if (!window.without_page) return;
  const auto now = services_.clock.now();
  if (!window.reloads.allow(now)) {
    leave_without_page(window, window.reloads.allowed_from(now) - now);
    return;
  }
  window.without_page = false;
  log().warn("[Shell] Loading the {} page again: {} s have passed since its web process kept ending",
             window.label, kQuickReloadSpan.count());
  reload(window);
}

void WebKitShell::revive_pages(std::string_view shown) {
  for (auto& [label, window] : windows_) {
    if (!window->without_page) continue;
    if (window->revive_source != 0) {
      g_source_remove(window->revive_source);
      window->revive_source = 0;
    }
    window->without_page = false;
    log().warn("[Shell] Loading the {} page again: the {} window was shown", label, shown);
    reload(*window);
  }
}

void WebKitShell::load(std::string_view label, const std::string& uri) {
  auto* w = find(label);
  if (w == nullptr) return;
  if (w->view == nullptr) {
    w->uri = uri;
    attach_view(*w);
    return;
  }
  // A page loaded by hand lives again.
  if (w->revive_source != 0) g_source_remove(w->revive_source);
  w->revive_source = 0;
  w->without_page = false;
  webkit_web_view_load_uri(w->view, uri.c_str());
}

void WebKitShell::evaluate(std::string_view label, const std::string& script,
                           std::function<void(std::string)> done) {
  auto* w = find(label);
  if (w == nullptr) {
    done("error: no such window");
    return;
  }
  attach_view(*w);
  auto* boxed = new std::function<void(std::string)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::string)>> callback(
            static_cast<std::function<void(std::string)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          (*callback)(std::string("error: ") + (error ? error->message : "unknown"));
          if (error) g_error_free(error);
          return;
        }
        char* json = jsc_value_to_json(value, 0);
        (*callback)(json ? json : "null");
        g_free(json);
        g_object_unref(value);
      },
      boxed);
}

void WebKitShell::start_dragging(std::string_view label) {
  auto* w = find(label);
  if (w == nullptr || w->held_press == nullptr) {
    log().debug("[Shell] No held press to drag {} from", label);
    return;
  }
  const GdkEventButton& press = w->held_press->button;
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), static_cast<gint>(press.button),
                             static_cast<gint>(press.x_root), static_cast<gint>(press.y_root), press.time);
  w->set_held_press(nullptr);
}

int WebKitShell::run() {
  running_ = true;
  gtk_main();
  running_ = false;
  return exit_code_;
}

void WebKitShell::show(std::string_view label) {
  if (auto* w = find(label); w != nullptr && !w->adopted) {
    gtk_widget_show(w->window);
    attach_view(*w);
    revive_pages(label);
  }
}
void WebKitShell::hide(std::string_view label) {
  if (auto* w = find(label); w != nullptr && !w->adopted) gtk_widget_hide(w->window);
}
void WebKitShell::unminimize(std::string_view label) {
  if (auto* w = find(label); w != nullptr && !w->adopted) gtk_window_deiconify(GTK_WINDOW(w->window));
}
void WebKitShell::focus(std::string_view label) {
  if (auto* w = find(label); w != nullptr && !w->adopted) {
    gtk_window_present(GTK_WINDOW(w->window));
    attach_view(*w);
    revive_pages(label);
  }
}
bool WebKitShell::is_visible(std::string_view label) const {
  auto* w = find(label);
  return w != nullptr && gtk_widget_get_visible(w->window);
}
void WebKitShell::on_close_request(std::string_view label, std::function<bool()> handler) {
  if (auto* w = find(label)) w->on_close = std::move(handler);
}
void WebKitShell::request_exit(int code) {
  exit_code_ = code;
  if (running_) gtk_main_quit();
}

}  // namespace

std::unique_ptr<WebShell> WebShell::create(WebShellServices services, WebShellOptions options) {
  return std::make_unique<WebKitShell>(services, std::move(options));
}

}  // namespace tindlewick::web_host
