// A throw-away resource folder with the real theme files plus the test's own skins, the
// kit started on it (headless unless a test asks for GTK), a UI loop on the test thread
// registered as thread 0, and the kit's log lines captured.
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
#include "support/kit_loop.h"

namespace kit_test {

namespace fs = std::filesystem;
using test_support::Pump;
using test_support::PumpUntil;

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

// The kit layer's fixture (support/kit_loop.h) with the kit's log lines captured and the
// test's own skins.
class KitFixture : public test_support::KitLoopTest {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    log_ = std::make_shared<std::ostringstream>();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*log_);
    spdlog::drop("both");
    spdlog::register_logger(std::make_shared<spdlog::logger>("both", sink));
    KitLoopTest::SetUp();
  }

  void TearDown() override {
    KitLoopTest::TearDown();
    spdlog::drop("both");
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

  std::string Log() const { return log_->str(); }

  fs::path root_;
  std::shared_ptr<std::ostringstream> log_;
};

}  // namespace kit_test
