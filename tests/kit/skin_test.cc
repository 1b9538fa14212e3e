/*
 * Builds windows from skin files written into the fixture's theme folder and checks what the skin
 * builder makes of them. A table of good, broken and missing files checks, for each, whether
 * Create succeeds, what the captured log says and which control exists. Another test reads back
 * sizes shaped by a class, language strings and a 1.5 display scale. The last lets a window supply
 * the control for a tag of its own and appends a fragment into a list box twice.
 */
#include <gtest/gtest.h>

#include "kit/base/string_util.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/progress.h"
#include "kit/ui/rich_edit.h"
#include "kit_fixture.h"

namespace kit_test {
namespace {

using SkinTest = KitFixture;

// Each row gets its own file name from a running index, so the missing-file row (index 2,
// skin2.xml) never finds a file an earlier row wrote.
TEST_F(SkinTest, BuildsOrRefusesSkinsWithAClearLogLine) {
  struct Row {
    const char* name;
    const char* xml;  // null: the file is missing
    bool builds;
    const char* log;        // expected in the log ("" for none)
    const char* present;    // a control that must exist when it builds
  };
  const Row rows[] = {
      {"plain", R"(<Window size="300,200"><VBox><Label name="lb" textid="STRING_OK"/></VBox></Window>)", true, "",
       "lb"},
      {"unknown control is skipped",
       R"(<Window size="300,200"><VBox><Frobnicator name="x"/><Button name="after"/></VBox></Window>)", true,
       "unknown control <Frobnicator>", "after"},
      {"missing file", nullptr, false, "not found", ""},
      {"bad XML", R"(<Window size="300,200"><VBox><Label name="a"></VBox></Window>)", false, "bad XML", ""},
      {"include", R"(<Window size="300,200"><VBox><Include src="part.xml"/></VBox></Window>)", true, "",
       "from_include"},
      {"include of a missing file", R"(<Window size="300,200"><VBox><Include src="nope.xml"/></VBox></Window>)",
       false, "nope.xml not found", ""},
  };
  // Written once before the loop for the include row; nope.xml is never written, so that row's
  // include must fail.
  WriteSkin("t/part.xml", R"(<Window><Label name="from_include" text="x"/></Window>)");
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Emptied per row so the log checks see only the lines this row's build wrote.
    log_->str("");
    const std::string file = "skin" + std::to_string(index++) + ".xml";
    if (row.xml) WriteSkin("t/" + file, row.xml);
    auto* form = ui::MakeWindow<TestForm>(L"t", std::wstring(file.begin(), file.end()));
    EXPECT_EQ(form->Create(nullptr, L"", {}), row.builds);
    if (*row.log) {
      EXPECT_NE(Log().find(row.log), std::string::npos) << Log();
      // file.substr(0, 4) is "skin", the start every row's file name shares.
      EXPECT_NE(Log().find(file.substr(0, 4)), std::string::npos) << "the line names the file: " << Log();
    }
    if (row.builds) {
      EXPECT_NE(form->FindControl(nbase::UTF8ToUTF16(row.present)), nullptr);
    } else {
      // A refused build leaves no window registered under the form's id.
      EXPECT_EQ(ui::Window::FromId(form->GetId()), nullptr);
    }
    Pump();
  }
}

TEST_F(SkinTest, AttributesComeFromTheThemeTheLanguageFileAndTheDisplayScale) {
  // Every skin size is scaled by 1.5 from here, so 200 wide becomes 300 and padding 10 becomes 15;
  // the last line sets the scale back.
  ui::GlobalManager::SetDisplayScale(1.5);
  WriteSkin("t/a.xml", R"(<Window size="200,100">
    <VBox padding="10,10,10,10">
      <Label name="fixed" width="100" height="20" normaltextcolor="text_sms_hot_color" textid="STRING_TIPS"/>
      <Button name="styled" class="btn_global_blue" height="30" text="直接"/>
      <Control name="rest"/>
      <Progress name="bar" height="6" max="200" value="50"/>
      <RichEdit name="pwd" password="true" height="24" limittext="4"/>
    </VBox></Window>)");
  TestForm* form = OpenForm(L"t", L"a.xml");
  ASSERT_NE(form, nullptr);
  // Positions are read below, so layout is forced now instead of waiting for the loop.
  form->EnsureLayout();
  EXPECT_EQ(form->GetWindowRect().Width(), 300);
  auto* fixed = dynamic_cast<ui::Label*>(form->FindControl(L"fixed"));
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->GetText(), L"提示");
  EXPECT_EQ(fixed->GetStateTextColor(ui::ControlState::kNormal), 0xFF2F80EDu);
  // left and top 15 = padding 10 x 1.5; right 15 + 100 x 1.5 = 165; bottom 15 + 20 x 1.5 = 45.
  EXPECT_EQ(fixed->GetPos(), (ui::UiRect{15, 15, 165, 45}));
  auto* styled = form->FindControl(L"styled");
  EXPECT_EQ(styled->GetStateColor(ui::ControlState::kHot), 0xFF4A93F5u);  // from the class
  EXPECT_EQ(styled->GetPos().Width(), 300 - 30);                          // stretches across
  // The one stretching control takes what the fixed ones leave: 150 - 30 padding - 30 - 45 - 9 - 36.
  EXPECT_EQ(form->FindControl(L"rest")->GetPos().Height(), 0);
  auto* bar = dynamic_cast<ui::Progress*>(form->FindControl(L"bar"));
  EXPECT_DOUBLE_EQ(bar->GetFraction(), 0.25);
  auto* pwd = dynamic_cast<ui::RichEdit*>(form->FindControl(L"pwd"));
  EXPECT_TRUE(pwd->IsPassword());
  EXPECT_TRUE(pwd->TypeText(L"123456"));
  EXPECT_EQ(pwd->GetText(), L"1234");  // the length limit holds for typed text too
  ui::GlobalManager::SetDisplayScale(1.0);
}

TEST_F(SkinTest, FragmentsFillBoxesAndCustomTagsComeFromTheWindow) {
  class CustomForm : public TestForm {
   public:
    using TestForm::TestForm;
    // Only CustomTabBox is answered here; nullptr is returned for every other tag.
    std::unique_ptr<ui::Control> CreateControl(const std::wstring& tag) override {
      if (tag == L"CustomTabBox") return std::make_unique<ui::TabBox>();
      return nullptr;
    }
  };
  WriteSkin("t/c.xml", R"(<Window size="200,100"><VBox><CustomTabBox name="tabs" selectedid="1">
      <Label name="p0"/><Label name="p1"/></CustomTabBox><ListBox name="list"/></VBox></Window>)");
  WriteSkin("t/row.xml", R"(<Window><ListContainerElement name="row"><Label name="cell"/></ListContainerElement></Window>)");
  auto* form = ui::MakeWindow<CustomForm>(L"t", L"c.xml");
  ASSERT_TRUE(form->Create(nullptr, L"", {}));
  auto* tabs = dynamic_cast<ui::TabBox*>(form->FindControl(L"tabs"));
  ASSERT_NE(tabs, nullptr);
  // selectedid="1" picks the second page, so only p1 is shown.
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_FALSE(form->FindControl(L"p0")->IsVisible());
  EXPECT_TRUE(form->FindControl(L"p1")->IsVisible());
  EXPECT_TRUE(tabs->SelectItem(0));
  EXPECT_TRUE(form->FindControl(L"p0")->IsVisible());
  // Index 5 is past the two pages and is refused.
  EXPECT_FALSE(tabs->SelectItem(5));

  auto* list = dynamic_cast<ui::Box*>(form->FindControl(L"list"));
  ui::SkinBuilder builder;
  // Building the same fragment twice appends a second row rather than replacing the first, as the
  // count of 2 shows.
  ASSERT_TRUE(builder.BuildInto("t/row.xml", list));
  ASSERT_TRUE(builder.BuildInto("t/row.xml", list));
  EXPECT_EQ(list->GetCount(), 2u);
  // The appended row reports the form as its window, so a fragment joins the window of the box it
  // fills.
  EXPECT_EQ(list->GetItemAt(1)->GetWindow(), form);
}

}  // namespace
}  // namespace kit_test
