// Context menus: WebKit's menu becomes a menu model the handler may change; items the
// program adds come back as OnContextMenuCommand.

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "cef/internal/browser_impl.h"
#include "cef/internal/engine_context.h"
#include "platform/glib_ptr.h"
#include "cef/internal/menu_labels.h"

namespace cef_internal {
namespace {

// Engine items without a command id of their own get one from here.
constexpr int kFirstEngineOnlyId = 50000;

// Pairs a WebKit stock action with the command id the handler sees for it. An action not listed in
// kStockCommands gets an id counted from kFirstEngineOnlyId instead.
struct StockCommand {
  WebKitContextMenuAction action;
  int command_id;
};

// Searched from the start by CommandIdFor, and each action appears once, so the order of entries
// does not change any result.
constexpr StockCommand kStockCommands[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, MENU_ID_BACK},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, MENU_ID_FORWARD},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, MENU_ID_RELOAD},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, MENU_ID_STOPLOAD},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, MENU_ID_CUT},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, MENU_ID_COPY},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, MENU_ID_PASTE},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, MENU_ID_DELETE},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, MENU_ID_SELECT_ALL},
};

// Everything is read from the hit test and event when the object is made, and strings are copied,
// so the values stay readable after WebKit's menu is gone. The frame URL is always the page URL.
class ContextMenuParamsImpl : public CefContextMenuParams {
 public:
  ContextMenuParamsImpl(WebKitHitTestResult* hit, GdkEvent* event, std::string page_url) : page_url_(std::move(page_url)) {
    gdouble x = 0, y = 0;
    // Without an event, or an event without coordinates, the point stays at 0,0. Fractions are cut
    // off, so 10.7 becomes 10.
    if (event && gdk_event_get_coords(event, &x, &y)) {
      x_ = static_cast<int>(x);
      y_ = static_cast<int>(y);
    }
    int flags = 0;
    if (webkit_hit_test_result_context_is_link(hit)) {
      flags |= CM_TYPEFLAG_LINK;
      link_url_ = webkit_hit_test_result_get_link_uri(hit);
    }
    // An image wins over other media: a hit that is both is reported as CM_MEDIATYPE_IMAGE with
    // the image URI.
    if (webkit_hit_test_result_context_is_image(hit)) {
      flags |= CM_TYPEFLAG_MEDIA;
      media_type_ = CM_MEDIATYPE_IMAGE;
      source_url_ = webkit_hit_test_result_get_image_uri(hit);
    } else if (webkit_hit_test_result_context_is_media(hit)) {
      flags |= CM_TYPEFLAG_MEDIA;
      media_type_ = CM_MEDIATYPE_VIDEO;
      source_url_ = webkit_hit_test_result_get_media_uri(hit);
    }
    if (webkit_hit_test_result_context_is_selection(hit)) flags |= CM_TYPEFLAG_SELECTION;
    if (webkit_hit_test_result_context_is_editable(hit)) {
      flags |= CM_TYPEFLAG_EDITABLE;
      editable_ = true;
    }
    // PAGE is set only when nothing else matched, so a plain link gives LINK alone and never
    // LINK|PAGE.
    if (flags == 0) flags = CM_TYPEFLAG_PAGE;
    flags_ = static_cast<TypeFlags>(flags);
  }

  int GetXCoord() override { return x_; }
  int GetYCoord() override { return y_; }
  TypeFlags GetTypeFlags() override { return flags_; }
  CefString GetLinkUrl() override { return link_url_; }
  CefString GetSourceUrl() override { return source_url_; }
  CefString GetPageUrl() override { return page_url_; }
  CefString GetFrameUrl() override { return page_url_; }
  MediaType GetMediaType() override { return media_type_; }
  bool IsEditable() override { return editable_; }

 private:
  int x_ = 0, y_ = 0;
  TypeFlags flags_ = CM_TYPEFLAG_NONE;
  MediaType media_type_ = CM_MEDIATYPE_NONE;
  bool editable_ = false;
  std::string link_url_, source_url_, page_url_;
  IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

// The flat list handed to OnBeforeContextMenu. The handler may edit it freely, and OnContextMenu
// then rebuilds WebKit's menu from it in order.
class MenuModelImpl : public CefMenuModel {
 public:
  struct Item {
    int command_id = -1;
    MenuItemType type = MENUITEMTYPE_COMMAND;
    std::string label;
    // OnContextMenu uses this to tell the engine's items from the ones the handler added, which
    // have none.
    GObjectPtr<WebKitContextMenuItem> engine_item;  // set for the engine's own items
    WebKitContextMenuAction stock = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
    std::string engine_label;  // the engine's own wording of the item
  };

  std::vector<Item>& items() { return items_; }

  bool Clear() override { items_.clear(); return true; }
  std::size_t GetCount() override { return items_.size(); }
  bool AddSeparator() override { return InsertSeparatorAt(items_.size()); }
  bool AddItem(int command_id, const CefString& label) override {
    return InsertItemAt(items_.size(), command_id, label);
  }
  // An index equal to the count appends, and a larger one fails with no change. With 3 items,
  // index 3 appends and index 4 returns false.
  bool InsertSeparatorAt(std::size_t index) override {
    if (index > items_.size()) return false;
    Item item;
    item.type = MENUITEMTYPE_SEPARATOR;
    items_.insert(items_.begin() + static_cast<long>(index), std::move(item));
    return true;
  }
  bool InsertItemAt(std::size_t index, int command_id, const CefString& label) override {
    if (index > items_.size()) return false;
    Item item;
    item.command_id = command_id;
    item.label = label.ToString();
    items_.insert(items_.begin() + static_cast<long>(index), std::move(item));
    return true;
  }
  // GetIndexOf stops at the first match, so only the first of several items sharing a command id
  // is removed.
  bool Remove(int command_id) override {
    int index = GetIndexOf(command_id);
    return index >= 0 && RemoveAt(static_cast<std::size_t>(index));
  }
  bool RemoveAt(std::size_t index) override {
    if (index >= items_.size()) return false;
    items_.erase(items_.begin() + static_cast<long>(index));
    return true;
  }
  // Separators are skipped. They keep the default id -1, so looking up -1 never returns a
  // separator.
  int GetIndexOf(int command_id) override {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].type != MENUITEMTYPE_SEPARATOR && items_[i].command_id == command_id) return static_cast<int>(i);
    }
    return -1;
  }
  // An index out of range gives -1, the same value a separator reports.
  int GetCommandIdAt(std::size_t index) override {
    return index < items_.size() ? items_[index].command_id : -1;
  }
  CefString GetLabelAt(std::size_t index) override {
    return index < items_.size() ? items_[index].label : std::string();
  }
  MenuItemType GetTypeAt(std::size_t index) override {
    return index < items_.size() ? items_[index].type : MENUITEMTYPE_NONE;
  }

 private:
  std::vector<Item> items_;
  IMPLEMENT_REFCOUNTING(MenuModelImpl);
};

// `position` is the item's index in the engine's top-level menu, with separators and left-out
// items counted. An unlisted action at position 3 gets 50003, so engine-only ids in one menu never
// collide.
int CommandIdFor(WebKitContextMenuAction action, int position) {
  for (const StockCommand& stock : kStockCommands) {
    if (stock.action == action) return stock.command_id;
  }
  return kFirstEngineOnlyId + position;
}

// Reads the label through the deprecated GtkAction API, with its warnings silenced. An item
// without an action, or without a label, yields an empty string, and callers then leave that item
// out.
std::string EngineLabel(WebKitContextMenuItem* item) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* action = webkit_context_menu_item_get_action(item);
  const char* label = action ? gtk_action_get_label(action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return label ? label : "";
}

// True only for items WebKit can rebuild from the stock action alone. Custom items and items
// without an action have to be rebuilt from their GAction instead.
bool HasOwnAction(WebKitContextMenuAction stock) {
  return stock != WEBKIT_CONTEXT_MENU_ACTION_CUSTOM && stock != WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
}

// An engine item's label in the engine's language: by its stock action, else by its
// wording. A spelling guess is the user's own word; empty when no label is known.
std::string LocalizedLabelOf(WebKitContextMenuAction stock, const std::string& engine_label, const char* locale) {
  // In a language this layer does not word, the engine's own text comes back unchanged, so no item
  // is dropped unless that text is empty.
  if (!LocalizesMenus(locale) || stock == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) return engine_label;
  if (const char* localized = LocalizedMenuLabel(stock, locale)) return localized;
  return LocalizedEngineLabel(engine_label, locale);
}

// The engine's item worded `label`, doing what it did: a stock action, or the item's own
// action (the engine's or an input method's).
WebKitContextMenuItem* Reworded(WebKitContextMenuItem* engine_item, WebKitContextMenuAction stock,
                                const std::string& label) {
  // When the item has no stock action and no GAction, this returns null and the caller leaves the
  // item out.
  if (HasOwnAction(stock)) return webkit_context_menu_item_new_from_stock_action_with_label(stock, label.c_str());
  GAction* action = webkit_context_menu_item_get_gaction(engine_item);
  return action ? webkit_context_menu_item_new_from_gaction(action, label.c_str(), nullptr) : nullptr;
}

// Rewords an engine submenu in place, its own submenus too. In a language this layer
// words, an entry without a known label is left out rather than shown in English.
void LocalizeSubmenu(WebKitContextMenu* menu, const char* locale) {
  // Leaves the submenu untouched when it is null or when the locale is not one this layer words.
  if (!menu || !LocalizesMenus(locale)) return;
  // References are taken before remove_all, so every item outlives its removal and can be appended
  // again.
  std::vector<GObjectPtr<WebKitContextMenuItem>> items;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    items.push_back(RefObject(WEBKIT_CONTEXT_MENU_ITEM(node->data)));
  }
  webkit_context_menu_remove_all(menu);
  for (const auto& item : items) {
    WebKitContextMenuItem* engine_item = item.get();
    if (webkit_context_menu_item_is_separator(engine_item)) {
      webkit_context_menu_append(menu, engine_item);
      continue;
    }
    const WebKitContextMenuAction stock = webkit_context_menu_item_get_stock_action(engine_item);
    const std::string engine_label = EngineLabel(engine_item);
    const std::string label = LocalizedLabelOf(stock, engine_label, locale);
    if (label.empty()) continue;
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(engine_item)) {
      LocalizeSubmenu(submenu, locale);
      // A submenu that lost all its entries is dropped, together with the item that opened it.
      if (webkit_context_menu_get_n_items(submenu) == 0) continue;
      GObjectPtr<WebKitContextMenu> kept(RefObject(submenu));
      // Detaches the submenu from the old item so it can hang under the newly worded one. `kept`
      // holds a reference across the detach.
      webkit_context_menu_item_set_submenu(engine_item, nullptr);
      webkit_context_menu_append(menu, webkit_context_menu_item_new_with_submenu(label.c_str(), kept.get()));
    } else if (label == engine_label) {
      webkit_context_menu_append(menu, engine_item);
    } else if (WebKitContextMenuItem* reworded = Reworded(engine_item, stock, label)) {
      webkit_context_menu_append(menu, reworded);
    }
  }
}

// A submenu is localized in place, stays attached to its engine item and appears in the model as a
// single SUBMENU entry. Only the top level is open to the handler.
CefRefPtr<MenuModelImpl> ModelOf(WebKitContextMenu* menu, const char* locale) {
  CefRefPtr<MenuModelImpl> model = new MenuModelImpl();
  int position = 0;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next, ++position) {
    auto* engine_item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    MenuModelImpl::Item item;
    if (webkit_context_menu_item_is_separator(engine_item)) {
      item.type = MENUITEMTYPE_SEPARATOR;
    } else {
      item.stock = webkit_context_menu_item_get_stock_action(engine_item);
      item.command_id = CommandIdFor(item.stock, position);
      item.engine_label = EngineLabel(engine_item);
      item.label = LocalizedLabelOf(item.stock, item.engine_label, locale);
      // Not shown in another language than the engine's.
      if (item.label.empty()) continue;
      if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(engine_item)) {
        LocalizeSubmenu(submenu, locale);
        if (webkit_context_menu_get_n_items(submenu) == 0) continue;
        item.type = MENUITEMTYPE_SUBMENU;
      }
    }
    // Every kept entry, separators included, holds a reference to its engine item. This keeps it
    // alive through the remove_all in OnContextMenu.
    item.engine_item = RefObject(engine_item);
    model->items().push_back(std::move(item));
  }
  return model;
}

// A command the program added, chosen by the user.
struct ProgramCommand {
  // The browser reference keeps the BrowserImpl alive for as long as the action's handler is
  // connected. `params` is the same object the handler saw in OnBeforeContextMenu.
  CefRefPtr<BrowserImpl> browser;
  CefRefPtr<CefContextMenuParams> params;
  int command_id;
};

// The fallback when the handler does not handle a command. Ids not listed here do nothing.
void RunEngineDefault(BrowserImpl* browser, int command_id) {
  switch (command_id) {
    case MENU_ID_PRINT: browser->Print(); break;
    case MENU_ID_BACK: browser->GoBack(); break;
    case MENU_ID_FORWARD: browser->GoForward(); break;
    case MENU_ID_RELOAD: browser->Reload(); break;
    case MENU_ID_STOPLOAD: browser->StopLoad(); break;
    case MENU_ID_UNDO: browser->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_UNDO); break;
    case MENU_ID_REDO: browser->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_REDO); break;
    case MENU_ID_CUT: browser->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_CUT); break;
    case MENU_ID_COPY: browser->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_COPY); break;
    case MENU_ID_PASTE: browser->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_PASTE); break;
    case MENU_ID_SELECT_ALL: browser->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    default: break;
  }
}

// The browser reference is copied before calling out to the handler. A closed browser runs
// nothing, neither the handler nor the fallback.
void OnProgramCommand(GSimpleAction*, GVariant*, gpointer data) {
  auto* command = static_cast<ProgramCommand*>(data);
  CefRefPtr<BrowserImpl> browser = command->browser;
  if (browser->closed()) return;
  bool handled = false;
  if (auto handler = browser->ContextMenuHandler()) {
    handled = handler->OnContextMenuCommand(browser.get(), browser->GetMainFrame(), command->params,
                                            command->command_id, EVENTFLAG_NONE);
  }
  if (!handled) RunEngineDefault(browser.get(), command->command_id);
}

// Runs as the connection's destroy notify when the handler is disconnected, and frees the
// ProgramCommand.
void FreeProgramCommand(gpointer data, GClosure*) { delete static_cast<ProgramCommand*>(data); }

WebKitContextMenuItem* ProgramItem(BrowserImpl* browser, CefRefPtr<CefContextMenuParams> params,
                                   const MenuModelImpl::Item& item) {
  // The menu finds an item's action by its name: each item needs a name of its own.
  const std::string name = "cef-command-" + std::to_string(item.command_id);
  GObjectPtr<GSimpleAction> action(g_simple_action_new(name.c_str(), nullptr));
  g_signal_connect_data(action.get(), "activate", G_CALLBACK(OnProgramCommand),
                        new ProgramCommand{browser, params, item.command_id}, FreeProgramCommand,
                        GConnectFlags(0));
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), item.label.c_str(), nullptr);
}

}  // namespace

// Returning FALSE with no handler lets WebKit show its own menu untouched. A TRUE return anywhere
// below suppresses the menu.
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event,
                       WebKitHitTestResult* hit_test, gpointer data) {
  CefRefPtr<BrowserImpl> browser(static_cast<BrowserImpl*>(data));
  auto handler = browser->ContextMenuHandler();
  if (!handler) return FALSE;
  CefRefPtr<CefContextMenuParams> params =
      new ContextMenuParamsImpl(hit_test, event, browser->CurrentUrl());
  EngineContext* context = EngineContext::Get();
  // With no engine context the locale is null, and LocalizesMenus decides what that means.
  CefRefPtr<MenuModelImpl> model = ModelOf(menu, context ? context->locale().c_str() : nullptr);
  handler->OnBeforeContextMenu(browser.get(), browser->GetMainFrame(), params, model.get());
  // If the handler closed the browser, the menu is suppressed instead of rebuilt.
  if (browser->closed()) return TRUE;

  // Rebuilt in the model's order. The model's references keep the engine items alive after this
  // removal.
  webkit_context_menu_remove_all(menu);
  for (const MenuModelImpl::Item& item : model->items()) {
    if (item.type == MENUITEMTYPE_SEPARATOR) {
      // A fresh separator is appended, even for the engine's own separators.
      webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    } else if (item.engine_item && item.label != item.engine_label && item.type == MENUITEMTYPE_SUBMENU) {
      // The engine's submenu under the engine's item, worded in the engine's language.
      GObjectPtr<WebKitContextMenu> submenu(
          RefObject(webkit_context_menu_item_get_submenu(item.engine_item.get())));
      // Detaches the submenu so it can hang under a newly worded item. `submenu` holds a reference
      // across the detach.
      webkit_context_menu_item_set_submenu(item.engine_item.get(), nullptr);
      webkit_context_menu_append(menu, webkit_context_menu_item_new_with_submenu(item.label.c_str(), submenu.get()));
    } else if (item.engine_item && item.label != item.engine_label && item.type != MENUITEMTYPE_SUBMENU) {
      // The engine's own item, worded in the engine's language (or as the handler put it).
      if (WebKitContextMenuItem* reworded = Reworded(item.engine_item.get(), item.stock, item.label)) {
        webkit_context_menu_append(menu, reworded);
      }
    } else if (item.engine_item) {
      // An unchanged label reuses the engine's item as it is, together with any submenu it has.
      webkit_context_menu_append(menu, item.engine_item.get());
    } else {
      // Items the handler added have no engine item. They become GAction items whose activation
      // reaches OnContextMenuCommand.
      webkit_context_menu_append(menu, ProgramItem(browser.get(), params, item));
    }
  }
  // An empty model shows no menu at all.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace cef_internal
