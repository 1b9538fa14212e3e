#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <json/writer.h>
#include <spdlog/sinks/ostream_sink.h>

#include "client/core/client_constants.h"
#include "client/core/client_settings.h"
#include "client/form/main_window_link.h"
#include "client/form/msg_form.h"
#include "client/form/notify_form.h"
#include "client/form/tray_icon.h"
#include "client/logic/push_message.h"
#include "client/logic/user_api.h"
#include "kit/base/message_loop.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/label.h"
#include "kit/ui/list_box.h"
#include "publib/common/utility/client_logger.h"
#include "support/kit_loop.h"
#include "support/temp_directory.h"
#include "standin_webapi.h"

namespace notify_test {

using test_support::Pump;
using test_support::PumpUntil;

namespace fs = std::filesystem;

// A pushed message's text as the messaging server sends it.
inline std::string PushText(int type, const std::string& text, bool notify = true, long long org = 501,
                            const std::string& extra = "") {
  return R"({"msgTitle": "新订单", "msgContent": ")" + text + R"(", "metadata": {"messageType": )" +
         std::to_string(type) + R"(, "messageTypeName": "类型)" + std::to_string(type) + R"(", "notify": )" +
         (notify ? "true" : "false") + R"(, "recipientOrgId": )" + std::to_string(org) +
         R"(, "recipientOrgName": "演示门店")" + extra + "}}";
}

// The metadata member that carries a detail address: "extraMap.data" holds JSON text
// whose "data" holds JSON text with "urlWeb".
inline std::string DetailExtra(const std::string& url) {
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  Json::Value inner;
  inner["urlWeb"] = url;
  Json::Value data;
  data["data"] = Json::writeString(compact, inner);
  return R"(, "extraMap": {"data": )" + Json::writeString(compact, Json::Value(Json::writeString(compact, data))) + "}";
}

// A main window as far as the tray icon is concerned: it owns the icon and hands every
// window message to it first.
class FakeMainForm : public ui::WindowImplBase {
 public:
  explicit FakeMainForm(TrayIcon::Intervals intervals) : tray(intervals) {}
  std::wstring GetSkinFolder() override { return L"test"; }
  std::wstring GetSkinFile() override { return L"main.xml"; }
  std::wstring GetWindowClassName() const override { return L"FakeMainForm"; }
  void InitWindow() override { tray.Add(*this, "", L"测试"); }
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM w, ui::LPARAM l) override {
    if (tray.HandleMessage(msg, w, l)) return 0;
    return WindowImplBase::HandleMessage(msg, w, l);
  }
  void OnFinalMessage() override { tray.Delete(); }
  TrayIcon tray;
};

// The kit (headless unless a test starts GTK) on a throw-away copy of the resources, the
// UI loop on the test thread under both UI ids, every switch of the notifications on, a
// clock the test sets, the stand-in web API when a test asks for it, and what left the
// client: sounds, jumps to addresses, tray menus, settings dialogs and log lines.
class NotifyFixture : public test_support::KitLoopTest {
 protected:
  static test_support::StandinWebApi& server() {
    static test_support::StandinWebApi instance;
    return instance;
  }

  // The stand-in web API, back at its start-up state, for the category query, the
  // pictures and the tenant change.
  void UseWebApi() {
    ASSERT_TRUE(server().running()) << "the stand-in web API did not start";
    server().control(R"({"reset": true})");
    manager_ = std::make_unique<ApiManager>(server().endpoint());
    MsgForm::Environment env = BaseEnvironment();
    env.api = manager_.get();
    AvatarDownloadOptions avatars;
    avatars.avatarDir = dir_.path() + "/avatars/";
    avatars.caFile = server().caFile();
    env.avatars = avatars;
    MsgForm::SetEnvironment(env);
    NotifyForm::Environment toast_env = BaseToastEnvironment();
    toast_env.api = manager_.get();
    NotifyForm::SetEnvironment(toast_env);
  }
  ApiManager& manager() { return *manager_; }
  void misbehave(const std::string& method, const std::string& behaviour) {
    server().control(R"({"methods": {")" + method + R"(": )" + behaviour + "}}");
  }

  MsgForm::Environment BaseEnvironment() {
    MsgForm::Environment env;
    env.queryDelay = std::chrono::milliseconds(1);
    env.playSound = [this](const std::string& path) { sounds_.push_back(path); };
    return env;
  }
  NotifyForm::Environment BaseToastEnvironment() {
    NotifyForm::Environment env;
    env.clock = [this] { return now_; };
    env.tick = std::chrono::milliseconds(5);
    return env;
  }

  std::vector<int> UiThreads() const override { return {kThreadUI, kThreadUIAlias}; }
  void PrepareResources() override {
    const fs::path skin = fs::path(Resources()) / "themes/default/test/main.xml";
    fs::create_directories(skin.parent_path());
    std::ofstream(skin) << R"(<Window size="400,300"><VBox bkcolor="bk_wnd"/></Window>)";
  }

  void SetUp() override {
    cwd_ = std::make_unique<test_support::ScopedCurrentDirectory>(dir_.path());
    log_ = std::make_shared<std::ostringstream>();
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(*log_);
    GetClientLogger()->flush();  // the logger's writer thread is done with its sink list
    GetClientLogger()->sinks().push_back(sink_);

    KitLoopTest::SetUp();
    if (HasFatalFailure()) return;

    MsgForm::SetEnvironment(BaseEnvironment());
    NotifyForm::SetEnvironment(BaseToastEnvironment());

    SetSwitches(true, true, true);
  }

  void TearDown() override {
    for (ui::Window* w : ui::Window::GetAllWindows()) w->DestroyWindow();
    Pump();
    GetMainWindowLink() = saved_link_;
    MsgForm::SetEnvironment({});
    NotifyForm::SetEnvironment({});
    KitLoopTest::TearDown();
    GetClientLogger()->flush();
    auto& sinks = GetClientLogger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    cwd_.reset();
  }


  static void SetSwitches(bool notify, bool audio, bool splash) {
    ClientSettings& settings = ClientSettings::GetInstance();
    settings.SetEnableSysNotify(notify);
    settings.SetEnableSysAudio(audio);
    settings.SetEnableSysSplash(splash);
  }

  // A main window with its tray icon, standing in for the real one in the main-window link.
  FakeMainForm* OpenMainWindow(TrayIcon::Intervals intervals = {std::chrono::milliseconds(10),
                                                                 std::chrono::milliseconds(10)}) {
    auto* form = ui::MakeWindow<FakeMainForm>(intervals);
    if (!form->Create(nullptr, L"", {})) return nullptr;
    MainWindowLink& link = GetMainWindowLink();
    link.mainWindow = [id = form->GetId()] { return ui::Window::FromId(id); };
    link.jumpUrl = [this](const std::string& url) { jumps_.push_back(url); };
    link.popupTrayMenu = [this](ui::UiPoint point) { menus_.push_back(point); };
    link.showSettings = [this] { ++settings_dialogs_; };
    return form;
  }

  // A pushed message as the messaging thread hands it to the windows.
  static PushMessage Push(int type, const std::string& text, bool notify = true, long long org = 501,
                          const std::string& extra = "") {
    return Read(PushText(type, text, notify, org, extra));
  }
  static PushMessage Read(const std::string& content) {
    std::optional<PushMessage> message = ReadPushMessage("online_push_notification", content);
    EXPECT_TRUE(message.has_value()) << content;
    return message.value_or(PushMessage());
  }


  static std::wstring LabelText(ui::Window* w, const wchar_t* name) {
    auto* label = dynamic_cast<ui::Label*>(w->FindControl(name));
    return label ? label->GetText() : L"<missing>";
  }

  // Every line logged before the call (the logger writes on a thread of its own).
  std::string Log() const {
    GetClientLogger()->flush();
    return log_->str();
  }

  const MainWindowLink saved_link_ = GetMainWindowLink();
  std::unique_ptr<test_support::ScopedCurrentDirectory> cwd_;
  std::shared_ptr<std::ostringstream> log_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::unique_ptr<ApiManager> manager_;
  std::int64_t now_ = 1'800'000'000;
  std::vector<std::string> sounds_;
  std::vector<std::string> jumps_;
  std::vector<ui::UiPoint> menus_;
  int settings_dialogs_ = 0;
};

}  // namespace notify_test
