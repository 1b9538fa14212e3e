#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/data_protector.h"

// The client's settings: "config.ini" beside the program, the addresses derived from
// it and the per-message-type notify switches (memory only). Used from the UI and
// the update-check threads: one lock guards everything and texts are copied out.
class ClientSettings {
 public:
  // The process's settings from "config.ini" in the executable directory, loaded on first use.
  static ClientSettings& GetInstance();

  // Settings of the given file (tests, tools); loaded at once.
  explicit ClientSettings(std::string config_path,
                          platform::DataProtector protector = platform::DataProtector::ForCurrentUser());
  ClientSettings(const ClientSettings&) = delete;
  ClientSettings& operator=(const ClientSettings&) = delete;

  // Reads the file and derives the addresses.
  void Load();
  // Writes the [Cache] and [Setting] keys in one atomic replacement of the file;
  // every other line stays. False when the file could not be written.
  bool Save();
  // Derives webBaseUrl, apiBaseUrl and BaseDomain again from the values read and env.
  void ApplyEnv();

  // [Cache]
  bool IsRememberPWD() const;
  void SetRememberPWD(bool remember);
  bool AutoLogin() const;
  void SetAutoLogin(bool auto_login);
  std::string UserName() const;
  void SetUserName(const std::string& user_name);
  // The remembered password digest, empty when none; protected at rest.
  std::string Password() const;
  void SetPassword(const std::string& digest);
  std::string Env() const;
  int64_t LastCheckUpdateTime() const;
  void SetLastCheckUpdateTime(int64_t seconds_since_1970);

  // [Setting]
  bool EnableSysNotify() const;
  void SetEnableSysNotify(bool enable);
  bool EnableSysAudio() const;
  void SetEnableSysAudio(bool enable);
  bool EnableSysSplash() const;
  void SetEnableSysSplash(bool enable);
  // webProcessMemoryLimitMB (read only): the memory in MiB a web process of the pages may
  // take before it is ended and its pages say so. Missing or 0: a quarter of the machine's
  // memory, at most 4096; below 256 is not used (a warning, and the default).
  int32_t WebProcessMemoryLimitMB() const;

  // [Server] (read only) and derived addresses
  std::string Protocol() const;
  std::string BaseDomain() const;
  std::string BaseApiUri() const;
  std::string ChangePwdUri() const;
  std::string ResetPwdUri() const;
  std::string RegisterUri() const;
  std::string HelpUri() const;
  // The web API's request-signing key; never log or show it.
  std::string SignKey() const;
  // CA certificates that web-API and picture servers must chain to; empty: the system store.
  std::string CaFile() const;
  std::string WebBaseUrl() const;
  std::string ApiBaseUrl() const;
  std::string HomePageUrl() const;
  std::string AvatarDir() const;

  // [Upgrade] days between two offers of the same update, 3 to 30.
  int32_t CheckUpdateInterval() const;

  // Per-message-type toast switches, never saved.
  std::optional<bool> FindNotifyByMsgType(int32_t msg_type) const;
  void SetNotifyByMsgType(int32_t msg_type, bool notify);

 private:
  void ApplyEnvLocked();

  const std::string config_path_;
  const platform::DataProtector protector_;
  mutable std::mutex mutex_;

  bool isRememberPWD_ = false;
  bool autoLogin_ = false;
  std::string userName_;
  std::string password_;
  // The sealed text on disk and the password it holds: a save that leaves the password
  // as it was writes the same text again, so the file changes only where the user did.
  std::string sealedPassword_;
  std::string sealedFor_;
  std::string env_;
  int64_t lastCheckUpdateTime_ = 0;
  bool enableSysNotify_ = false;
  bool enableSysAudio_ = false;
  bool enableSysSplash_ = false;
  int32_t webProcessMemoryLimitMB_ = 0;
  std::string protocol_;
  std::string baseDomain_;
  std::string baseApiUri_;
  std::string changePwdUri_;
  std::string resetPwdUri_;
  std::string registerUri_;
  std::string helpUri_;
  std::string signKey_;
  std::string caFile_;
  std::string webBaseUrl_;
  std::string apiBaseUrl_;
  const std::string homePageUrl_;
  std::string avatarDir_;
  int32_t checkUpdateInterval_ = 0;
  std::string webBaseBackup_;
  std::string domainBackup_;
  std::string apiBaseBackup_;
  std::unordered_map<int32_t, bool> notifyByMsgType_;
};
