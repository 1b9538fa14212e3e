/*
 * Downloads the package with one libcurl easy transfer, writing the body to a ".part" file beside
 * the package while a BackgroundMd5 is fed the same bytes. Run checks the address and fills a
 * Transfer that OnBody and OnTransferInfo share through libcurl's user pointers. After the
 * request, it merges the callback's failure, the curl code and the HTTP status into one
 * DownloadResult. Only a complete body whose digest equals m_strMd5 is renamed over the package,
 * and every other outcome unlinks the part file. ThreadProcMain stores the result and its text and
 * posts WM_DOWNLOAD_END to the window.
 */
#include "novasel/modules/logic/inet_file.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "novasel/modules/logic/file_md5.h"
#include "novasel/modules/logic/file_ops.h"
#include "novasel/modules/logic/handle_deleters.h"
#include "platform/fd_io.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {
namespace {

using Clock = std::chrono::steady_clock;

// call_once runs curl_global_init a single time for the process, even when several downloads start
// on different threads.
void GlobalCurlInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared with libcurl's callbacks for one transfer.
struct Transfer {
  CInetFile* owner = nullptr;
  CURL* curl = nullptr;
  const std::atomic<bool>* stop = nullptr;
  std::string tempPath;
  // Stays invalid until the first body bytes of the final response arrive, which is how OnBody
  // recognises its first call.
  platform::UniqueFd file;
  int failure = kDownloadOk;  // set by a callback that aborts the transfer
  Clock::time_point lastReport;
  // The response's Content-Length, or 0 when none is announced; it is sent as the total in
  // progress messages.
  int64_t length = 0;
  uint64_t limit = 0;  // the most the body may hold
  // Created together with the file, so it exists whenever the file was opened.
  std::unique_ptr<BackgroundMd5> md5;
};

// The ceiling, lowered to what the disk can take while keeping its margin free.
uint64_t BodyLimit(const CInetFile& owner, const std::string& folder) {
  struct statvfs info {};
  // A failing statvfs gives a limit of 0, so any body with at least one byte is refused.
  if (::statvfs(folder.c_str(), &info) != 0) return 0;
  // f_bavail counts the blocks available to unprivileged users, in units of f_frsize.
  const uint64_t free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  // The margin subtraction stops at 0; for example, 10 GiB free with a 2 GiB margin under a 16 GiB
  // ceiling gives a limit of 8 GiB.
  const uint64_t usable = free > owner.m_diskMargin ? free - owner.m_diskMargin : 0;
  return std::min(owner.m_maxBytes, usable);
}

bool OverLimit(const Transfer& transfer, uint64_t size) {
  // A size exactly equal to the limit is still accepted.
  if (size <= transfer.limit) return false;
  KLOG_WARN("download stopped: the package needs more than {} bytes (ceiling {}, disk margin {})", transfer.limit,
            transfer.owner->m_maxBytes, transfer.owner->m_diskMargin);
  return true;
}

int64_t ContentLength(CURL* curl) {
  // An unknown Content-Length reads as -1 and is reported as 0.
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0) {
    return 0;
  }
  return static_cast<int64_t>(length);
}

long ResponseCode(CURL* curl) {
  long code = 0;
  // The return of curl_easy_getinfo is ignored, so code stays 0 when no response arrived, and
  // callers treat that as not 200.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// The package is written under a temporary name, so an earlier package is replaced
// only by a complete, verified one.
bool OpenTempFile(Transfer& transfer) {
  ::unlink(transfer.tempPath.c_str());
  // The unlink above drops a leftover part file first; the new file is then created without
  // following a link at that name.
  transfer.file = CreateFileNoFollow(transfer.tempPath, 0644);
  return transfer.file.valid();
}

// Any return other than size*count makes libcurl end the transfer with CURLE_WRITE_ERROR, and the
// real reason is kept in transfer.failure, which Run prefers over the curl code.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (!transfer.file.valid()) {
    // Only the final response's body reaches here; its status decides.
    if (ResponseCode(transfer.curl) != 200) {
      transfer.failure = kDownloadHttpStatus;
      return 0;
    }
    if (!OpenTempFile(transfer)) {
      transfer.failure = kDownloadLocalFile;
      return 0;
    }
    // The announced length is checked before any byte is written, so an oversized package fails at
    // once; with no Content-Length it counts as 0 and only the running total below limits the
    // body.
    transfer.length = ContentLength(transfer.curl);
    if (OverLimit(transfer, static_cast<uint64_t>(transfer.length))) {
      transfer.failure = kDownloadLocalFile;
      return 0;
    }
    transfer.md5 = std::make_unique<BackgroundMd5>();
  }
  CInetFile& owner = *transfer.owner;
  // The running total plus this chunk is checked on every call: with a limit of 100 and 90 bytes
  // downloaded, a 20-byte chunk fails.
  if (OverLimit(transfer, owner.m_dwDownloaded + bytes)) {
    transfer.failure = kDownloadLocalFile;
    return 0;
  }
  if (!platform::WriteAll(transfer.file.get(), data, bytes)) {
    KLOG_WARN("cannot write the package: {}", std::strerror(errno));
    transfer.failure = kDownloadLocalFile;
    return 0;
  }
  // The digest sees exactly the bytes written to the file, in the same order.
  transfer.md5->Feed(data, bytes);
  // m_dwDownloaded is atomic, so the owner can read it while the run is active.
  const uint64_t done = owner.m_dwDownloaded += bytes;
  if (owner.m_hNotifyWnd) {
    const auto now = Clock::now();
    // Progress is posted at most once per m_progressInterval; Run posts a final message after
    // success.
    if (now - transfer.lastReport > owner.m_progressInterval) {
      transfer.lastReport = now;
      owner.m_hNotifyWnd(WM_DOWNLOAD_PROGRESS, done, transfer.length);
    }
  }
  // The stop flag is checked after the chunk is written, so a cancelled run leaves a partial part
  // file that Run then unlinks.
  if (*transfer.stop) {
    KLOG_INFO("break download,stop...");
    transfer.failure = kDownloadCancelled;
    return 0;
  }
  return bytes;
}

// Lets a stop request end a transfer that is waiting for bytes.
int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Because CURLOPT_NOPROGRESS is 0, libcurl calls this regularly even while no data arrives.
  auto& transfer = *static_cast<Transfer*>(user);
  if (*transfer.stop) {
    // A failure that OnBody already recorded is kept, so the cancel does not hide it.
    if (transfer.failure == kDownloadOk) {
      KLOG_INFO("break download,stop...");
      transfer.failure = kDownloadCancelled;
    }
    // A non-zero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
    return 1;
  }
  return 0;
}

// Used only when no callback recorded a failure; any code without a case counts as a connection
// failure.
int MapCurlFailure(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:  // the first address's scheme was checked before
    case CURLE_TOO_MANY_REDIRECTS:
      return kDownloadRedirectFailed;
    case CURLE_URL_MALFORMAT:
      return kDownloadRedirectBadUrl;
    case CURLE_WRITE_ERROR:
      return kDownloadLocalFile;
    case CURLE_ABORTED_BY_CALLBACK:
      return kDownloadCancelled;
    default:
      return kDownloadConnectFailed;
  }
}

// Checks the address before any connection: it must parse and be http or https.
int CheckUrl(const std::string& url) {
  CurlUrlPtr handle(curl_url());
  if (!handle) return kDownloadBadUrl;
  // curl_url_set parses without connecting, and it reports an unknown scheme apart from other
  // parse errors.
  const CURLUcode parsed = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
  if (parsed == CURLUE_UNSUPPORTED_SCHEME) return kDownloadNotHttp;
  if (parsed != CURLUE_OK) return kDownloadBadUrl;
  char* scheme = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return kDownloadBadUrl;
  }
  // Owning the text from here means curl_free releases it on every return path.
  CurlTextPtr owned(scheme);
  const std::string text(scheme);  // curl gives the scheme in lower case
  // A parsed address with another scheme known to curl, such as ftp, still yields
  // kDownloadNotHttp.
  return text == "http" || text == "https" ? kDownloadOk : kDownloadNotHttp;
}

}  // namespace

// Any code outside the enum gets the fallback text, and success gets an empty string.
const char* DownloadResultText(int code) {
  switch (code) {
    case kDownloadOk: return "";
    case kDownloadBadUrl: return "URL解析错误";
    case kDownloadConnectFailed: return "服务器拒绝连接";
    case kDownloadRedirectFailed: return "重定向失败";
    case kDownloadRedirectBadUrl: return "重定向URL解析错误";
    case kDownloadNotHttp: return "不是HTTP连接";
    case kDownloadHttpStatus: return "取得服务器文件失败";
    case kDownloadLocalFile: return "创建本地文件失败";
    case kDownloadCancelled: return "主动取消连接";
    case kDownloadEmptyUrl: return "URL不正确";
    case kDownloadCannotReplace: return "升级包本地已存在，删除失败";
    case kDownloadMd5Mismatch: return "MD5不匹配";
    default: return "连接服务器失败,";
  }
}

CInetFile::CInetFile() = default;

// Setting the stop flag before waiting makes a running transfer end at its next callback instead
// of running to completion.
CInetFile::~CInetFile() {
  m_bStop = true;
  Wait();
}

void CInetFile::ThreadProcMain() {
  // Starts as a connection failure, so an exception thrown by Run is reported with that code.
  int result = kDownloadConnectFailed;
  try {
    result = Run();
  } catch (const std::exception& error) {
    KLOG_WARN("file download error:{},code:{}", error.what(), result);
  }
  m_strError = DownloadResultText(result);
  m_nResult = result;
  if (result != kDownloadOk) KLOG_WARN("file download error:CInetFileException({})", result);
  if (m_hNotifyWnd) {
    // The end message carries the result and kind packed by MakeEndParam plus this object's
    // address, so a receiver can tell which download ended.
    m_hNotifyWnd(WM_DOWNLOAD_END, MakeEndParam(result, m_nKind),
                 static_cast<int64_t>(reinterpret_cast<intptr_t>(this)));
  }
}

int CInetFile::Run() {
  GlobalCurlInit();
  KLOG_INFO("download url:{}", m_strUrl);
  // An empty address fails before any curl setup.
  if (m_strUrl.empty()) return kDownloadEmptyUrl;
  if (const int bad = CheckUrl(m_strUrl); bad != kDownloadOk) return bad;

  const std::string fullPath = PackagePath();
  const std::filesystem::path folder = std::filesystem::path(fullPath).parent_path();
  std::error_code ignored;
  // A failure to create the folder is ignored here; it surfaces later when the part file cannot be
  // opened.
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);

  CurlEasyPtr curl(curl_easy_init());
  if (!curl) return kDownloadConnectFailed;
  // A failing append gives a null list, and setting a null CURLOPT_HTTPHEADER keeps libcurl's
  // default headers.
  CurlSlistPtr headers(curl_slist_append(nullptr, "Accept: */*"));

  Transfer transfer;
  transfer.owner = this;
  transfer.curl = curl.get();
  transfer.stop = &m_bStop;
  // The part file sits beside the package, so the final rename stays on one file system.
  transfer.tempPath = fullPath + ".part";
  transfer.lastReport = Clock::now();
  // An empty folder means the package path has no folder part, so the current directory's disk is
  // measured.
  transfer.limit = BodyLimit(*this, folder.empty() ? "." : folder.string());
  // Reset so that a rerun of the same object counts from zero.
  m_dwDownloaded = 0;

  // libcurl writes a readable failure reason here; the buffer has to live until curl_easy_perform
  // returns.
  char errorText[CURL_ERROR_SIZE] = {0};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, m_strUrl.c_str());
  // The first request and every redirect are limited to http and https, so a redirect elsewhere
  // fails with CURLE_UNSUPPORTED_PROTOCOL.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals for its timeouts, since the transfer runs on a thread of its
  // own.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!m_strCaFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, m_strCaFile.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(m_connectTimeout).count()));
  // Fewer than 1 byte per second for m_stallTimeout seconds ends the transfer; this is how a stall
  // is detected.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_stallTimeout.count()));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "TqNovasel");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  // Larger reads mean fewer writes and hand-overs to the hashing thread per megabyte.
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnBody);
  // Both callbacks get the same stack Transfer, which outlives curl_easy_perform.
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnTransferInfo);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode performed = curl_easy_perform(handle);
  // A failure recorded by a callback takes priority, because the curl code would only say write
  // error or aborted.
  int result = transfer.failure;
  if (result == kDownloadOk && performed != CURLE_OK) {
    result = MapCurlFailure(performed);
    KLOG_WARN("file download error:{},code:{}",
              errorText[0] ? errorText : curl_easy_strerror(performed), result);
  }
  // The status is checked again because a response without a body never reached OnBody's status
  // check.
  if (result == kDownloadOk && ResponseCode(handle) != 200) result = kDownloadHttpStatus;
  if (result == kDownloadOk && !transfer.file.valid()) {
    // An empty body never reached the body callback.
    if (!OpenTempFile(transfer)) result = kDownloadLocalFile;
    transfer.md5 = std::make_unique<BackgroundMd5>();
  }
  // A failing close counts as a local file failure unless an earlier failure has already decided
  // the result.
  if (transfer.file.valid() && !transfer.file.Close() && result == kDownloadOk) {
    result = kDownloadLocalFile;
  }

  if (result == kDownloadOk) {
    const int64_t length = transfer.length;
    if (m_hNotifyWnd) m_hNotifyWnd(WM_DOWNLOAD_PROGRESS, static_cast<uint64_t>(length), length);
    KLOG_INFO("download success");
    // An empty digest means the hash could not be computed, and CheckDigest refuses it.
    const std::string digest = transfer.md5->Finish();
    if (!digest.empty()) LogFileMd5(digest, transfer.md5->hashingTime());
    result = CheckDigest(digest);
  }
  if (result == kDownloadOk) {
    struct stat existing {};
    // This check only logs; the rename below replaces any existing package.
    if (::lstat(fullPath.c_str(), &existing) == 0) {
      KLOG_INFO("file {} is exist,delete it", m_strFileName);
    }
    // rename replaces an existing entry at fullPath in one step, so the package path holds either
    // the old package or the complete new one.
    if (::rename(transfer.tempPath.c_str(), fullPath.c_str()) != 0) {
      result = kDownloadCannotReplace;
    }
  }
  // Every failure removes the part file, whether it is partial or complete.
  if (result != kDownloadOk) ::unlink(transfer.tempPath.c_str());
  return result;
}

// The comparison is exact, so a digest that differs from m_strMd5 only in letter case fails.
int CInetFile::CheckDigest(const std::string& digest) {
  if (digest.empty()) {
    KLOG_WARN("计算文件Md5失败，停止升级");
    return kDownloadMd5Mismatch;
  }
  if (digest != m_strMd5) {
    KLOG_ERROR("download  file error,require filehash {},curfilehash {}", m_strMd5, digest);
    return kDownloadMd5Mismatch;
  }
  KLOG_INFO("check passed, remote file md5:{},local md5:{}", m_strMd5, digest);
  return kDownloadOk;
}

}  // namespace novasel
