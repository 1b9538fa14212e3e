/*
 * Loads the client's settings file into one locked object and writes the user-facing part back.
 * Load reads every key, clamps the update interval and the web-process memory limit, and keeps a
 * backup of each server address. ApplyEnvLocked then derives the live addresses from those backups
 * and env, and Load turns the stored password into the digest the rest of the client sees. Save
 * does the reverse for [Cache] and [Setting], reusing or renewing the sealed password. Every
 * accessor takes mutex_, and ApplyEnvLocked must run only with it held.
 */
#include "client/core/client_settings.h"

#include <algorithm>
#include <vector>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/system_memory.h"
#include "publib/common/utility/client_logger.h"
#include "publib/common/utility/utilcommonapi.h"

namespace {

// Section names of the settings file.
constexpr char kServer[] = "Server";
constexpr char kCache[] = "Cache";
constexpr char kUpgrade[] = "Upgrade";
constexpr char kSetting[] = "Setting";

constexpr char kDefaultProtocol[] = "https";
constexpr char kDefaultBaseDomain[] = "app.kelvora.com";
constexpr char kDefaultBaseApiUri[] = "api.kelvora.com/web.api";
constexpr char kDefaultHomePageUrl[] = "https://www.kelvora.com/";
// Shared with the service; a deployment with another key sets [Server] SignKey.
constexpr char kDefaultSignKey[] = "6b0d3f1e9a8c47d2b5e1c0a97f3d2e84";

constexpr char kProductionEnv[] = "prod";
constexpr char kDotCom[] = ".com";
// A web process of the pages: a quarter of the machine's memory, at most 4 GiB; a limit below
// the least a busy page needs would end the pages over and over.
constexpr int64_t kMaxDefaultWebProcessMemoryMB = 4096;
constexpr int64_t kFallbackWebProcessMemoryMB = 1024;  // the machine's memory cannot be told
constexpr int64_t kMinWebProcessMemoryMB = 256;
// Bounds, in days, that Load clamps checkUpdateInterval into.
constexpr int32_t kMinCheckUpdateInterval = 3;
constexpr int32_t kMaxCheckUpdateInterval = 30;

const char* BoolText(bool value) { return value ? "True" : "False"; }

// Remembered digests written in the clear by older versions: 40 lowercase hex digits.
bool IsClearDigest(const std::string& value) {
  // Only lowercase hex of exactly 40 characters matches; anything else is treated as sealed text
  // by Load.
  return value.size() == 40 && value.find_first_not_of("0123456789abcdef") == std::string::npos;
}

int32_t DefaultWebProcessMemoryMB() {
  // A zero or negative answer means the size is unknown and gives 1024; otherwise a quarter,
  // clamped: 16384 MiB gives 4096, 8192 gives 2048, 512 gives 256.
  const int64_t machine = platform::PhysicalMemoryMiB();
  if (machine <= 0) return static_cast<int32_t>(kFallbackWebProcessMemoryMB);
  return static_cast<int32_t>(std::clamp(machine / 4, kMinWebProcessMemoryMB, kMaxDefaultWebProcessMemoryMB));
}

// The text before the first ".com", followed by `env` and `suffix`; unchanged without ".com".
std::string RewriteForEnv(const std::string& backup, const std::string& env, const std::string& suffix) {
  // Only the first ".com" counts and everything after it is replaced by suffix, which is why the
  // API address passes its path again in suffix.
  std::string::size_type com = backup.find(kDotCom);
  if (com == std::string::npos) return backup;
  return backup.substr(0, com) + env + suffix;
}

}  // namespace

ClientSettings& ClientSettings::GetInstance() {
  // A function-local static, built and loaded on the first call; the directory text is joined to
  // the file name with no separator added.
  static ClientSettings settings(platform::ExecutableDirectory() + "config.ini");
  return settings;
}

// homePageUrl_ is set here from the built-in default only; Load never reads it from the file.
ClientSettings::ClientSettings(std::string config_path, platform::DataProtector protector)
    : config_path_(std::move(config_path)), protector_(std::move(protector)), homePageUrl_(kDefaultHomePageUrl) {
  Load();
}

void ClientSettings::Load() {
  const std::string& path = config_path_;
  auto text = [&path](const char* section, const char* key, const char* fallback) {
    return readIniString(path, section, key, fallback);
  };
  auto flag = [&path](const char* section, const char* key, bool fallback) {
    return readIniBool(path, section, key, fallback);
  };

  // The file is read under the lock, so a reader on another thread never sees a half-loaded mix of
  // old and new values.
  std::lock_guard<std::mutex> lock(mutex_);
  protocol_ = text(kServer, "Protocol", kDefaultProtocol);
  baseApiUri_ = text(kServer, "BaseApiUri", kDefaultBaseApiUri);
  baseDomain_ = text(kServer, "BaseDomain", kDefaultBaseDomain);
  changePwdUri_ = text(kServer, "ChangePwdUri", "/resetPassword");
  resetPwdUri_ = text(kServer, "ResetPwdUri", "/resetPassword");
  registerUri_ = text(kServer, "RegisterUri", "/register");
  helpUri_ = text(kServer, "HelpUri", "/helpCenter/list");
  signKey_ = text(kServer, "SignKey", kDefaultSignKey);
  caFile_ = text(kServer, "CaFile", "");

  isRememberPWD_ = flag(kCache, "isRememberPWD", false);
  autoLogin_ = flag(kCache, "autoLogin", false);
  userName_ = text(kCache, "userName", "");
  std::string stored_password = text(kCache, "password", "");
  env_ = text(kCache, "env", "");
  lastCheckUpdateTime_ = platform::ReadIniInt(config_path_, kCache, "lastCheckUpdateTime", 0);

  // Read as an unsigned number, as the settings file has always been read, then clamped.
  auto interval = static_cast<uint32_t>(platform::ReadIniInt(config_path_, kUpgrade, "checkUpdateInterval", 0));
  // A negative value wraps to a large unsigned number and ends at 30; a missing key reads 0 and
  // becomes 3.
  if (interval < static_cast<uint32_t>(kMinCheckUpdateInterval)) interval = kMinCheckUpdateInterval;
  if (interval > static_cast<uint32_t>(kMaxCheckUpdateInterval)) interval = kMaxCheckUpdateInterval;
  checkUpdateInterval_ = static_cast<int32_t>(interval);

  enableSysNotify_ = flag(kSetting, "enableSysNotify", true);
  enableSysAudio_ = flag(kSetting, "enableSysAudio", true);
  enableSysSplash_ = flag(kSetting, "enableSysSplash", true);
  const int64_t memory_limit = platform::ReadIniInt(config_path_, kSetting, "webProcessMemoryLimitMB", 0);
  webProcessMemoryLimitMB_ = DefaultWebProcessMemoryMB();
  // A file value from 256 up to INT32_MAX replaces the default, so the cast cannot truncate; 0 or
  // a missing key keeps the default silently, and any other value, e.g. 100 or a negative number,
  // keeps it with a warning.
  if (memory_limit >= kMinWebProcessMemoryMB && memory_limit <= INT32_MAX) {
    webProcessMemoryLimitMB_ = static_cast<int32_t>(memory_limit);
  } else if (memory_limit != 0) {
    KLOG_WARN("[Setting] webProcessMemoryLimitMB={} in {} is not used: from {} MiB on; the limit is {} MiB",
              memory_limit, config_path_, kMinWebProcessMemoryMB, webProcessMemoryLimitMB_);
  }

  avatarDir_ = platform::ExecutableDirectory() + "resources/avartar/";
  apiBaseUrl_ = protocol_ + "://" + baseApiUri_;
  // The backups hold the addresses as read from the file; ApplyEnvLocked always derives from them,
  // so calling it again never stacks a second env onto an already rewritten address.
  apiBaseBackup_ = apiBaseUrl_;
  webBaseUrl_ = protocol_ + "://" + baseDomain_;
  webBaseBackup_ = webBaseUrl_;
  domainBackup_ = baseDomain_;
  ApplyEnvLocked();

  // Reset the cached seal first so a reload never reuses a sealed text that belonged to an earlier
  // password.
  sealedPassword_.clear();
  sealedFor_.clear();
  // An empty value or an old clear digest is kept as is; the next Save seals a clear digest, since
  // sealedFor_ is then empty and differs from it.
  if (stored_password.empty() || IsClearDigest(stored_password)) {
    password_ = stored_password;
  } else if (std::optional<std::string> digest = protector_.Unprotect(stored_password)) {
    password_ = *digest;
    sealedPassword_ = stored_password;
    sealedFor_ = password_;
  } else {
    // Text this user's key cannot open leaves no remembered password, and the next Save writes the
    // key empty.
    password_.clear();
    KLOG_WARN("the remembered password of {} cannot be read by this user; it must be typed again", config_path_);
  }
}

bool ClientSettings::Save() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string stored_password;
  // An unchanged password reuses the sealed text from Load or the last Save; an empty password
  // leaves stored_password empty, which clears the key.
  if (!password_.empty() && password_ == sealedFor_) {
    stored_password = sealedPassword_;
  } else if (!password_.empty()) {
    // A new or changed password is sealed once and cached for later saves.
    std::optional<std::string> sealed = protector_.Protect(password_);
    if (sealed) {
      stored_password = *sealed;
      sealedPassword_ = *sealed;
      sealedFor_ = password_;
    } else {
      // Never store the digest in the clear: without the user's key it is not remembered.
      KLOG_WARN("cannot protect the remembered password; it is not stored");
    }
  }

  // [Server], [Upgrade] and webProcessMemoryLimitMB are only read, never written here.
  std::vector<platform::IniEntry> entries = {
      {kCache, "isRememberPWD", BoolText(isRememberPWD_)},
      {kCache, "autoLogin", BoolText(autoLogin_)},
      {kCache, "userName", userName_},
      {kCache, "password", stored_password},
  };
  // An empty env adds no entry; a set one is written and the addresses are derived again from the
  // backups.
  if (!env_.empty()) {
    entries.push_back({kCache, "env", env_});
    ApplyEnvLocked();
  }
  entries.push_back({kCache, "lastCheckUpdateTime", std::to_string(lastCheckUpdateTime_)});
  entries.push_back({kSetting, "enableSysNotify", BoolText(enableSysNotify_)});
  entries.push_back({kSetting, "enableSysAudio", BoolText(enableSysAudio_)});
  entries.push_back({kSetting, "enableSysSplash", BoolText(enableSysSplash_)});

  // On a failed write the members keep their new values; only the file is unchanged.
  if (platform::WriteIniEntries(config_path_, entries)) return true;
  KLOG_WARN("cannot save the settings to {}; the file is left as it was", config_path_);
  return false;
}

void ClientSettings::ApplyEnv() {
  std::lock_guard<std::mutex> lock(mutex_);
  ApplyEnvLocked();
}

void ClientSettings::ApplyEnvLocked() {
  if (env_.empty()) return;
  if (env_ == kProductionEnv) {
    webBaseUrl_ = webBaseBackup_;
    apiBaseUrl_ = apiBaseBackup_;
    baseDomain_ = domainBackup_;
    return;
  }
  webBaseUrl_ = RewriteForEnv(webBaseBackup_, env_, ".com");
  apiBaseUrl_ = RewriteForEnv(apiBaseBackup_, env_, ".com/web.api");
  baseDomain_ = RewriteForEnv(domainBackup_, env_, ".com");
}

// Each generated accessor takes mutex_; getters return by value, so strings leave as copies and
// never as references into guarded members.
#define CLIENT_SETTINGS_GETTER(type, name, field) \
  type ClientSettings::name() const {             \
    std::lock_guard<std::mutex> lock(mutex_);     \
    return field;                                 \
  }
#define CLIENT_SETTINGS_SETTER(type, name, field) \
  void ClientSettings::name(type value) {         \
    std::lock_guard<std::mutex> lock(mutex_);     \
    field = value;                                \
  }

CLIENT_SETTINGS_GETTER(bool, IsRememberPWD, isRememberPWD_)
CLIENT_SETTINGS_SETTER(bool, SetRememberPWD, isRememberPWD_)
CLIENT_SETTINGS_GETTER(bool, AutoLogin, autoLogin_)
CLIENT_SETTINGS_SETTER(bool, SetAutoLogin, autoLogin_)
CLIENT_SETTINGS_GETTER(std::string, UserName, userName_)
CLIENT_SETTINGS_SETTER(const std::string&, SetUserName, userName_)
CLIENT_SETTINGS_GETTER(std::string, Password, password_)
CLIENT_SETTINGS_SETTER(const std::string&, SetPassword, password_)
CLIENT_SETTINGS_GETTER(std::string, Env, env_)
CLIENT_SETTINGS_GETTER(int64_t, LastCheckUpdateTime, lastCheckUpdateTime_)
CLIENT_SETTINGS_SETTER(int64_t, SetLastCheckUpdateTime, lastCheckUpdateTime_)
CLIENT_SETTINGS_GETTER(bool, EnableSysNotify, enableSysNotify_)
CLIENT_SETTINGS_SETTER(bool, SetEnableSysNotify, enableSysNotify_)
CLIENT_SETTINGS_GETTER(bool, EnableSysAudio, enableSysAudio_)
CLIENT_SETTINGS_SETTER(bool, SetEnableSysAudio, enableSysAudio_)
CLIENT_SETTINGS_GETTER(bool, EnableSysSplash, enableSysSplash_)
CLIENT_SETTINGS_SETTER(bool, SetEnableSysSplash, enableSysSplash_)
CLIENT_SETTINGS_GETTER(int32_t, WebProcessMemoryLimitMB, webProcessMemoryLimitMB_)
CLIENT_SETTINGS_GETTER(std::string, Protocol, protocol_)
CLIENT_SETTINGS_GETTER(std::string, BaseDomain, baseDomain_)
CLIENT_SETTINGS_GETTER(std::string, BaseApiUri, baseApiUri_)
CLIENT_SETTINGS_GETTER(std::string, ChangePwdUri, changePwdUri_)
CLIENT_SETTINGS_GETTER(std::string, ResetPwdUri, resetPwdUri_)
CLIENT_SETTINGS_GETTER(std::string, RegisterUri, registerUri_)
CLIENT_SETTINGS_GETTER(std::string, HelpUri, helpUri_)
CLIENT_SETTINGS_GETTER(std::string, SignKey, signKey_)
CLIENT_SETTINGS_GETTER(std::string, CaFile, caFile_)
CLIENT_SETTINGS_GETTER(std::string, WebBaseUrl, webBaseUrl_)
CLIENT_SETTINGS_GETTER(std::string, ApiBaseUrl, apiBaseUrl_)
CLIENT_SETTINGS_GETTER(std::string, HomePageUrl, homePageUrl_)
CLIENT_SETTINGS_GETTER(std::string, AvatarDir, avatarDir_)
CLIENT_SETTINGS_GETTER(int32_t, CheckUpdateInterval, checkUpdateInterval_)

#undef CLIENT_SETTINGS_GETTER
#undef CLIENT_SETTINGS_SETTER

std::optional<bool> ClientSettings::FindNotifyByMsgType(int32_t msg_type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = notifyByMsgType_.find(msg_type);
  // A type never set yields nullopt, leaving the caller to choose the default; setting a type
  // again overwrites its switch.
  if (found == notifyByMsgType_.end()) return std::nullopt;
  return found->second;
}

void ClientSettings::SetNotifyByMsgType(int32_t msg_type, bool notify) {
  std::lock_guard<std::mutex> lock(mutex_);
  notifyByMsgType_[msg_type] = notify;
}
