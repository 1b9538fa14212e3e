// The update check against the stand-in web API's offer, with a fake updater in a
// temporary installation that records its command line, settings in a temporary
// "config.ini" and an injected clock.
#include "client/modules/update/check_update_thread.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <fstream>
#include <sstream>

#include "client/core/client_constants.h"
#include "client/core/client_settings.h"
#include "client/logic/json_reader.h"
#include "client/modules/update/novasel_impl.h"
#include "support/kit_loop.h"
#include "support/pump.h"
#include "support/temp_directory.h"
#include "log_capture.h"
#include "webapi_fixture.h"

namespace {

using namespace std::chrono_literals;
using test_support::ReadFile;
using test_support::TempDirectory;
using test_support::WriteFile;

constexpr int64_t kNow = 1800000000;  // fits the 32 bits that config.ini keeps
constexpr int64_t kDay = 86400;

class CheckUpdateTest : public test_support::WebApiTest {
 protected:
  void SetUp() override {
    WebApiTest::SetUp();
    ASSERT_TRUE(kit_.StartLoop({kThreadUI}));
    // The fake updater writes its argument count and its first argument beside itself.
    const std::string updater = install_.File("Novasel");
    WriteFile(updater, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.arg\"\nprintf '%s' \"$#\" > \"$0.argc\"\n");
    ::chmod(updater.c_str(), 0755);
  }
  void TearDown() override { kit_.Stop(); }

  void Offer(const std::string& offer) { server().control(R"({"offer": )" + offer + "}"); }
  void WriteConfig(int64_t last_check, int interval) {
    WriteFile(config_, "[Cache]\nlastCheckUpdateTime=" + std::to_string(last_check) +
                           "\n[Upgrade]\ncheckUpdateInterval=" + std::to_string(interval) + "\n");
  }
  // Runs one check to its end, as MainThread does.
  void RunCheck() {
    settings_ = std::make_unique<ClientSettings>(config_);
    CheckUpdateThread::Options options;
    options.api = &manager();
    options.settings = settings_.get();
    options.installDirectory = install_.path() + "/";
    options.now = [] { return kNow; };
    options.retryInterval = 10ms;
    CheckUpdateThread thread(options);
    thread.Start();
    thread.Join();
  }
  // The updater's start shows within `deadline`; the checks that it does not start give it
  // kNoUpdater to show up.
  static constexpr std::chrono::milliseconds kNoUpdater = 2s;
  bool UpdaterStarted(std::chrono::milliseconds deadline = test_support::kStateDeadline) {
    return test_support::PumpUntil([&] { return test_support::ReadFile(install_.File("Novasel.argc")) == "1"; },
                                   deadline);
  }
  bool QuitRequested() {
    return test_support::PumpUntil([] { return test_support::QuitRequested(); }, 200ms);
  }
  int64_t StoredCheckTime() { return ClientSettings(config_).LastCheckUpdateTime(); }

  test_support::KitLoop kit_;
  TempDirectory install_;
  std::string config_ = install_.File("config.ini");
  std::unique_ptr<ClientSettings> settings_;
};

TEST_F(CheckUpdateTest, SameVersionStartsNothing) {
  WriteConfig(0, 3);
  Offer(R"({"version": "1040600", "versionName": "1.4.6.0", "forceUpgrade": true})");
  RunCheck();
  EXPECT_FALSE(UpdaterStarted(kNoUpdater));
  EXPECT_FALSE(QuitRequested());
  EXPECT_EQ(StoredCheckTime(), 0);
}

TEST_F(CheckUpdateTest, NewerCodeWithoutVersionNameIsNoUpdate) {
  WriteConfig(0, 3);
  Offer(R"({"version": "1040601", "versionName": ""})");
  RunCheck();
  EXPECT_FALSE(UpdaterStarted(kNoUpdater));
}

TEST_F(CheckUpdateTest, OptionalOfferWaitsForTheIntervalSinceTheLastOffer) {
  struct Row {
    const char* name;
    int64_t lastCheck;
    bool offered;
  };
  const Row rows[] = {
      {"never offered", 0, true},
      {"2 days 23 hours ago", kNow - 3 * kDay + 3600, false},
      {"exactly 3 days ago", kNow - 3 * kDay, true},
      {"clock set back: 3 days ahead", kNow + 3 * kDay, true},
      {"clock set back: 1 day ahead", kNow + kDay, false},
  };
  Offer(R"({"version": "1040601", "versionName": "1.4.6.1", "forceUpgrade": false})");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(install_.File("Novasel.argc").c_str());
    WriteConfig(row.lastCheck, 3);
    RunCheck();
    EXPECT_EQ(UpdaterStarted(row.offered ? test_support::kStateDeadline : kNoUpdater), row.offered);
    EXPECT_EQ(StoredCheckTime(), row.offered ? kNow : row.lastCheck);
    EXPECT_FALSE(QuitRequested());
  }
}

TEST_F(CheckUpdateTest, ForcedOfferStartsTheUpdaterWithTheOfferAndEndsTheClient) {
  WriteConfig(kNow - 3600, 3);  // offered an hour ago: a forced update ignores that
  // Texts that a shell would act on travel as plain data.
  const std::string desc = "修复问题\n\"; touch pwned; echo '$(id)' `id` & | >x";
  Json::Value offer;
  offer["version"] = "1040700";
  offer["versionName"] = "1.4.7.0";
  offer["forceUpgrade"] = true;
  offer["downloadUrl"] = "https://localhost/p kg.zip?a=1&b=2";
  offer["md5"] = "0123456789abcdef0123456789abcdef";
  offer["desc"] = desc;
  Offer(Json::FastWriter().write(offer));
  RunCheck();

  ASSERT_TRUE(UpdaterStarted());
  const auto command = json_reader::parseStrict(ReadFile(install_.File("Novasel.arg")));
  ASSERT_TRUE(command);
  EXPECT_EQ((*command)["desc"].asString(), desc);
  EXPECT_EQ((*command)["downloadUrl"].asString(), "https://localhost/p kg.zip?a=1&b=2");
  EXPECT_TRUE((*command)["forceUpgrade"].asBool());
  EXPECT_EQ((*command)["md5"].asString(), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ((*command)["version"].asString(), "1040700");
  EXPECT_EQ((*command)["versionName"].asString(), "1.4.7.0");
  EXPECT_FALSE(std::ifstream(install_.File("pwned")).good());
  EXPECT_TRUE(QuitRequested());
  EXPECT_EQ(StoredCheckTime(), kNow - 3600) << "a forced offer leaves the offer time";
}

TEST_F(CheckUpdateTest, ForcedOfferWithoutUpdaterStillEndsTheClient) {
  std::remove(install_.File("Novasel").c_str());
  WriteConfig(0, 3);
  Offer(R"({"version": "1040700", "versionName": "1.4.7.0", "forceUpgrade": true})");
  RunCheck();
  EXPECT_TRUE(QuitRequested());
}

TEST_F(CheckUpdateTest, GivesUpAfterThreeFailedTries) {
  WriteConfig(0, 3);
  Offer(R"({"version": "1040601", "versionName": "1.4.6.1"})");
  misbehave("resourcecenter.getMaxVersionOnlineUpgrade", R"({"mode": "nonjson", "times": 3})");
  test_support::LogCapture log;
  RunCheck();
  // The logger writes on a thread of its own: the last line may land just after the join.
  test_support::PumpUntil([&] { return log.Count("check update error,over limit,terminate") > 0; });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(log.Count("check update error,retry...curTimes=" + std::to_string(i)), 1);
  EXPECT_EQ(log.Count("check update error,over limit,terminate"), 1);
  EXPECT_FALSE(UpdaterStarted(kNoUpdater));
}

TEST(CNovaselImplTest, VersionToNumber) {
  const std::pair<const char*, int32_t> rows[] = {
      {"1.4.6.0", 1040600}, {"1.4.6", 0},      {"1.120.3.4", 1990304}, {"..1.4.6.0", 1040600},
      {"1.4.6.0.", 1040600}, {"1..4.6.0", 1040600}, {"1.4.6.0.1", 0}, {" 2.3x.4.5", 2030405}, {"", 0},
  };
  for (const auto& [text, number] : rows) EXPECT_EQ(CNovaselImpl::VersionToNumber(text), number) << text;
  EXPECT_EQ(CNovaselImpl::VersionCodeToNumber("1040601"), 1040601);
  EXPECT_EQ(CNovaselImpl::VersionCodeToNumber("1040601beta"), 1040601);
  EXPECT_EQ(CNovaselImpl::VersionCodeToNumber("v2"), -1);
  EXPECT_EQ(CNovaselImpl::VersionCodeToNumber("99999999999"), -1);
}

// The updater reads this layout; it is the styled writer's, keys in byte order.
TEST(CNovaselImplTest, CommandLineLayout) {
  CNovaselImpl offer;
  offer.desc = "d";
  offer.downloadUrl = "u";
  offer.forceUpgrade = false;
  offer.md5 = "m";
  offer.version = "v";
  offer.versionName = "n";
  EXPECT_EQ(offer.CommandLine(),
            "{\n"
            "   \"desc\" : \"d\",\n"
            "   \"downloadUrl\" : \"u\",\n"
            "   \"forceUpgrade\" : false,\n"
            "   \"md5\" : \"m\",\n"
            "   \"version\" : \"v\",\n"
            "   \"versionName\" : \"n\"\n"
            "}\n");
}

}  // namespace
