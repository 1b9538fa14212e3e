// The package download: one HTTP(S) GET on a thread of its own, with progress and end
// messages to the window and the MD5 check against the offer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "novasel/modules/install/install_transaction.h"
#include "novasel/modules/logic/thread.h"
#include "novasel/modules/logic/updater_messages.h"

namespace novasel {

// Result codes of one run, carried in the low 16 bits of WM_DOWNLOAD_END.
enum DownloadResult : int {
  kDownloadOk = 0,
  kDownloadBadUrl = 1,           // the address does not parse
  kDownloadConnectFailed = 2,    // connecting, TLS, sending, reading, stalling
  kDownloadRedirectFailed = 3,   // a redirect to a refused scheme, or too many
  kDownloadRedirectBadUrl = 4,   // a redirect whose address does not parse
  kDownloadNotHttp = 5,          // the address is neither http nor https
  kDownloadHttpStatus = 6,       // the final response status is not 200
  kDownloadLocalFile = 7,        // the local file cannot be created or written
  kDownloadCancelled = 8,        // a stop request ended the transfer
  kDownloadEmptyUrl = 9,         // no address
  kDownloadCannotReplace = 10,   // the earlier package cannot be replaced
  kDownloadMd5Mismatch = 11,     // the digest differs from the offer or cannot be computed
};

// The largest package the updater accepts (a package over 4 GiB is ZIP64).
inline constexpr uint64_t kDefaultMaxPackageBytes = 16ull << 30;

// The fixed text kept for a result code.
const char* DownloadResultText(int code);

class CInetFile : public CThread {
 public:
  CInetFile();
  // Asks a running transfer to stop and waits for the thread.
  ~CInetFile() override;

  // Fields the owner sets before Start and leaves alone while a run is active.
  int m_nKind = 2;                // echoed in the high word of WM_DOWNLOAD_END
  std::string m_strPath;          // folder of the package, no trailing separator
  std::string m_strFileName;      // "/" followed by the file name
  std::string m_strUrl;
  std::string m_strMd5;           // expected digest, compared exactly
  MessagePoster m_hNotifyWnd;     // empty: no window
  std::string m_strCaFile;        // trust anchors for https; empty: the system's
  std::chrono::seconds m_connectTimeout{15};
  // A transfer that moves no byte for this long fails with kDownloadConnectFailed.
  std::chrono::seconds m_stallTimeout{30};
  std::chrono::milliseconds m_progressInterval{100};
  // The body may not exceed m_maxBytes, nor leave less than m_diskMargin free on the
  // disk of the package; with or without a Content-Length. Past it the run fails with
  // kDownloadLocalFile.
  uint64_t m_maxBytes = kDefaultMaxPackageBytes;
  uint64_t m_diskMargin = kDefaultDiskMargin;

  // Written by the run; read by the owner after WM_DOWNLOAD_END or Wait.
  std::string m_strError;
  std::atomic<uint64_t> m_dwDownloaded{0};
  std::atomic<int> m_nResult{-1};

  void RequestStop() { m_bStop = true; }
  std::string PackagePath() const { return m_strPath + m_strFileName; }

 protected:
  void ThreadProcMain() override;
  void BeforeStart() override { m_bStop = false; }

 private:
  int Run();
  // Compares the digest computed while the body arrived with the offer's.
  int CheckDigest(const std::string& digest);

  std::atomic<bool> m_bStop{false};
};

}  // namespace novasel
