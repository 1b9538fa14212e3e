/*
 * Checks how ClientSettings reads, derives and writes config.ini, each test using a temporary
 * folder with a DataProtector key inside it. A missing or broken file must give the defaults, and
 * the env value from [Cache] rewrites the server addresses. Number settings must be clamped or
 * fall back to their defaults. A save must rewrite only its own keys, keeping every other line,
 * section and CRLF end. The password must be stored sealed under the protector's key and read back
 * empty under another key or after tampering. Saves from a second thread must leave readers
 * working.
 */
#include "client/core/client_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/paths.h"
#include "platform/system_memory.h"
#include "support/temp_directory.h"

namespace {

using test_support::ReadFile;
using test_support::TempDirectory;
using test_support::WriteFile;

// Forty hex characters used as the password digest, so a test can search the saved file for it
// verbatim.
const char kDigest[] = "0123456789abcdef0123456789abcdef01234567";

class ClientSettingsTest : public testing::Test {
 protected:
  // Each call builds a new ClientSettings from the file, so a reload sees exactly what an earlier
  // save wrote.
  std::unique_ptr<ClientSettings> Load() { return std::make_unique<ClientSettings>(config_, protector_); }
  std::unique_ptr<ClientSettings> LoadFrom(const std::string& contents) {
    // The file is overwritten before reading, so no earlier test step's content remains.
    WriteFile(config_, contents);
    return Load();
  }

  TempDirectory dir_;
  // Members are set up in declaration order: dir_ exists before config_ and protector_ take paths
  // inside it.
  std::string config_ = dir_.File("config.ini");
  platform::DataProtector protector_{dir_.File("key/protect.key")};
};

// Every value a missing file must give.
void ExpectDefaults(const ClientSettings& s, const std::string& context) {
  SCOPED_TRACE(context);
  EXPECT_EQ(s.Protocol(), "https");
  EXPECT_EQ(s.BaseDomain(), "app.kelvora.com");
  EXPECT_EQ(s.BaseApiUri(), "api.kelvora.com/web.api");
  EXPECT_EQ(s.WebBaseUrl(), "https://app.kelvora.com");
  EXPECT_EQ(s.ApiBaseUrl(), "https://api.kelvora.com/web.api");
  EXPECT_EQ(s.WebBaseUrl() + s.ResetPwdUri(), "https://app.kelvora.com/resetPassword");
  EXPECT_EQ(s.ChangePwdUri(), "/resetPassword");
  EXPECT_EQ(s.RegisterUri(), "/register");
  EXPECT_EQ(s.HelpUri(), "/helpCenter/list");
  EXPECT_EQ(s.HomePageUrl(), "https://www.kelvora.com/");
  EXPECT_EQ(s.AvatarDir(), platform::ExecutableDirectory() + "resources/avartar/");
  // Only the default key's shape is checked: 32 lowercase hex characters.
  EXPECT_EQ(s.SignKey().size(), 32u);
  EXPECT_EQ(s.SignKey().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(s.CheckUpdateInterval(), 3);
  EXPECT_TRUE(s.EnableSysNotify());
  EXPECT_TRUE(s.EnableSysAudio());
  EXPECT_TRUE(s.EnableSysSplash());
  EXPECT_FALSE(s.IsRememberPWD());
  EXPECT_FALSE(s.AutoLogin());
  EXPECT_EQ(s.UserName(), "");
  EXPECT_EQ(s.Password(), "");
  EXPECT_EQ(s.Env(), "");
  EXPECT_EQ(s.LastCheckUpdateTime(), 0);
}

TEST_F(ClientSettingsTest, MissingOrBrokenFilesGiveTheDefaults) {
  ExpectDefaults(*Load(), "no file");
  const std::pair<const char*, std::string> broken[] = {
      {"empty", ""},
      {"truncated", "[Cache]\nisRememberPWD=Tr"},
      {"garbled binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0[\xff\xfe]=\n\0\0=\x01\n[Setting", 30)},
      {"only a section header", "[Server"},
  };
  for (const auto& [name, contents] : broken) ExpectDefaults(*LoadFrom(contents), name);
}

struct EnvCase {
  const char* name;
  const char* server;  // [Server] lines
  const char* env;
  const char* domain;
  const char* web;
  const char* api;
};

TEST_F(ClientSettingsTest, EnvironmentRuleRewritesTheAddresses) {
  // Trace of the "test" case: "erp.example.com:8080/x" has "test" put before its first ".com" and
  // everything after ".com" dropped, giving "erp.exampletest.com". "prod" keeps the file's values
  // as written, and a host without ".com" is kept whatever env is.
  const EnvCase cases[] = {
      {"no env", "BaseDomain=erp.example.com\nBaseApiUri=api.example.com/web.api\n", "", "erp.example.com",
       "https://erp.example.com", "https://api.example.com/web.api"},
      {"prod keeps the file's values", "Protocol=http\nBaseDomain=erp.example.com:8080/x\nBaseApiUri=api.example.com/v2\n",
       "prod", "erp.example.com:8080/x", "http://erp.example.com:8080/x", "http://api.example.com/v2"},
      {"other env inserted before .com, tail dropped",
       "BaseDomain=erp.example.com:8080/x\nBaseApiUri=api.example.com:9/web.api\n", "test", "erp.exampletest.com",
       "https://erp.exampletest.com", "https://api.exampletest.com/web.api"},
      {"env is case-sensitive", "BaseDomain=a.com\nBaseApiUri=b.com/web.api\n", "Prod", "aProd.com",
       "https://aProd.com", "https://bProd.com/web.api"},
      {"hosts without .com stay", "BaseDomain=10.0.0.5:8080\nBaseApiUri=api.example.cn/web.api\n", "dev",
       "10.0.0.5:8080", "https://10.0.0.5:8080", "https://api.example.cn/web.api"},
      {"only the first .com counts", "BaseDomain=a.com.com\nBaseApiUri=b.com/web.api\n", "x", "ax.com",
       "https://ax.com", "https://bx.com/web.api"},
  };
  for (const EnvCase& c : cases) {
    // Each case writes [Server] with its lines, then [Cache] with its env value, into a fresh
    // file.
    auto s = LoadFrom(std::string("[Server]\n") + c.server + "[Cache]\nenv=" + c.env + "\n");
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s->BaseDomain(), c.domain);
    EXPECT_EQ(s->WebBaseUrl(), c.web);
    EXPECT_EQ(s->ApiBaseUrl(), c.api);
    s->ApplyEnv();  // derived again from what was read, never from the rewritten text
    EXPECT_EQ(s->BaseDomain(), c.domain);
    EXPECT_EQ(s->ApiBaseUrl(), c.api);
  }
}

TEST_F(ClientSettingsTest, UpdateIntervalIsClampedToThreeToThirtyDays) {
  // Values are clamped to 3..30 and read from their leading digits: "45" gives 30, "12days" gives
  // 12, and "abc" or empty falls back to 3.
  const std::pair<const char*, int32_t> cases[] = {
      {"", 3},    {"0", 3},    {"1", 3},   {"3", 3},      {"7", 7},
      {"30", 30}, {"45", 30},  {"abc", 3}, {"12days", 12},
      {"-5", 30},  // read as unsigned: a negative number is a huge one
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(LoadFrom(std::string("[Upgrade]\ncheckUpdateInterval=") + value + "\n")->CheckUpdateInterval(),
              expected)
        << value;
  }
}

TEST_F(ClientSettingsTest, WebProcessMemoryLimitIsAQuarterOfTheMachineUpTo4GiBUnlessSet) {
  const int64_t machine = platform::PhysicalMemoryMiB();
  ASSERT_GT(machine, 0);
  // Expected default: a quarter of physical memory, held to 256..4096 MiB; an 8192 MiB machine
  // gives 2048, and a 32768 MiB one gives 4096.
  const int32_t quarter = static_cast<int32_t>(std::clamp<int64_t>(machine / 4, 256, 4096));
  // A set value of 256 or more is used as written, even above 4096; below 256, zero, negative or
  // not a number falls back to the quarter; "512MB" gives 512 from its digits.
  const std::pair<const char*, int32_t> cases[] = {
      {nullptr, quarter}, {"0", quarter},   {"256", 256},       {"3000", 3000}, {"16384", 16384},
      {"100", quarter},  // too little for a busy page: not used
      {"-512", quarter}, {"abc", quarter}, {"512MB", 512},
  };
  for (const auto& [value, expected] : cases) {
    // nullptr stands for a file with no setting at all: an empty file is written.
    const std::string file = value ? std::string("[Setting]\nwebProcessMemoryLimitMB=") + value + "\n" : "";
    EXPECT_EQ(LoadFrom(file)->WebProcessMemoryLimitMB(), expected) << (value ? value : "(missing)");
  }
  // Read only: a save leaves the line as the user wrote it.
  auto settings = LoadFrom("[Setting]\nwebProcessMemoryLimitMB=100\n");
  ASSERT_TRUE(settings->Save());
  EXPECT_NE(ReadFile(config_).find("webProcessMemoryLimitMB=100"), std::string::npos);
}

TEST_F(ClientSettingsTest, SaveWritesOnlyItsKeysAndKeepsEveryOtherLine) {
  // CRLF ends, a comment line and a SignKey, none of which the save may change.
  const std::string server = "[Server]\r\n; our test service\r\nProtocol=http\r\nBaseDomain=erp.example.com\r\nSignKey=00000000000000000000000000000000\r\n";
  const std::string upgrade = "[Upgrade]\r\ncheckUpdateInterval=7\r\n";
  WriteFile(config_, server + "[Cache]\r\nisRememberPWD=TRUE\r\nextra=kept\r\n" + upgrade + "[Other]\r\nx=y\r\n");
  auto s = Load();
  // The file's "TRUE" reads as false; the save below writes it back as "False".
  EXPECT_FALSE(s->IsRememberPWD());
  s->SetUserName("13800000000");
  s->SetEnableSysAudio(false);
  // 2^40 + 5 does not fit in 32 bits, so the saved and reloaded value shows the time is kept at 64
  // bits.
  const int64_t beyond_32_bits = (int64_t{1} << 40) + 5;
  s->SetLastCheckUpdateTime(beyond_32_bits);
  ASSERT_TRUE(s->Save());

  std::string saved = ReadFile(config_);
  // The [Server] section must stay byte for byte at the file's start, comment and CRLF ends
  // included.
  EXPECT_EQ(saved.find(server), 0u) << saved;
  EXPECT_NE(saved.find("isRememberPWD=False\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("extra=kept\r\n"), std::string::npos);
  EXPECT_NE(saved.find(upgrade), std::string::npos);
  EXPECT_NE(saved.find("[Other]\r\nx=y\r\n"), std::string::npos);
  EXPECT_NE(saved.find("lastCheckUpdateTime=" + std::to_string(beyond_32_bits) + "\r\n"), std::string::npos);
  // [Setting] was absent from the file, so the save adds it with its three flags in this order and
  // the file's CRLF ends.
  EXPECT_NE(saved.find("[Setting]\r\nenableSysNotify=True\r\nenableSysAudio=False\r\nenableSysSplash=True\r\n"),
            std::string::npos)
      << saved;
  EXPECT_EQ(saved.find("env="), std::string::npos);  // an empty env is not written
  // find equal to rfind means "SignKey=" occurs exactly once.
  EXPECT_EQ(saved.find("SignKey="), saved.rfind("SignKey="));  // never written, only kept

  auto reloaded = Load();
  EXPECT_EQ(reloaded->UserName(), "13800000000");
  EXPECT_FALSE(reloaded->EnableSysAudio());
  EXPECT_EQ(reloaded->LastCheckUpdateTime(), beyond_32_bits);
  EXPECT_EQ(reloaded->SignKey(), "00000000000000000000000000000000");
  EXPECT_EQ(reloaded->CheckUpdateInterval(), 7);
}

TEST_F(ClientSettingsTest, SaveWritesANonEmptyEnvAndKeepsTheAddresses) {
  auto s = LoadFrom("[Server]\nBaseDomain=erp.example.com\n[Cache]\nenv=test\n");
  ASSERT_TRUE(s->Save());
  EXPECT_NE(ReadFile(config_).find("env=test\n"), std::string::npos);
  // A save adds no SignKey line when the file had none.
  EXPECT_EQ(ReadFile(config_).find("SignKey"), std::string::npos);
  EXPECT_EQ(ReadFile(config_).find("[Server]\nBaseDomain=erp.example.com\n"), 0u);
  EXPECT_EQ(s->BaseDomain(), "erp.exampletest.com");
  // The file keeps the address the user wrote; the env rewrite happens each time the file is read,
  // here and after the reload alike.
  EXPECT_EQ(Load()->BaseDomain(), "erp.exampletest.com");
}

TEST_F(ClientSettingsTest, RememberedPasswordIsStoredProtected) {
  auto s = Load();
  s->SetRememberPWD(true);
  s->SetPassword(kDigest);
  ASSERT_TRUE(s->Save());
  std::string saved = ReadFile(config_);
  EXPECT_EQ(saved.find(kDigest), std::string::npos) << saved;
  EXPECT_NE(saved.find("password="), std::string::npos);
  EXPECT_EQ(Load()->Password(), kDigest);

  // Another user's key (or none) cannot read it: the password must be typed again.
  EXPECT_EQ(ClientSettings(config_, platform::DataProtector(dir_.File("other/protect.key"))).Password(), "");

  // A save of other settings, by this instance or by a later start, leaves the sealed
  // text as it was; a new password is sealed anew.
  auto sealedText = [this] {
    const std::string text = ReadFile(config_);
    const auto at = text.find("password=");
    // The whole "password=..." line, without its line end.
    return text.substr(at, text.find('\n', at) - at);
  };
  const std::string first = sealedText();
  s->SetAutoLogin(true);
  ASSERT_TRUE(s->Save());
  // Saving other settings leaves an unchanged password's sealed text exactly as it was.
  EXPECT_EQ(sealedText(), first);
  auto later = Load();
  later->SetAutoLogin(false);
  ASSERT_TRUE(later->Save());
  EXPECT_EQ(sealedText(), first);
  later->SetPassword(std::string(kDigest).replace(0, 1, "f"));
  ASSERT_TRUE(later->Save());
  // Only a new password is sealed again, giving different text.
  EXPECT_NE(sealedText(), first);
  EXPECT_EQ(Load()->Password(), std::string(kDigest).replace(0, 1, "f"));

  // An empty digest is written empty.
  s->SetPassword("");
  ASSERT_TRUE(s->Save());
  EXPECT_NE(ReadFile(config_).find("password=\n"), std::string::npos);
}

TEST_F(ClientSettingsTest, OlderClearDigestIsAcceptedAndProtectedByTheNextSave) {
  // A clear 40-hex digest in the file is read as it is.
  auto s = LoadFrom(std::string("[Cache]\npassword=") + kDigest + "\n");
  EXPECT_EQ(s->Password(), kDigest);
  ASSERT_TRUE(s->Save());
  EXPECT_EQ(ReadFile(config_).find(kDigest), std::string::npos);
  EXPECT_EQ(Load()->Password(), kDigest);
}

TEST_F(ClientSettingsTest, TamperedPasswordReadsAsEmpty) {
  auto s = Load();
  s->SetPassword(kDigest);
  ASSERT_TRUE(s->Save());
  std::string saved = ReadFile(config_);
  // 9 skips "password=" and 10 more lands inside the sealed value; one character there is swapped
  // between 'A' and 'B'.
  std::string::size_type value = saved.find("password=") + 9 + 10;
  saved[value] = saved[value] == 'A' ? 'B' : 'A';
  WriteFile(config_, saved);
  EXPECT_EQ(Load()->Password(), "");
  // A value that is neither sealed nor a clear digest also reads as empty.
  EXPECT_EQ(LoadFrom("[Cache]\npassword=not-a-protected-value\n")->Password(), "");
}

TEST_F(ClientSettingsTest, UnwritableFileIsReportedAndLeftAsItWas) {
  ClientSettings s(dir_.File("missing-folder/config.ini"), protector_);
  // The folder does not exist, so the file cannot be created and Save reports false.
  EXPECT_FALSE(s.Save());
  auto with_file = LoadFrom("[Cache]\nuserName=a\n");
  with_file->SetUserName("line\nbreak");  // would inject lines into the file
  // A line break in a value makes Save fail, and the file keeps its earlier bytes.
  EXPECT_FALSE(with_file->Save());
  EXPECT_EQ(ReadFile(config_), "[Cache]\nuserName=a\n");
}

TEST_F(ClientSettingsTest, NotifyMapAndConcurrentUse) {
  auto s = Load();
  EXPECT_EQ(s->FindNotifyByMsgType(7), std::nullopt);
  s->SetNotifyByMsgType(7, false);
  // A later set for the same message type replaces the earlier one.
  s->SetNotifyByMsgType(7, true);
  EXPECT_EQ(s->FindNotifyByMsgType(7), true);

  // The update-check thread saves while the UI thread reads and writes.
  std::thread saver([&] {
    for (int i = 0; i < 20; ++i) {
      s->SetLastCheckUpdateTime(i);
      s->Save();
    }
  });
  for (int i = 0; i < 200; ++i) {
    s->SetUserName("user" + std::to_string(i));
    s->SetNotifyByMsgType(i, i % 2 == 0);
    EXPECT_FALSE(s->WebBaseUrl().empty());
  }
  saver.join();
  // After join, the last save wrote 19, the value of the saver thread's final pass.
  EXPECT_EQ(Load()->LastCheckUpdateTime(), 19);
}

}  // namespace
