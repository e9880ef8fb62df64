/*
 * Finds and works another program's controls over the accessibility bus. A UiDriver call turns its
 * match into root nodes (Impl::scopes), walks the tree below each root and tests nodes as it goes;
 * the bus name and path of the first hit then address the follow-up calls. Bus owns the connection
 * and reduces a failed call to null, which its helpers turn into an empty, zero or false value, so
 * a program that vanishes in mid-search reads as "no match" and not as an error. Waits repeat the
 * whole search until a deadline, which is looked at between searches and not during one.
 */
#include "support/desktop/ui_driver.h"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <unistd.h>

#include <functional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tindlewick::test_support::desktop {
namespace {

// The accessibility bus is spoken to directly, one synchronous call at a
// time on a connection of our own that subscribes to no signal: libatspi
// dispatches incoming events inside its own calls, which deadlocks in a
// process without a main loop.
constexpr auto kPoll = std::chrono::milliseconds(50);
// The limit of one call, not of a search: a program that hangs during a walk can hold a wait well
// past the limit its caller gave.
constexpr int kCallTimeoutMs = 5000;
// A page's tree is a few thousand nodes at most; the bounds only keep a
// runaway tree from hanging a test.
constexpr int kMaxNodes = 50000;
// The root has depth 0. A node at depth 80 is still visited, but its children are not asked for.
constexpr int kMaxDepth = 80;

// Bits of the state set (AT-SPI's state numbers).
constexpr int kStateChecked = 4;
constexpr int kStateEnabled = 8;
// Toggle buttons may report this state where check boxes report the checked one, so checked()
// accepts either.
constexpr int kStatePressed = 20;
constexpr int kStateSensitive = 24;
constexpr int kStateShowing = 25;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

// One node: the bus name of its program and its object path.
struct Node {
  std::string bus;
  std::string path;
  // An empty bus name stands for "no node"; the searches and child_at() return a default Node for
  // it.
  explicit operator bool() const { return !bus.empty(); }
};

// Owns the connection. The helpers release each reply they unpack, and copy strings out of it
// first.
struct Bus {
  GDBusConnection* connection = nullptr;

  // Connects in two steps: the session bus tells the address of the accessibility bus, then a
  // connection to that address is opened. If a step fails, `connection` stays null, nothing is
  // thrown, and later queries come out empty.
  Bus() {
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // GLib wants the error variable to be null when it is handed to the next call, so it is
    // cleared after each one, failed or not.
    g_clear_error(&error);
    if (!session) return;
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    g_object_unref(session);
    if (!reply) return;
    const gchar* address = nullptr;
    // "&s" borrows the string from the reply, so the reply must live until the connection has been
    // made.
    g_variant_get(reply, "(&s)", &address);
    // The message bus flag makes GIO greet the bus (Hello) during setup; without that a bus does
    // not route our calls.
    connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    g_variant_unref(reply);
  }
  ~Bus() {
    if (connection) g_object_unref(connection);
  }
  // A copy would release the same connection a second time in its destructor.
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // The reply, or null when the node does not answer the call (it has no
  // such interface, or it is gone).
  GVariant* call(const Node& node, const char* interface, const char* method, GVariant* args,
                 const GVariantType* reply_type) {
    if (!connection) {
      // Arguments arrive as a floating reference that the D-Bus call would have consumed. With no
      // call made they are sunk and released here, so callers hand them over and forget them in
      // either case.
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return nullptr;
    }
    GError* error = nullptr;
    // A reply of another type than `reply_type` counts as a failure too, which lets callers unpack
    // with a fixed format string. The caller owns the reply that is returned.
    GVariant* reply =
        g_dbus_connection_call_sync(connection, node.bus.c_str(), node.path.c_str(), interface, method, args,
                                    reply_type, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    return reply;
  }

  std::vector<Node> children(const Node& node) {
    std::vector<Node> out;
    GVariant* reply = call(node, kAccessible, "GetChildren", nullptr, G_VARIANT_TYPE("(a(so))"));
    if (!reply) return out;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(so))", &iter);
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    // Both strings point into the reply and are copied into the Node before it is released. The
    // null path is how AT-SPI writes "no object", so such entries are dropped.
    while (g_variant_iter_next(iter, "(&s&o)", &bus, &path))
      if (std::string_view(path) != "/org/a11y/atspi/null") out.push_back({bus, path});
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    // A socket (a WebKitGTK view, whose page lives in the web process) lists
    // no children, but counts the embedded page and gives it by index.
    if (out.empty())
      for (int i = 0, count = child_count(node); i < count; ++i)
        if (auto child = child_at(node, i)) out.push_back(std::move(child));
    return out;
  }

  // Zero when the call fails or the property is not an int32, so the loop over indexes in
  // children() does not run.
  int child_count(const Node& node) {
    GVariant* reply = call(node, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kAccessible, "ChildCount"), G_VARIANT_TYPE("(v)"));
    if (!reply) return 0;
    GVariant* value = nullptr;
    // "v" yields a new reference to the inner value, which is why the value and the reply are both
    // released.
    g_variant_get(reply, "(v)", &value);
    const int count = g_variant_is_of_type(value, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(value) : 0;
    g_variant_unref(value);
    g_variant_unref(reply);
    return count;
  }

  // An empty Node when the call fails or the program answers with the null object; children()
  // leaves those out.
  Node child_at(const Node& node, int index) {
    GVariant* reply =
        call(node, kAccessible, "GetChildAtIndex", g_variant_new("(i)", index), G_VARIANT_TYPE("((so))"));
    if (!reply) return {};
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    g_variant_get(reply, "((&s&o))", &bus, &path);
    Node child = std::string_view(path) == "/org/a11y/atspi/null" ? Node{} : Node{bus, path};
    g_variant_unref(reply);
    return child;
  }

  // The process on the other end of the node's bus name; 0 when the bus
  // does not say (the program is gone).
  pid_t process(const Node& node) {
    // The bus daemon answers this itself, so the program behind the node need not be responsive.
    // application() depends on that to recognize the test's own process before it calls it.
    GVariant* reply =
        call({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
             "GetConnectionUnixProcessID", g_variant_new("(s)", node.bus.c_str()), G_VARIANT_TYPE("(u)"));
    if (!reply) return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
  }

  std::string name(const Node& node) {
    GVariant* reply = call(node, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kAccessible, "Name"), G_VARIANT_TYPE("(v)"));
    if (!reply) return {};
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string out =
        g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
  }

  std::string role(const Node& node) {
    GVariant* reply = call(node, kAccessible, "GetRoleName", nullptr, G_VARIANT_TYPE("(s)"));
    if (!reply) return {};
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    std::string out(text);
    g_variant_unref(reply);
    // The second call is made only when the program answered with an empty role name; a failed
    // first call has already returned.
    if (out.empty()) out = role_from_number(node);
    return out;
  }

  // WebKit's web process names no role; its role numbers are AT-SPI's.
  std::string role_from_number(const Node& node) {
    GVariant* reply = call(node, kAccessible, "GetRole", nullptr, G_VARIANT_TYPE("(u)"));
    if (!reply) return {};
    guint32 number = 0;
    g_variant_get(reply, "(u)", &number);
    g_variant_unref(reply);
    gchar* name = atspi_role_get_name(static_cast<AtspiRole>(number));
    std::string out = name != nullptr ? name : "";
    g_free(name);
    return out;
  }

  // The state set comes as 32-bit words, lowest states first. State 25 is bit 25 of word 0; a
  // state 33 would be bit 1 of word 1. A set too short to hold the word counts as not having the
  // state.
  bool has_state(const Node& node, int state) {
    GVariant* reply = call(node, kAccessible, "GetState", nullptr, G_VARIANT_TYPE("(au)"));
    if (!reply) return false;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(au)", &iter);
    std::vector<guint32> words;
    guint32 word = 0;
    while (g_variant_iter_next(iter, "u", &word)) words.push_back(word);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    const auto index = static_cast<std::size_t>(state / 32);
    return index < words.size() && (words[index] >> (state % 32)) & 1u;
  }

  // Whether the node implements the interface (asking one that does not
  // makes some programs log an assertion).
  bool implements(const Node& node, std::string_view interface) {
    GVariant* reply = call(node, kAccessible, "GetInterfaces", nullptr, G_VARIANT_TYPE("(as)"));
    if (!reply) return false;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    bool found = false;
    const gchar* name = nullptr;
    while (!found && g_variant_iter_next(iter, "&s", &name)) found = interface == name;
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return found;
  }

  // The node's text content with the object-replacement marks of embedded
  // children taken out; empty when it has no text.
  std::string text(const Node& node) {
    if (!implements(node, "org.a11y.atspi.Text")) return {};
    // An end offset of -1 asks for everything up to the end of the text.
    GVariant* reply =
        call(node, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1), G_VARIANT_TYPE("(s)"));
    if (!reply) return {};
    const gchar* raw = nullptr;
    g_variant_get(reply, "(&s)", &raw);
    std::string content(raw);
    g_variant_unref(reply);
    // After an erase the search resumes at the same position, not behind it, so marks that stand
    // side by side all go: "a", two marks and "b" become "ab".
    static constexpr std::string_view kObjectMark = "\xEF\xBF\xBC";  // U+FFFC
    for (auto at = content.find(kObjectMark); at != std::string::npos; at = content.find(kObjectMark, at))
      content.erase(at, kObjectMark.size());
    return content;
  }

  // For methods that reply with one boolean. A missing interface, a failed call and a "false" from
  // the program all come out as false. The arguments are consumed on each of these paths.
  bool boolean_call(const Node& node, const char* interface, const char* method, GVariant* args) {
    if (!implements(node, interface)) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return false;
    }
    GVariant* reply = call(node, interface, method, args, G_VARIANT_TYPE("(b)"));
    if (!reply) return false;
    gboolean done = FALSE;
    g_variant_get(reply, "(b)", &done);
    g_variant_unref(reply);
    return done;
  }
};

// Each test costs a round trip or more to the program, so an empty field skips its call, and the
// state is asked last, for nodes that passed the other tests.
bool matches(Bus& bus, const Node& node, const UiMatch& match) {
  if (!match.role.empty() && bus.role(node) != match.role) return false;
  if (!match.name.empty()) {
    const auto name = bus.name(node);
    if (match.exact ? name != match.name : name.find(match.name) == std::string::npos) return false;
  }
  return !match.showing || bus.has_state(node, kStateShowing);
}

// Depth-first, in the tree's order; `visit` returns true to stop.
void walk(Bus& bus, const Node& root, const std::function<bool(const Node&, int depth)>& visit) {
  // An explicit stack in place of recursion. A node is visited before its children are fetched, so
  // stopping at a hit saves the calls for everything below it. The node limit counts per walk, so
  // each root gets the full number.
  std::vector<std::pair<Node, int>> stack{{root, 0}};
  int seen = 0;
  while (!stack.empty() && seen++ < kMaxNodes) {
    auto [node, depth] = std::move(stack.back());
    stack.pop_back();
    if (visit(node, depth)) return;
    if (depth >= kMaxDepth) continue;
    auto children = bus.children(node);
    // Pushed last to first, because the stack gives back the newest entry: for children A and B, B
    // goes in first, then A comes out and its whole subtree is walked before B.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.emplace_back(std::move(*it), depth + 1);
  }
}

}  // namespace

// Searching, shared by the public methods. No node is kept from one search to the next.
struct UiDriver::Impl {
  std::string app_name;
  Bus bus;

  // The first application with exactly this name, or an empty Node. The process test stands before
  // the name test because asking for the name is already a call to the program.
  Node application() {
    const Node desktop{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    // The test's own process is listed too once it has shown a GTK window
    // (a screenshot does), but it answers only from a main loop, which does
    // not run while it waits here: every call to it would last the whole
    // call timeout.
    for (auto& app : bus.children(desktop))
      if (bus.process(app) != ::getpid() && bus.name(app) == app_name) return app;
    return {};
  }

  // The roots to search: the application, or its windows with that title.
  std::vector<Node> scopes(const std::string& window) {
    // Windows are looked for among the application's direct children only, by exact title; several
    // with the same title are all returned. No application and no such window both give an empty
    // list.
    auto app = application();
    if (!app) return {};
    if (window.empty()) return {app};
    std::vector<Node> frames;
    for (auto& child : bus.children(app))
      if (bus.name(child) == window) frames.push_back(child);
    return frames;
  }

  Node find(const UiMatch& match) {
    Node found;
    for (auto& scope : scopes(match.window)) {
      walk(bus, scope, [&](const Node& node, int) {
        if (!matches(bus, node, match)) return false;
        found = node;
        return true;
      });
      if (found) break;
    }
    return found;
  }

  // Searches before it looks at the clock, so a limit of zero still makes one complete search.
  Node wait_find(const UiMatch& match, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto node = find(match)) return node;
      if (std::chrono::steady_clock::now() >= deadline) return {};
      std::this_thread::sleep_for(kPoll);
    }
  }
};

// Impl's Bus member connects here. A failure is not reported at this point but shows later as
// searches that find nothing.
UiDriver::UiDriver(std::string app_name) : impl_(std::make_unique<Impl>()) {
  impl_->app_name = std::move(app_name);
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
UiDriver::~UiDriver() = default;

bool UiDriver::wait_for(const UiMatch& match, std::chrono::milliseconds limit) {
  return static_cast<bool>(impl_->wait_find(match, limit));
}

// Gone means that a search finds nothing: the node was removed, stopped showing (if the match asks
// for showing), or its window or program went away.
bool UiDriver::wait_gone(const UiMatch& match, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (!impl_->find(match)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

bool UiDriver::press(const UiMatch& match, std::chrono::milliseconds limit) {
  auto node = impl_->wait_find(match, limit);
  // Action 0 is the node's first. The result is the program's own reply to the request; what the
  // action leads to has to be waited for separately.
  return node && impl_->bus.boolean_call(node, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", 0));
}

bool UiDriver::focus(const UiMatch& match, std::chrono::milliseconds limit) {
  auto node = impl_->wait_find(match, limit);
  return node && impl_->bus.boolean_call(node, "org.a11y.atspi.Component", "GrabFocus", nullptr);
}

// Nothing is returned only when the node did not appear. A node with neither text nor name gives
// an empty string.
std::optional<std::string> UiDriver::text(const UiMatch& match, std::chrono::milliseconds limit) {
  auto node = impl_->wait_find(match, limit);
  if (!node) return std::nullopt;
  auto content = impl_->bus.text(node);
  return content.empty() ? impl_->bus.name(node) : content;
}

// Only the window of `scope` is read, so nodes that are not showing count too. The needle must lie
// within one node's name or text; neighbouring nodes are not joined.
bool UiDriver::wait_for_text(std::string_view needle, const UiMatch& scope, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool found = false;
    for (auto& root : impl_->scopes(scope.window)) {
      walk(impl_->bus, root, [&](const Node& node, int) {
        // The name comes first because the text costs up to two more calls, which are skipped when
        // the name already holds the needle.
        found = impl_->bus.name(node).find(needle) != std::string::npos ||
                impl_->bus.text(node).find(needle) != std::string::npos;
        return found;
      });
      if (found) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

// One search without waiting, so an empty result means "not there at this moment" and differs from
// false.
std::optional<bool> UiDriver::checked(const UiMatch& match) {
  auto node = impl_->find(match);
  if (!node) return std::nullopt;
  return impl_->bus.has_state(node, kStateChecked) || impl_->bus.has_state(node, kStatePressed);
}

std::optional<bool> UiDriver::enabled(const UiMatch& match) {
  auto node = impl_->find(match);
  if (!node) return std::nullopt;
  // Both states are required: a node that reports one without the other counts as disabled.
  return impl_->bus.has_state(node, kStateEnabled) && impl_->bus.has_state(node, kStateSensitive);
}

std::optional<UiRect> UiDriver::extents(const UiMatch& match) {
  auto node = impl_->find(match);
  if (!node || !impl_->bus.implements(node, "org.a11y.atspi.Component")) return std::nullopt;
  // Coordinates on the screen (coordinate type 0).
  GVariant* reply = impl_->bus.call(node, "org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", 0u),
                                    G_VARIANT_TYPE("((iiii))"));
  if (!reply) return std::nullopt;
  UiRect out;
  // The values are written straight into the struct's int fields, in the order x, y, width,
  // height.
  g_variant_get(reply, "((iiii))", &out.x, &out.y, &out.width, &out.height);
  g_variant_unref(reply);
  return out;
}

// Readings of y = 100, 80, 80 end at the third, which equals the second. A missing node never
// equals anything, so the loop goes on until the node appears and rests. With a limit of zero the
// first reading is returned as it is.
std::optional<UiRect> UiDriver::settled_extents(const UiMatch& match, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto last = extents(match);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPoll);
    auto now = extents(match);
    const bool same = now && last && now->x == last->x && now->y == last->y && now->width == last->width &&
                      now->height == last->height;
    last = now;
    if (same) break;
  }
  return last;
}

std::string UiDriver::dump(const std::string& window) {
  std::string out;
  auto& bus = impl_->bus;
  for (auto& root : impl_->scopes(window)) {
    walk(bus, root, [&](const Node& node, int depth) {
      out.append(static_cast<std::size_t>(depth) * 2, ' ');
      const auto name = bus.name(node);
      out += bus.role(node) + ": '" + name + "'";
      // The text is shown only where it adds something to the name, and is cut to 80 bytes.
      if (auto text = bus.text(node); !text.empty() && text != name) out += " [" + text.substr(0, 80) + "]";
      out += '\n';
      return false;
    });
  }
  // Every root writes at least its own line, so empty output means that scopes() returned nothing.
  return out.empty() ? "(no application named " + impl_->app_name + ")\n" : out;
}

}  // namespace tindlewick::test_support::desktop
