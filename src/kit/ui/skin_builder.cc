/*
 * Turns a skin XML file into a tree of controls. Build and BuildInto load and parse the file, then
 * hand the top element to BuildChildren. BuildChildren walks the child elements, makes each
 * control through CreateControl, applies its attributes and recurses into boxes. An Include
 * element loads another file through BuildInto, into the same parent. A Context carries the file
 * name used in log lines, the folder that relative paths resolve against, and the include depth;
 * it is copied down the recursion.
 */
#include "kit/ui/skin_builder.h"

#include <pugixml.hpp>

#include "kit/base/kit_log.h"
#include "kit/base/string_util.h"
#include "kit/ui/attribute_util.h"
#include "kit/ui/button.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/label.h"
#include "kit/ui/list_box.h"
#include "kit/ui/option.h"
#include "kit/ui/progress.h"
#include "kit/ui/rich_edit.h"

namespace ui {
namespace {

// Keeps the trailing slash so a name can be appended directly: "skins/main.xml" gives "skins/",
// and a path with no '/' gives "".
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Per-file state for BuildChildren: `file` appears in error messages, `folder` resolves Include
// paths and is handed to each control, and `depth` is checked before an Include is followed.
struct Context {
  std::string file;
  std::string folder;
  int depth = 0;
};

}  // namespace

// The custom callback is asked first, so it can take over a built-in tag as well as add new ones.
// A null result means the tag is unknown, and the caller skips that element.
std::unique_ptr<Control> SkinBuilder::CreateControl(const std::wstring& tag) {
  if (create_custom_) {
    if (auto custom = create_custom_(tag)) return custom;
  }
  if (tag == L"Control") return std::make_unique<Control>();
  if (tag == L"Label") return std::make_unique<Label>();
  if (tag == L"Button") return std::make_unique<Button>();
  if (tag == L"Option") return std::make_unique<Option>();
  if (tag == L"CheckBox") return std::make_unique<CheckBox>();
  if (tag == L"RichEdit") return std::make_unique<RichEdit>();
  if (tag == L"Progress") return std::make_unique<Progress>();
  if (tag == L"Box") return std::make_unique<Box>();
  if (tag == L"VBox") return std::make_unique<VBox>();
  if (tag == L"HBox") return std::make_unique<HBox>();
  if (tag == L"TabBox") return std::make_unique<TabBox>();
  // Both tag spellings make the same ListBox class.
  if (tag == L"ListBox" || tag == L"VListBox") return std::make_unique<ListBox>();
  if (tag == L"ListContainerElement") return std::make_unique<ListContainerElement>();
  return nullptr;
}

namespace {

// Logs a missing or unreadable file apart from malformed XML; the malformed case gives pugixml's
// description and byte offset.
bool LoadXml(pugi::xml_document& doc, const std::string& path) {
  const pugi::xml_parse_result result = doc.load_file(path.c_str());
  if (result) return true;
  if (result.status == pugi::status_file_not_found || result.status == pugi::status_io_error) {
    KIT_LOG_ERROR("kit: skin file {} not found", path);
  } else {
    KIT_LOG_ERROR("kit: skin file {}: bad XML ({}) at offset {}", path, result.description(), result.offset);
  }
  return false;
}

void ApplyAttributes(Control* control, const pugi::xml_node& node, const std::string& folder) {
  control->SetSkinFolder(folder);
  // The class first, so the element's own attributes win over it.
  if (auto cls = node.attribute("class")) control->SetClass(nbase::UTF8ToUTF16(cls.value()));
  for (pugi::xml_attribute attr : node.attributes()) {
    // The class was applied above; skipping it here keeps it from being applied twice, after the
    // element's own attributes.
    if (std::string(attr.name()) == "class") continue;
    control->SetAttribute(nbase::UTF8ToUTF16(attr.name()), nbase::UTF8ToUTF16(attr.value()));
  }
}

}  // namespace

// Adds the children of `node` to `parent`. False when an include failed.
static bool BuildChildren(SkinBuilder* builder, const pugi::xml_node& node, Box* parent, const Context& ctx,
                          const std::function<std::unique_ptr<Control>(const std::wstring&)>& make) {
  for (pugi::xml_node child : node.children()) {
    // Comments, text and processing instructions between elements are ignored.
    if (child.type() != pugi::node_element) continue;
    const std::wstring tag = nbase::UTF8ToUTF16(child.name());
    if (tag == L"Include") {
      // An Include is refused, and the whole build fails, when ctx.depth is above 8.
      if (ctx.depth > 8) {
        KIT_LOG_ERROR("kit: skin file {}: includes nested too deep", ctx.file);
        return false;
      }
      const std::string src = child.attribute("src").value();
      // The src path resolves against the including file's folder. The fragment's controls land in
      // the current parent, beside this element's siblings. Any failure inside it aborts the
      // build.
      if (!builder->BuildInto(GlobalManager::ResolvePath(src, ctx.folder), parent)) return false;
      continue;
    }
    std::unique_ptr<Control> control = make(tag);
    // An unknown tag drops the element and its whole subtree, but its siblings are still built.
    if (!control) {
      KIT_LOG_ERROR("kit: skin file {}: unknown control <{}> at offset {}, skipped", ctx.file, child.name(),
                    child.offset_debug());
      continue;
    }
    ApplyAttributes(control.get(), child, ctx.folder);
    Control* added = parent->Add(std::move(control));
    // Only boxes can hold children. The children of a non-box element are ignored.
    if (auto* box = dynamic_cast<Box*>(added)) {
      Context inner = ctx;
      if (!BuildChildren(builder, child, box, inner, make)) return false;
    }
  }
  return true;
}

std::unique_ptr<Box> SkinBuilder::Build(const std::string& path, SkinWindowInfo* info) {
  const std::string file = GlobalManager::ResolvePath(path);
  pugi::xml_document doc;
  if (!LoadXml(doc, file)) return nullptr;
  pugi::xml_node top = doc.document_element();
  const Context ctx{file, FolderOf(file), 0};
  auto make = [this](const std::wstring& tag) { return CreateControl(tag); };
  // A Window top fills `info` and builds its children into a holder box. Any other top element is
  // built as a single control. `info` is filled only in the Window case.
  if (std::string(top.name()) == "Window") {
    if (info) {
      const UiSize size = ParseSize(nbase::UTF8ToUTF16(top.attribute("size").value()));
      const UiSize min = ParseSize(nbase::UTF8ToUTF16(top.attribute("mininfo").value()));
      info->size = UiSize{ScaleLength(size.cx), ScaleLength(size.cy)};
      info->min_size = UiSize{ScaleLength(min.cx), ScaleLength(min.cy)};
      // The caption is written as a rect; only its bottom counts, so "0,0,0,32" gives a caption
      // height of ScaleLength(32).
      info->caption_height = ScaleLength(ParseRect(nbase::UTF8ToUTF16(top.attribute("caption").value())).bottom);
      // The window is resizable unless a sizebox is given and is all zero: sizebox="0,0,0,0" makes
      // it fixed, and no sizebox at all leaves it resizable.
      info->resizable = !top.attribute("sizebox") ||
                        !(ParseRect(nbase::UTF8ToUTF16(top.attribute("sizebox").value())) == UiRect{});
      UiRect band = ParseRect(nbase::UTF8ToUTF16(top.attribute("sizebox").value()));
      // With no sizebox but a nonzero mininfo, the band defaults to 4 on each edge before scaling.
      // With neither, it stays empty.
      if (!top.attribute("sizebox") && (min.cx > 0 || min.cy > 0)) band = UiRect{4, 4, 4, 4};
      info->size_box = UiRect{ScaleLength(band.left), ScaleLength(band.top), ScaleLength(band.right),
                              ScaleLength(band.bottom)};
    }
    auto holder = std::make_unique<Box>();
    if (!BuildChildren(this, top, holder.get(), ctx, make)) return nullptr;
    // One box under <Window> is the root itself.
    if (holder->GetCount() == 1 && dynamic_cast<Box*>(holder->GetItemAt(0))) {
      std::unique_ptr<Control> only = holder->Detach(holder->GetItemAt(0));
      return std::unique_ptr<Box>(static_cast<Box*>(only.release()));
    }
    return holder;
  }
  // The top control, even one that is itself a box, is placed inside a new Box holder, which
  // becomes the returned root.
  auto holder = std::make_unique<Box>();
  std::unique_ptr<Control> control = make(nbase::UTF8ToUTF16(top.name()));
  if (!control) {
    KIT_LOG_ERROR("kit: skin file {}: unknown control <{}> at the top", file, top.name());
    return nullptr;
  }
  ApplyAttributes(control.get(), top, ctx.folder);
  Control* added = holder->Add(std::move(control));
  if (auto* box = dynamic_cast<Box*>(added)) {
    if (!BuildChildren(this, top, box, ctx, make)) return nullptr;
  }
  return holder;
}

bool SkinBuilder::BuildInto(const std::string& path, Box* parent) {
  const std::string file = GlobalManager::ResolvePath(path);
  pugi::xml_document doc;
  if (!LoadXml(doc, file)) return false;
  // Every fragment starts at depth 1, whoever included it.
  const Context ctx{file, FolderOf(file), 1};
  auto make = [this](const std::wstring& tag) { return CreateControl(tag); };
  pugi::xml_node top = doc.document_element();
  if (std::string(top.name()) == "Window") return BuildChildren(this, top, parent, ctx, make);
  pugi::xml_document wrapper;
  // A copy of the single top element is put under a new <Window>, so BuildChildren adds it to
  // `parent` as one child, the same as a Window-topped file.
  wrapper.append_child("Window").append_copy(top);
  return BuildChildren(this, wrapper.document_element(), parent, ctx, make);
}

}  // namespace ui
