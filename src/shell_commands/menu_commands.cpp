// The menu part: menus are built in memory; the one set as the app's or the main window's menu
// is shown as the main window's menu bar.
#include <map>

#include <fmt/format.h>

#include "shell_commands/call.hpp"
#include "shell_commands/menu_store.hpp"

namespace shell_commands {

namespace json = boost::json;

// Each node takes the next rid under the lock; a node without an id gets one from its rid, e.g.
// rid 5 becomes "menu-5".
std::uint32_t MenuStore::add(MenuNode node) {
  std::lock_guard lock(mutex_);
  const std::uint32_t rid = next_rid_++;
  if (node.id.empty()) node.id = fmt::format("menu-{}", rid);
  nodes_.emplace(rid, std::move(node));
  return rid;
}

// Answers a copy: commands edit it and write it back with update, so a change made by another
// thread between the two is overwritten.
std::optional<MenuNode> MenuStore::get(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  const auto it = nodes_.find(rid);
  if (it == nodes_.end()) return std::nullopt;
  return it->second;
}

// Replaces the whole node; a rid that is gone answers false and adds nothing.
bool MenuStore::update(std::uint32_t rid, const MenuNode& node) {
  std::lock_guard lock(mutex_);
  const auto it = nodes_.find(rid);
  if (it == nodes_.end()) return false;
  it->second = node;
  return true;
}

// Only this node is erased: parents keep its rid among their children, and items and item_of skip
// rids that no longer resolve.
void MenuStore::remove(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  nodes_.erase(rid);
}

// The rid of the menu shown as the main window's bar; refresh_menu_bar rebuilds the bar from it
// after each change.
void MenuStore::set_shown(std::optional<std::uint32_t> rid) {
  std::lock_guard lock(mutex_);
  shown_ = rid;
}

std::optional<std::uint32_t> MenuStore::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

namespace {

// Dereferences ShellState::menus, so it must be set before any menu command runs.
MenuStore& store(const Call& call) {
  return *call.state().menus;
}

// A rid that does not fit in 32 unsigned bits, or is negative, is refused before conversion.
error::Result<std::uint32_t> rid_of(const Call& call) {
  return call.integer<std::uint32_t>("rid");
}

error::Result<std::pair<std::uint32_t, MenuNode>> node_of(const Call& call) {
  const auto rid = TRY(rid_of(call));
  auto node = store(call).get(rid);
  // An unknown rid is a failure of the call, not a refusal of the argument.
  if (!node) return error::Error::failed(fmt::format("menu resource {} not found", rid));
  return std::pair{rid, std::move(*node)};
}

// Pages get a node as [rid, kind, id]; item_rid takes such an array back by its first element
// alone.
json::value ref_json(std::uint32_t rid, const MenuNode& node) {
  return json::array{rid, json::value(node.kind), json::value(node.id)};
}

error::Result<std::uint32_t> make_node(const Call& call, std::string kind,
                                       const json::object& options,
                                       std::optional<shell::Channel> handler = std::nullopt);

// An item is a reference [rid, kind] to an item built before, or the options of a new one. `key`
// is the argument it came in, which a refusal names.
error::Result<std::uint32_t> item_rid(const Call& call, std::string_view key,
                                      const json::value& item) {
  // A reference is recognised by a number in first place; the kind and id after it are not
  // checked, but the rid must still resolve.
  if (item.is_array() && !item.get_array().empty() && item.get_array()[0].is_number()) {
    const auto rid =
        TRY(call.checked(key, shell::read_integer<std::uint32_t>(item.get_array()[0])));
    if (!store(call).get(rid))
      return error::Error::failed(fmt::format("menu resource {} not found", rid));
    return rid;
  }
  if (item.is_object()) {
    const auto& o = item.get_object();
    // The options' keys choose the kind in this order, so {"items": [], "checked": true} makes a
    // submenu, not a check item.
    if (o.contains("item")) return make_node(call, "Predefined", o);
    if (o.contains("items")) return make_node(call, "Submenu", o);
    if (o.contains("checked")) return make_node(call, "Check", o);
    if (o.contains("icon")) return make_node(call, "Icon", o);
    return make_node(call, "MenuItem", o);
  }
  return call.invalid(key, "expected a menu item or its options");
}

// A refused item among the options' items refuses the whole node: nothing is added for it.
error::Result<std::uint32_t> make_node(const Call& call, std::string kind,
                                       const json::object& options,
                                       std::optional<shell::Channel> handler) {
  // Options of the wrong type are ignored rather than refused: a text that is not a string becomes
  // empty, and an enabled that is not a boolean keeps the default.
  MenuNode node;
  node.kind = std::move(kind);
  auto text_at = [&](std::string_view key) -> std::string {
    const auto* v = options.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
  };
  node.id = text_at("id");
  node.text = text_at("text");
  if (node.kind == "Predefined") {
    const auto* item = options.if_contains("item");
    // A predefined item is named either by a string such as "Minimize" or by the first key of an
    // object, e.g. {"Separator": {}} gives "Separator"; that name is also the text when none is
    // given.
    node.predefined = item && item->is_string() ? std::string(item->get_string())
                      : item && item->is_object() && !item->get_object().empty()
                          ? std::string(item->get_object().begin()->key())
                          : std::string();
    if (node.text.empty()) node.text = node.predefined;
  }
  // A handler passed in by the caller, as menu_new does from its top-level argument, wins over one
  // inside the options.
  node.handler = handler ? std::move(handler) : call.channel(options.if_contains("handler"));
  if (const auto* v = options.if_contains("enabled"); v && v->is_bool())
    node.enabled = v->get_bool();
  if (const auto* v = options.if_contains("checked"); v && v->is_bool())
    node.checked = v->get_bool();
  if (const auto* v = options.if_contains("accelerator"); v && v->is_string()) {
    node.accelerator = std::string(v->get_string());
  }
  if (const auto* items = options.if_contains("items"); items && items->is_array()) {
    for (const auto& item : items->get_array()) {
      // Every child is built or resolved and stored before this node; a refusal names the key
      // "options".
      node.children.push_back(TRY(item_rid(call, "options", item)));
    }
  }
  return store(call).add(std::move(node));
}

// Missing options, or options that are not an object, count as empty; the kind is not checked
// against the known kinds.
Answer menu_new(const Call& call) {
  const auto kind = TRY(call.text("kind"));
  const json::value* options = call.find("options");
  const json::object empty;
  const auto rid =
      TRY(make_node(call, kind, options && options->is_object() ? options->get_object() : empty,
                    call.channel(call.find("handler"))));
  return ref_json(rid, *store(call).get(rid));
}

Answer create_default(const Call& call) {
  // A top-level menu of the three window roles; none is a submenu, so menu_bar_of gathers them
  // into one "Window" submenu.
  json::object options{
      {"items", json::array{json::object{{"item", "Minimize"}}, json::object{{"item", "Maximize"}},
                            json::object{{"item", "CloseWindow"}}}}};
  const auto rid = TRY(make_node(call, "Menu", options));
  return ref_json(rid, *store(call).get(rid));
}

error::Result<std::vector<std::uint32_t>> items_of(const Call& call) {
  std::vector<std::uint32_t> rids;
  const json::value* items = call.find("items");
  if (!items) return rids;
  // A single item may be passed bare: a reference array such as [3, "MenuItem", "menu-3"] or one
  // object is wrapped in a list. Any other array is the list itself, so [] adds nothing.
  const json::array single{*items};
  const json::array& list =
      items->is_array() && !(items->get_array().size() >= 1 && items->get_array()[0].is_number())
          ? items->get_array()
          : single;
  for (const auto& item : list) rids.push_back(TRY(item_rid(call, "items", item)));
  return rids;
}

Answer insert_at(const Call& call, std::optional<std::size_t> position) {
  auto [rid, node] = TRY(node_of(call));
  // All items are resolved or built before the node changes, so a refused item leaves the node as
  // it was.
  const auto rids = TRY(items_of(call));
  // A position past the end appends, e.g. position 9 with 3 children inserts at 3.
  const std::size_t at = std::min(position.value_or(node.children.size()), node.children.size());
  node.children.insert(node.children.begin() + static_cast<std::ptrdiff_t>(at), rids.begin(),
                       rids.end());
  store(call).update(rid, node);
  refresh_menu_bar(call.app(), call.state().menus);
  return json::value(nullptr);
}

Answer append(const Call& call) {
  return insert_at(call, std::nullopt);
}
Answer prepend(const Call& call) {
  return insert_at(call, 0);
}
Answer insert(const Call& call) {
  return insert_at(call, TRY(call.integer<std::size_t>("position")));
}

Answer remove(const Call& call) {
  auto [rid, node] = TRY(node_of(call));
  const json::value* item = call.find("item");
  if (!item) return call.invalid("item", "expected a menu item");
  const auto child = TRY(item_rid(call, "item", *item));
  // Erases every occurrence of the child's rid, and the child stays in the store. Options given
  // here build a new node that was never a child, so nothing is removed.
  std::erase(node.children, child);
  store(call).update(rid, node);
  refresh_menu_bar(call.app(), call.state().menus);
  return json::value(nullptr);
}

Answer remove_at(const Call& call) {
  auto [rid, node] = TRY(node_of(call));
  const auto position = TRY(call.integer<std::size_t>("position"));
  // A position past the end changes nothing and answers null.
  if (position >= node.children.size()) return json::value(nullptr);
  const auto child = node.children[position];
  node.children.erase(node.children.begin() + static_cast<std::ptrdiff_t>(position));
  store(call).update(rid, node);
  refresh_menu_bar(call.app(), call.state().menus);
  // The removed child stays in the store, so its reference can be added again.
  const auto removed = store(call).get(child);
  return removed ? ref_json(child, *removed) : json::value(nullptr);
}

Answer items(const Call& call) {
  const auto [rid, node] = TRY(node_of(call));
  json::array out;
  for (const auto child : node.children) {
    // Children whose nodes are gone are left out of the answer.
    if (const auto c = store(call).get(child)) out.push_back(ref_json(child, *c));
  }
  return json::value(std::move(out));
}

Answer get(const Call& call) {
  const auto [rid, node] = TRY(node_of(call));
  const auto id = TRY(call.text("id"));
  for (const auto child : node.children) {
    // Only direct children are searched, and the first with a matching id wins.
    if (const auto c = store(call).get(child); c && c->id == id) return ref_json(child, *c);
  }
  return json::value(nullptr);
}

Answer text(const Call& call) {
  return json::value(TRY(node_of(call)).second.text);
}
Answer is_enabled(const Call& call) {
  return json::value(TRY(node_of(call)).second.enabled);
}
Answer is_checked(const Call& call) {
  return json::value(TRY(node_of(call)).second.checked);
}

// A shared read-modify-write: when apply refuses, nothing is stored and the bar is not redrawn.
template <class Change>
Answer change(const Call& call, Change apply) {
  auto [rid, node] = TRY(node_of(call));
  TRY(apply(node));
  store(call).update(rid, node);
  refresh_menu_bar(call.app(), call.state().menus);
  return json::value(nullptr);
}

Answer set_text(const Call& call) {
  return change(call, [&](MenuNode& n) -> error::Result<void> {
    n.text = TRY(call.text("text"));
    return error::ok();
  });
}
Answer set_enabled(const Call& call) {
  return change(call, [&](MenuNode& n) -> error::Result<void> {
    // A missing or null "enabled" enables the item.
    n.enabled = TRY(call.optional_boolean("enabled")).value_or(true);
    return error::ok();
  });
}
Answer set_checked(const Call& call) {
  return change(call, [&](MenuNode& n) -> error::Result<void> {
    // A missing or null "checked" clears the check.
    n.checked = TRY(call.optional_boolean("checked")).value_or(false);
    return error::ok();
  });
}
Answer set_accelerator(const Call& call) {
  return change(call, [&](MenuNode& n) -> error::Result<void> {
    // A missing or null accelerator removes it.
    n.accelerator = TRY(call.optional_text("accelerator"));
    return error::ok();
  });
}
Answer set_icon(const Call& call) {
  return change(call, [](MenuNode&) -> error::Result<void> { return error::ok(); });
}

constexpr std::string_view kMainWindow = "main";

// Linux has no global application menu: the app's menu is the main window's menu bar. The prompt
// and call windows carry none.
Answer set_as_app_menu(const Call& call) {
  const auto [rid, node] = TRY(node_of(call));
  // The bar is set before the rid is recorded, so a failed set leaves the earlier shown menu in
  // place for later refreshes.
  TRY(call.app().set_window_menu(kMainWindow, menu_bar_of(call.state().menus, rid)));
  store(call).set_shown(rid);
  return json::value(nullptr);
}

Answer set_as_window_menu(const Call& call) {
  TRY(node_of(call));
  const auto window = TRY(call.optional_text("window"));
  // Only the main window carries a bar: naming any other window answers null and changes nothing.
  // The window defaults to the calling one.
  if (window.value_or(call.window()) != kMainWindow) return json::value(nullptr);
  return set_as_app_menu(call);
}
Answer popup(const Call& call) {
  TRY(node_of(call));
  return json::value(nullptr);
}
Answer macos_only(const Call& call) {
  // The same failure, naming the command, for each macOS-only command routed here.
  return error::Error::failed(fmt::format("`{}` is only available on macOS", call.command()));
}

}  // namespace

CommandBody find_menu_command(std::string_view name) {
  // Built on first use; an unknown name answers null.
  static const std::map<std::string_view, CommandBody> kTable{
      {"append", &append},
      {"create_default", &create_default},
      {"get", &get},
      {"insert", &insert},
      {"is_checked", &is_checked},
      {"is_enabled", &is_enabled},
      {"items", &items},
      {"new", &menu_new},
      {"popup", &popup},
      {"prepend", &prepend},
      {"remove", &remove},
      {"remove_at", &remove_at},
      {"set_accelerator", &set_accelerator},
      {"set_as_app_menu", &set_as_app_menu},
      {"set_as_help_menu_for_nsapp", &macos_only},
      {"set_as_window_menu", &set_as_window_menu},
      {"set_as_windows_menu_for_nsapp", &macos_only},
      {"set_checked", &set_checked},
      {"set_enabled", &set_enabled},
      {"set_icon", &set_icon},
      {"set_text", &set_text},
      {"text", &text},
  };
  const auto it = kTable.find(name);
  return it == kTable.end() ? nullptr : it->second;
}

}  // namespace shell_commands
