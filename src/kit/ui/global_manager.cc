/*
 * Keeps the UI kit's process-wide state in one function-local State reached through S(), and
 * serves it through GlobalManager's static methods. Startup clears any earlier state, picks a GTK
 * or headless backend, takes the display scale from it, points the UI message loop's runner
 * factory at the backend, and then loads the theme's global.xml and the language file. Colour,
 * class and font lookups read maps that global.xml and the Add methods fill; Shutdown empties them
 * and drops the backend. GetBackend makes a headless backend on demand, so cursor calls work even
 * before Startup.
 */
#include "kit/ui/global_manager.h"

#include <unistd.h>

#include <cmath>
#include <map>
#include <memory>

#include <pugixml.hpp>

#include "kit/base/kit_log.h"
#include "kit/base/string_util.h"
#include "kit/ui/attribute_util.h"
#include "kit/ui/control.h"
#include "kit/ui/lang_strings.h"
#include "platform/paths.h"

namespace ui {
namespace {

struct State {
  bool started = false;
  GlobalManager::ViewKind kind = GlobalManager::ViewKind::kHeadless;
  std::unique_ptr<ViewBackend> backend;
  std::string resource_path;
  std::string theme_path;
  std::map<std::wstring, UiColor> colors;
  std::map<std::wstring, std::wstring> classes;
  std::map<std::wstring, FontInfo> fonts;
  FontInfo default_font;
  double scale = 1.0;
  GlobalManager::WindowClassHook class_hook;
};

// Built on the first call and shared by every GlobalManager method.
State& S() {
  static State state;
  return state;
}

// Adds '/' only to a non-empty path that lacks one: "res" becomes "res/", and "" stays "".
std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

bool FileExists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// Walks the root element's direct children and skips unknown tags; a TextColor or Class with a
// name already seen overwrites the earlier entry.
bool LoadGlobalXml(const std::string& path) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_file(path.c_str());
  if (!result) {
    KIT_LOG_ERROR("kit: global resources {}: {} at offset {}", path, result.description(), result.offset);
    return false;
  }
  for (pugi::xml_node node : doc.document_element().children()) {
    const std::string tag = node.name();
    if (tag == "TextColor") {
      S().colors[nbase::UTF8ToUTF16(node.attribute("name").value())] =
          ParseColor(nbase::UTF8ToUTF16(node.attribute("value").value()));
    } else if (tag == "Class") {
      S().classes[nbase::UTF8ToUTF16(node.attribute("name").value())] =
          nbase::UTF8ToUTF16(node.attribute("value").value());
    } else if (tag == "Font") {
      FontInfo font;
      font.family = nbase::UTF8ToUTF16(node.attribute("name").value());
      // Size defaults to 14 and is scaled at load time, so Startup must set the scale first: 14 at
      // scale 1.5 becomes 21.
      font.size = ScaleLength(node.attribute("size").as_int(14));
      font.bold = node.attribute("bold").as_bool();
      font.italic = node.attribute("italic").as_bool();
      font.underline = node.attribute("underline").as_bool();
      GlobalManager::AddFont(nbase::UTF8ToUTF16(node.attribute("id").value()), font,
                             node.attribute("default").as_bool());
    }
  }
  return true;
}

}  // namespace

bool GlobalManager::Startup(const std::string& resource_path, ViewKind kind, const std::string& theme,
                            const std::string& language_file) {
  // Starting from Shutdown lets a second Startup begin with empty maps and a fresh backend.
  Shutdown();
  State& s = S();
  s.resource_path = WithSlash(resource_path);
  // For example, "/app/resources/" plus "themes/default" gives "/app/resources/themes/default/".
  s.theme_path = WithSlash(s.resource_path + theme);
  s.backend = kind == ViewKind::kGtk ? CreateGtkBackend() : CreateHeadlessBackend();
  // Returning here leaves the scale, the loop factory and the started flag unset.
  if (!s.backend) {
    KIT_LOG_ERROR("kit: no display for GTK windows");
    return false;
  }
  s.kind = kind;
  s.scale = s.backend->GetDisplayScale();
  // The factory reads S() when it is called, so it yields nullptr once the backend is gone.
  nbase::MessageLoop::SetUiRunnerFactory([] { return S().backend ? S().backend->CreateLoopRunner() : nullptr; });
  // Set before the files load, so IsStarted is true even when a file fails and Startup returns
  // false.
  s.started = true;
  bool ok = LoadGlobalXml(s.theme_path + "global.xml");
  // The language file is still loaded after a global.xml failure; "&& ok" keeps that earlier
  // failure in the result.
  ok = LangStrings::Load(s.resource_path + language_file) && ok;
  return ok;
}

void GlobalManager::Shutdown() {
  State& s = S();
  nbase::MessageLoop::SetUiRunnerFactory(nullptr);
  s.backend.reset();
  s.colors.clear();
  s.classes.clear();
  s.fonts.clear();
  s.default_font = FontInfo{};
  s.started = false;
  LangStrings::Clear();
}

bool GlobalManager::IsStarted() { return S().started; }
GlobalManager::ViewKind GlobalManager::GetViewKind() { return S().kind; }

std::string GlobalManager::GetDefaultResourcePath() { return platform::ExecutableDirectory() + "resources/"; }

std::string GlobalManager::GetResourcePath() { return S().resource_path; }
std::string GlobalManager::GetThemePath() { return S().theme_path; }

std::string GlobalManager::ResolvePath(const std::string& name, const std::string& folder) {
  if (name.empty() || name[0] == '/') return name;
  if (!folder.empty()) {
    const std::string in_folder = WithSlash(folder) + name;
    // The folder copy is used only if it is readable; the theme fallback is returned without any
    // check.
    if (FileExists(in_folder)) return in_folder;
  }
  return S().theme_path + name;
}

UiColor GlobalManager::GetTextColor(const std::wstring& name) {
  auto it = S().colors.find(name);
  if (it != S().colors.end()) return it->second;
  KIT_LOG_WARN("kit: no colour \"{}\" in the theme", nbase::UTF16ToUTF8(name));
  // An unknown name is logged and gives colour 0.
  return 0;
}

void GlobalManager::AddTextColor(const std::wstring& name, UiColor color) { S().colors[name] = color; }

std::wstring GlobalManager::GetClassAttributes(const std::wstring& name) {
  auto it = S().classes.find(name);
  return it == S().classes.end() ? std::wstring() : it->second;
}

void GlobalManager::AddClass(const std::wstring& name, const std::wstring& list) { S().classes[name] = list; }

FontInfo GlobalManager::GetFont(const std::wstring& id) {
  auto it = S().fonts.find(id);
  // An unknown id falls back to the default font.
  return it == S().fonts.end() ? S().default_font : it->second;
}

void GlobalManager::AddFont(const std::wstring& id, const FontInfo& font, bool is_default) {
  S().fonts[id] = font;
  // The first font added becomes the default until a later font marked default replaces it.
  if (is_default || S().fonts.size() == 1) S().default_font = font;
}

double GlobalManager::GetDisplayScale() { return S().scale; }
// Zero or negative scales become 1.0.
void GlobalManager::SetDisplayScale(double scale) { S().scale = scale > 0 ? scale : 1.0; }

UiRect GlobalManager::GetWorkArea() {
  return S().backend ? S().backend->GetWorkArea() : UiRect{0, 0, 1920, 1040};
}

UiSize GlobalManager::MeasureText(const std::wstring& text, const std::wstring& font_id, int max_width) {
  const FontInfo font = GetFont(font_id);
  if (S().backend) return S().backend->MeasureText(text, font, max_width);
  // The estimate without a backend gives each character font.size width on one line and ignores
  // max_width: five characters at size 14 give 70×14.
  return UiSize{static_cast<int>(text.size()) * font.size, font.size};
}

UiPoint GlobalManager::GetCursorPos() { return GetBackend().GetCursorPos(); }

void GlobalManager::SetCursorPos(UiPoint point) { GetBackend().SetCursorPos(point); }

ViewBackend& GlobalManager::GetBackend() {
  if (!S().backend) S().backend = CreateHeadlessBackend();
  return *S().backend;
}

void GlobalManager::SetWindowClassHook(WindowClassHook hook) { S().class_hook = std::move(hook); }

void GlobalManager::NotifyWindowClass(Window& window, bool created) {
  if (S().class_hook) S().class_hook(window, created);
}

}  // namespace ui
