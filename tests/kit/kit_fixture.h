// A throw-away resource folder with the real theme files plus the test's own skins, the
// headless kit started on it, a UI loop on the test thread registered as thread 0, and the
// kit's log lines captured.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "kit/base/message_loop.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/window_impl_base.h"

namespace kit_test {

namespace fs = std::filesystem;

// A window whose skin the test names; records the window messages it gets.
class TestForm : public ui::WindowImplBase {
 public:
  TestForm(std::wstring folder, std::wstring file) : folder_(std::move(folder)), file_(std::move(file)) {}
  std::wstring GetSkinFolder() override { return folder_; }
  std::wstring GetSkinFile() override { return file_; }
  std::wstring GetWindowClassName() const override { return L"TestForm"; }
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM w, ui::LPARAM l) override {
    if (msg >= ui::WM_USER || msg == ui::WM_TIMER) messages.emplace_back(msg, w);
    return WindowImplBase::HandleMessage(msg, w, l);
  }
  std::vector<std::pair<ui::UINT, ui::WPARAM>> messages;

 private:
  std::wstring folder_, file_;
};

class KitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kit_test_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::copy(fs::path(KELVORA_SOURCE_DIR) / "resources", root_ / "resources", fs::copy_options::recursive);
    log_ = std::make_shared<std::ostringstream>();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*log_);
    spdlog::drop("both");
    spdlog::register_logger(std::make_shared<spdlog::logger>("both", sink));
    ASSERT_TRUE(nbase::ThreadManager::RegisterThread(0));
    ASSERT_TRUE(ui::GlobalManager::Startup((root_ / "resources").string(), ui::GlobalManager::ViewKind::kHeadless));
  }

  void TearDown() override {
    for (ui::Window* w : ui::Window::GetAllWindows()) w->DestroyWindow();
    Pump();
    ui::GlobalManager::Shutdown();
    nbase::ThreadManager::UnregisterThread();
    spdlog::drop("both");
    fs::remove_all(root_);
  }

  // Writes a skin below the theme folder.
  void WriteSkin(const std::string& relative, const std::string& xml) {
    const fs::path path = root_ / "resources/themes/default" / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << xml;
  }

  TestForm* OpenForm(const std::wstring& folder, const std::wstring& file, ui::Window* owner = nullptr) {
    auto* form = ui::MakeWindow<TestForm>(folder, file);
    if (!form->Create(owner, L"", {})) return nullptr;
    form->ShowWindow();
    return form;
  }

  // Runs what is due now (and what that posts) on the UI loop.
  void Pump() {
    loop_.RunUntil([] { return false; }, std::chrono::milliseconds(5));
  }
  bool PumpUntil(const std::function<bool()>& done) { return loop_.RunUntil(done, std::chrono::milliseconds(5000)); }

  std::string Log() const { return log_->str(); }

  nbase::MessageLoop loop_{nbase::MessageLoop::Kind::kUI};
  fs::path root_;
  std::shared_ptr<std::ostringstream> log_;
};

}  // namespace kit_test
