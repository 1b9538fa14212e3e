// The upgrade window, headless, over a real installation folder and the loopback
// package server: the offer, the consent that downloads, verifies, extracts, installs
// and relaunches, and the failure that brings the client back.
#include "novasel/form/upgrade_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "kit/ui/box.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/label.h"
#include "kit/ui/progress.h"
#include "novasel/main/thread_ids.h"
#include "novasel/modules/install/install_layout.h"
#include "novasel/modules/logic/updater_messages.h"
#include "support/kit_loop.h"
#include "support/pump.h"
#include "update_site.h"

namespace novasel {
namespace {

using novasel_test::Exists;
using novasel_test::ReadFile;
using novasel_test::UpdateSite;

// What the window went through, kept by the test: the window object is gone once the
// flow has ended.
struct Record {
  std::vector<ui::UINT> messages;
  int closeCode = -1;
  double progressAtClose = -1;
  bool Saw(ui::UINT msg) const { return std::find(messages.begin(), messages.end(), msg) != messages.end(); }
};

class RecordingForm : public UpgradeForm {
 public:
  RecordingForm(Record* record, UpdateInfo info, InstallLayout layout)
      : UpgradeForm(std::move(info), std::move(layout)), record_(record) {}
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) override {
    if (msg >= ui::WM_USER) record_->messages.push_back(msg);
    if (msg == ui::WM_CLOSE) {
      record_->closeCode = static_cast<int>(wparam);
      record_->progressAtClose = dynamic_cast<ui::Progress*>(FindControl(L"progress"))->GetFraction();
    }
    return UpgradeForm::HandleMessage(msg, wparam, lparam);
  }

 private:
  Record* record_;
};

class UpgradeFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.serving());
    ASSERT_TRUE(kit_.Start(site_.install("resources"), ui::GlobalManager::ViewKind::kHeadless, {kThreadUI}));
  }
  void TearDown() override { kit_.Stop(); }

  RecordingForm* Open(const UpdateInfo& info) {
    auto* form = ui::MakeWindow<RecordingForm>(&record_, info, InstallLayout(site_.installDir()));
    return OpenUpgradeForm(form) ? form : nullptr;
  }
  std::wstring Text(ui::Window* w, const wchar_t* name) {
    return dynamic_cast<ui::Label*>(w->FindControl(name))->GetText();
  }
  bool Visible(ui::Window* w, const wchar_t* name) { return w->FindControl(name)->IsEffectivelyVisible(); }
  int Page(ui::Window* w) { return dynamic_cast<ui::TabBox*>(w->FindControl(L"tab_main"))->GetCurSel(); }
  bool Quit() { return test_support::QuitRequested(); }

  Record record_;
  UpdateSite site_{KELVORA_SOURCE_DIR "/resources"};
  test_support::KitLoop kit_;
};

TEST_F(UpgradeFormTest, ShowsTheOfferWithTheRowsOfItsKind) {
  struct Row {
    bool forced;
    bool optionalRow, forcedRow, closeButton;
  };
  for (const Row& row : {Row{false, true, false, true}, Row{true, false, true, false}}) {
    UpdateInfo info = site_.Offer();
    info.forceUpgrade = row.forced;
    RecordingForm* form = Open(info);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->GetWindowClassName(), L"UpgradeForm");
    EXPECT_TRUE(form->IsWindowVisible());
    EXPECT_EQ(Page(form), 0);
    EXPECT_EQ(Text(form, L"lb_version"), L"1.4.8.0");
    EXPECT_EQ(Text(form, L"lb_desc"), L"1. 新增消息中心分类筛选\n2. 修复登录窗口偶尔无法输入的问题");
    EXPECT_EQ(Visible(form, L"hbox1"), row.optionalRow) << row.forced;
    EXPECT_EQ(Visible(form, L"hbox2"), row.forcedRow) << row.forced;
    EXPECT_EQ(Visible(form, L"closebtn"), row.closeButton) << row.forced;
    EXPECT_EQ(Visible(form, row.forced ? L"yes_upgrade2" : L"yes_upgrade"), true);
    form->DestroyWindow();
  }
}

TEST_F(UpgradeFormTest, ConsentStopsOurClientDownloadsInstallsAndRelaunches) {
  const pid_t ours = site_.StartRunningClient();
  const pid_t foreign = site_.StartRunningClient(site_.OtherInstallationClient());
  RecordingForm* form = Open(site_.Offer());
  ASSERT_NE(form, nullptr);

  ASSERT_TRUE(form->FindControl(L"yes_upgrade")->Activate());
  EXPECT_EQ(Page(form), 1);
  // Esc on the download page does nothing: 以后再说 is not shown there (the flow below ends
  // in the installation, not in a decline).
  form->DeliverKey(ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  // The client of this installation is killed before the download starts (its end is
  // the kernel's to finish, a moment later on a busy machine); a client of another
  // installation is not touched.
  EXPECT_TRUE(test_support::Eventually([&] { return !site_.IsRunning(ours); }, test_support::kStateDeadline,
                                       std::chrono::milliseconds(20)));
  EXPECT_TRUE(site_.IsRunning(foreign));

  ASSERT_TRUE(test_support::PumpUntil([this] { return Quit(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(record_.Saw(WM_DOWNLOAD_PROGRESS));
  EXPECT_TRUE(record_.Saw(WM_DOWNLOAD_END));
  EXPECT_TRUE(record_.Saw(WM_UNZIP_PROGRESS));
  EXPECT_EQ(record_.closeCode, static_cast<int>(kCloseInstall));
  EXPECT_DOUBLE_EQ(record_.progressAtClose, 1.0);

  ASSERT_TRUE(UpdateSite::WaitForFile(site_.install("client_ran.txt")));
  EXPECT_EQ(ReadFile(site_.install("libquorlin.so")), novasel_test::NewLibrary());
  EXPECT_EQ(ReadFile(site_.install("resources/notes/1.4.8.0.txt")), "release notes");
  EXPECT_EQ(ReadFile(site_.install("Novasel.new")), novasel_test::NewUpdater());
  EXPECT_EQ(ReadFile(site_.install("kelvora" + MakeDateStamp() + "/libquorlin.so")), novasel_test::kOldLibrary);
  EXPECT_FALSE(Exists(site_.install("download/kelvora.zip")));
  EXPECT_TRUE(site_.IsRunning(foreign));
}

TEST_F(UpgradeFormTest, AWrongDigestShowsTheErrorBoxAndBringsTheClientBack) {
  const pid_t ours = site_.StartRunningClient();
  UpdateInfo info = site_.Offer();
  info.md5 = "0123456789abcdef0123456789abcdef";
  info.forceUpgrade = true;
  RecordingForm* form = Open(info);
  ASSERT_NE(form, nullptr);

  ASSERT_TRUE(form->FindControl(L"yes_upgrade2")->Activate());
  EXPECT_TRUE(test_support::Eventually([&] { return !site_.IsRunning(ours); }, test_support::kStateDeadline,
                                       std::chrono::milliseconds(20)));
  ui::Window* box = nullptr;
  ASSERT_TRUE(test_support::PumpUntil([&] { return (box = ui::Window::FindWindowByClass(L"MsgBox")) != nullptr; },
                                      std::chrono::seconds(20)));
  EXPECT_EQ(Text(box, L"content"), L"下载文件失败或MD5校验失败，请稍后重试！");
  EXPECT_EQ(Text(box, L"title"), L"提示");
  EXPECT_EQ(Text(box, L"btn_yes"), L"确定");
  EXPECT_FALSE(Quit());

  ASSERT_TRUE(box->FindControl(L"btn_yes")->Activate());
  ASSERT_TRUE(test_support::PumpUntil([this] { return Quit(); }, std::chrono::seconds(20)));
  EXPECT_EQ(record_.closeCode, static_cast<int>(kCloseAfterError));
  // Nothing was installed, and the old client runs again.
  ASSERT_TRUE(UpdateSite::WaitForFile(site_.install("client_ran.txt")));
  EXPECT_EQ(ReadFile(site_.install("libquorlin.so")), novasel_test::kOldLibrary);
  EXPECT_FALSE(Exists(site_.install("kelvora" + MakeDateStamp())));
}

TEST_F(UpgradeFormTest, WithoutConsentTheClientIsLeftAlone) {
  const pid_t ours = site_.StartRunningClient();
  UpdateInfo info = site_.Offer();
  info.downloadUrl.clear();
  RecordingForm* form = Open(info);
  ASSERT_NE(form, nullptr);

  // An offer without an address stays on the offer, however often it is accepted.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(form->FindControl(L"yes_upgrade")->Activate());
    EXPECT_FALSE(test_support::PumpUntil([&] { return Page(form) != 0 || Quit(); }, std::chrono::milliseconds(20)));
  }
  // Declining ends the updater; the client keeps running and is not started again.
  ASSERT_TRUE(form->FindControl(L"no_upgrade")->Activate());
  ASSERT_TRUE(test_support::PumpUntil([this] { return Quit(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(site_.IsRunning(ours));
  EXPECT_FALSE(Exists(site_.install("client_ran.txt")));
}

}  // namespace
}  // namespace novasel
