/*
 * Queries and drives a tray item over the session bus in the way a tray host does. Each public
 * function makes its own Connection, sends one blocking call, copies the reply into plain C++
 * values and releases the GVariants. Usual order: registered_items gives the strings that
 * parse_item turns into an address, item reads the properties, and its menu path goes to menu and
 * click. Failures are not reported in detail: they show as an empty list, no value or false.
 */
#include "tray/sni_client.h"

#include <gio/gio.h>

#include <memory>

namespace tindlewick::tray::sni {
namespace {

struct Connection {
  GDBusConnection* bus = nullptr;
  Connection() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return;
    // Opens a connection of its own instead of GLib's shared one, so the destructor can close it
    // without affecting other users of the bus in this process.
    bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
  }
  ~Connection() {
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
  }
  // Returns a reply the caller must unref, or null on any failure, including a reply of another
  // type than reply_type. Takes over args when they are floating, as g_variant_new returns them.
  GVariant* call(const std::string& name, const std::string& path, const char* interface, const char* method,
                 GVariant* args, const char* reply_type) {
    if (bus == nullptr) {
      // Without a bus nothing would consume the floating args, so they are sunk and released here.
      if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
      return nullptr;
    }
    // Waits at most 3000 ms. A null reply_type accepts any reply, and no error object is
    // requested, so the cause of a failure is lost.
    return g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, args,
                                       reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
  }
};

std::string string_of(GVariant* dict, const char* key) {
  const gchar* value = nullptr;
  // "&s" borrows the text from dict, and the returned std::string copies it, so the result
  // outlives the dictionary. Object paths have their own type and need the second lookup; a key
  // that is absent or of another type gives an empty string.
  if (g_variant_lookup(dict, key, "&s", &value)) return value;
  if (g_variant_lookup(dict, key, "&o", &value)) return value;
  return {};
}

}  // namespace

std::vector<std::string> registered_items() {
  Connection c;
  GVariant* reply = c.call(
      "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"), "(v)");
  std::vector<std::string> out;
  if (reply == nullptr) return out;
  GVariant* boxed = nullptr;
  // Get wraps the property's value in a variant; this unpacks it into a new reference that has to
  // be released separately from reply.
  g_variant_get(reply, "(v)", &boxed);
  GVariantIter it;
  g_variant_iter_init(&it, boxed);
  const gchar* entry = nullptr;
  while (g_variant_iter_next(&it, "&s", &entry)) out.emplace_back(entry);
  g_variant_unref(boxed);
  g_variant_unref(reply);
  return out;
}

namespace {

// The first object under `path` that implements the item interface,
// searched through the introspection data.
std::optional<std::string> find_item_object(Connection& c, const std::string& name, const std::string& path,
                                            int depth) {
  GVariant* reply = c.call(name, path, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, "(s)");
  if (reply == nullptr) return std::nullopt;
  const gchar* xml = nullptr;
  g_variant_get(reply, "(&s)", &xml);
  // xml points into reply, so it has to be parsed before reply is released.
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  g_variant_unref(reply);
  if (node == nullptr) return std::nullopt;
  std::optional<std::string> found;
  if (g_dbus_node_info_lookup_interface(node, "org.kde.StatusNotifierItem") != nullptr) found = path;
  // Goes depth first and stops at the first match. At depth 0 the object itself is still examined,
  // but not its children.
  for (int i = 0; !found && depth > 0 && node->nodes != nullptr && node->nodes[i] != nullptr; ++i) {
    // Avoids a double slash at the root: "/" and "org" give "/org", while "/org" and "kde" give
    // "/org/kde".
    const std::string child = (path == "/" ? "/" : path + "/") + node->nodes[i]->path;
    found = find_item_object(c, name, child, depth - 1);
  }
  g_dbus_node_info_unref(node);
  return found;
}

}  // namespace

ItemAddress parse_item(const std::string& registered) {
  // The path keeps its slash: ":1.5/a/b" becomes ":1.5" and "/a/b". Bus names cannot contain a
  // slash, so the first one marks the split.
  const auto slash = registered.find('/');
  if (slash != std::string::npos) return {registered.substr(0, slash), registered.substr(slash)};
  // Only the bus name was registered: find the item's object.
  Connection c;
  // Searches up to six levels below the root and falls back to the conventional path when nothing
  // is found, so the address may name an object that does not exist.
  return {registered, find_item_object(c, registered, "/", 6).value_or("/StatusNotifierItem")};
}

std::optional<Item> item(const ItemAddress& address) {
  Connection c;
  GVariant* reply = c.call(address.bus_name, address.path, "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", "org.kde.StatusNotifierItem"), "(a{sv})");
  if (reply == nullptr) return std::nullopt;
  GVariant* dict = g_variant_get_child_value(reply, 0);
  Item out{string_of(dict, "Id"),       string_of(dict, "Title"),         string_of(dict, "Status"),
           string_of(dict, "IconName"), string_of(dict, "IconThemePath"), string_of(dict, "Menu")};
  g_variant_unref(dict);
  g_variant_unref(reply);
  return out;
}

std::vector<MenuEntry> menu(const ItemAddress& address, const std::string& menu_path) {
  Connection c;
  // The list ends with a null because "^as" reads a null-terminated array of C strings.
  const gchar* props[] = {"label", "type", nullptr};
  GVariant* reply = c.call(address.bus_name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii^as)", 0, -1, props), "(u(ia{sv}av))");
  std::vector<MenuEntry> out;
  if (reply == nullptr) return out;
  // The reply holds a revision and then the root entry, itself an id, its properties and its
  // children, hence the indexes 1 and 2. Deeper levels are not read.
  GVariant* root = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Each child is boxed in a variant, so it takes two references, and both are released at the
    // end of the round.
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* child_props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    child_props = g_variant_get_child_value(child, 1);
    std::string type = string_of(child_props, "type");
    // An entry that sends no type counts as "standard". Both strings are copies, so child_props
    // can be released right after.
    out.push_back({id, string_of(child_props, "label"), type.empty() ? "standard" : type});
    g_variant_unref(child_props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return out;
}

bool click(const ItemAddress& address, const std::string& menu_path, int id) {
  Connection c;
  // The event carries a dummy integer as data and a timestamp of 0. True means that the item
  // answered the call, not that the action has finished.
  GVariant* reply = c.call(address.bus_name, menu_path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

bool activate(const ItemAddress& address, const char* method, int x, int y) {
  Connection c;
  // The method name is passed through unchecked; a call the item refuses comes back as null and so
  // as false.
  GVariant* reply = c.call(address.bus_name, address.path, "org.kde.StatusNotifierItem", method,
                           g_variant_new("(ii)", x, y), nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace tindlewick::tray::sni
