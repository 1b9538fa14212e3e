// Builds control trees from skin files (XML read with pugixml). A window skin is
//   <Window size="w,h" mininfo="w,h" caption="0,0,0,h"> <VBox ...> ... </VBox> </Window>
// and a fragment (a list row, a tab page) is the same with one control under <Window>.
// Tags: Control, Label, Button, Option, CheckBox, RichEdit, Progress, Box, VBox, HBox,
// TabBox, ListBox, ListContainerElement, Include (src="other.xml"), and whatever the
// custom-control callback makes. A missing file, bad XML or an unknown tag is logged
// with the file and where; unknown tags are skipped, the others fail the build.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/ui/box.h"

namespace ui {

// Window attributes read from the <Window> element (sizes scaled).
struct SkinWindowInfo {
  UiSize size;
  UiSize min_size;
  int caption_height = 0;  // the top band that drags the window
  bool resizable = true;
  // The bands along the edges that resize the window with the mouse ("sizebox"); a
  // resizable skin that gives a minimum size ("mininfo") and no sizebox gets 4 pixels.
  UiRect size_box;
};

class SkinBuilder {
 public:
  using CreateControlCallback = std::function<std::unique_ptr<Control>(const std::wstring& tag)>;

  explicit SkinBuilder(CreateControlCallback create_custom = nullptr) : create_custom_(std::move(create_custom)) {}

  // `path` is resolved below the theme folder unless absolute. Returns the root box
  // (a plain control at the top is wrapped in a Box), or null on failure.
  std::unique_ptr<Box> Build(const std::string& path, SkinWindowInfo* info = nullptr);
  // Builds a fragment and adds its controls into `parent`; false on failure.
  bool BuildInto(const std::string& path, Box* parent);

 private:
  std::unique_ptr<Control> CreateControl(const std::wstring& tag);

  CreateControlCallback create_custom_;
};

}  // namespace ui
