/*
 * Tests CInetFile against a local PackageServer that serves 200 KiB of seeded random bytes over
 * http and over https signed by a test CA. Each download runs on its own thread between Start and
 * Wait and reports through a MessagePoster; Window records every message with its arrival time so
 * that ordering and spacing can be checked afterwards. RunToEnd unpacks the end message and
 * returns its result code. The cases cover redirects, digest and certificate failures, stalls,
 * stop requests, size and disk limits, and local file errors. Each failure must leave any earlier
 * package untouched and no ".part" file behind.
 */
#include "novasel/modules/logic/inet_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>
#include <filesystem>
#include <cctype>
#include <unistd.h>

#include "client/log_capture.h"
#include "support/wait.h"
#include "test_support.h"

namespace novasel {
namespace {

using Clock = std::chrono::steady_clock;
using novasel_test::Exists;
using novasel_test::ReadFile;
using novasel_test::TempDir;
using novasel_test::WriteFile;

// One posted message, with the time it arrived so that progress intervals can be measured.
struct Posted {
  unsigned message;
  uint64_t wParam;
  int64_t lParam;
  Clock::time_point at;
};

// The window's side: collects what the download thread posts.
class Window {
 public:
  // The lambda captures this, so the Window must outlive every download given this poster. It is
  // called on the download thread, which is why every access takes the mutex.
  MessagePoster poster() {
    return [this](unsigned message, uint64_t wParam, int64_t lParam) {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.push_back({message, wParam, lParam, Clock::now()});
    };
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.clear();
  }
  // Returns a copy, so the test can inspect it while the download thread may still post.
  std::vector<Posted> posted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
  }

 private:
  std::mutex mutex_;
  std::vector<Posted> posted_;
};

class DownloadTest : public ::testing::Test {
 protected:
  // Runs once for the suite. The fixed seed 7 gives the same package bytes on every run, and the
  // expected digest comes from the md5sum tool rather than from the code under test.
  static void SetUpTestSuite() {
    shared_ = std::make_unique<Shared>();
    std::mt19937 random(7);
    std::string package(200 * 1024, '\0');
    for (char& c : package) c = static_cast<char>(random());
    WriteFile(shared_->root / "pkg.zip", package);
    shared_->package = package;
    shared_->md5 = novasel_test::Md5sum(shared_->root / "pkg.zip");
    shared_->server = std::make_unique<novasel_test::PackageServer>(shared_->root.path(), shared_->ca);
  }
  // In Shared the server is declared last, so it is destroyed before the CA and the folders it
  // serves.
  static void TearDownTestSuite() { shared_.reset(); }

  void SetUp() override { ASSERT_TRUE(shared_->server->running()); }

  // A download into this test's folder, the way the window sets it up.
  std::unique_ptr<CInetFile> MakeDownload(const std::string& url) {
    auto download = std::make_unique<CInetFile>();
    // The kind is returned in the high 16 bits of the end message's wParam, which RunToEnd checks
    // against 3.
    download->m_nKind = 3;
    download->m_strUrl = url;
    // The folder carries no trailing slash because the file name begins with one; together they
    // form packagePath().
    download->m_strPath = dir_ / "download";
    download->m_strFileName = "/kelvora.zip";
    download->m_strMd5 = shared_->md5;
    download->m_strCaFile = shared_->ca.caCert;
    download->m_connectTimeout = std::chrono::seconds(5);
    download->m_stallTimeout = std::chrono::seconds(5);
    download->m_hNotifyWnd = window_.poster();
    return download;
  }

  // The end message packs the kind into the high 16 bits of wParam and the result into the low 16,
  // and its lParam is the download object's address. For example, kind 3 with result r gives
  // wParam (3 << 16) | r, so r is returned. If nothing was posted it returns -1, which no expected
  // result matches.
  int RunToEnd(CInetFile& download) {
    EXPECT_TRUE(download.Start());
    download.Wait();
    const auto posted = window_.posted();
    EXPECT_FALSE(posted.empty());
    if (posted.empty()) return -1;
    EXPECT_EQ(posted.back().message, WM_DOWNLOAD_END);
    EXPECT_EQ(posted.back().wParam >> 16, 3u);
    EXPECT_EQ(posted.back().lParam, reinterpret_cast<intptr_t>(&download));
    return static_cast<int>(posted.back().wParam & 0xffff);
  }

  const novasel_test::PackageServer& server() { return *shared_->server; }
  std::string packagePath() { return dir_ / "download/kelvora.zip"; }

  struct Shared {
    TempDir root;
    TempDir certs;
    novasel_test::TestCa ca{certs.path()};
    std::string package;
    std::string md5;
    std::unique_ptr<novasel_test::PackageServer> server;
  };
  static std::unique_ptr<Shared> shared_;
  TempDir dir_;
  Window window_;
};
std::unique_ptr<DownloadTest::Shared> DownloadTest::shared_;

TEST_F(DownloadTest, FetchesThePackageOverHttpAndHttps) {
  for (const std::string& url :
       {server().http("/pkg.zip"), server().https("/pkg.zip")}) {
    SCOPED_TRACE(url);
    auto download = MakeDownload(url);
    window_.Clear();
    WriteFile(packagePath(), "an earlier package");
    test_support::LogCapture log;
    EXPECT_EQ(RunToEnd(*download), kDownloadOk);
    EXPECT_TRUE(ReadFile(packagePath()) == shared_->package);
    // The digest is computed while the body arrives; its line still says what it took.
    EXPECT_NE(log.Text().find("file md5:" + shared_->md5 + ",timeTake:"), std::string::npos) << log.Text();
    EXPECT_FALSE(Exists(packagePath() + ".part"));
    const auto posted = window_.posted();
    ASSERT_GE(posted.size(), 2u);
    // The message just before the end is a final progress report in which downloaded equals total,
    // 204800 bytes each.
    const Posted& last = posted[posted.size() - 2];
    EXPECT_EQ(last.message, WM_DOWNLOAD_PROGRESS);
    EXPECT_EQ(last.wParam, shared_->package.size());
    EXPECT_EQ(last.lParam, static_cast<int64_t>(shared_->package.size()));
  }
}

TEST_F(DownloadTest, ProgressAtMostEveryIntervalThenAFinalReport) {
  // At 327680 bytes per second the 204800-byte package takes about 0.625 s, so several reports
  // spaced more than 100 ms apart must arrive.
  auto download = MakeDownload(server().http("/pkg.zip?rate=327680"));
  EXPECT_EQ(RunToEnd(*download), kDownloadOk);
  auto posted = window_.posted();
  posted.pop_back();  // the end message
  ASSERT_GE(posted.size(), 3u) << "a transfer of about 600 ms reports along the way";
  const int64_t size = static_cast<int64_t>(shared_->package.size());
  // The last report is excluded from the gap check: the final report may follow the previous one
  // sooner than the interval.
  for (size_t i = 0; i + 1 < posted.size(); ++i) {
    EXPECT_EQ(posted[i].message, WM_DOWNLOAD_PROGRESS);
    EXPECT_EQ(posted[i].lParam, size);
    EXPECT_LE(posted[i].wParam, static_cast<uint64_t>(size));
    if (i > 0) {
      EXPECT_GT(posted[i].wParam, posted[i - 1].wParam);
      EXPECT_GT(posted[i].at - posted[i - 1].at, std::chrono::milliseconds(100));
    }
  }
  EXPECT_EQ(posted.back().wParam, static_cast<uint64_t>(size));
  EXPECT_EQ(posted.back().lParam, size);
}

TEST_F(DownloadTest, WithoutContentLengthTheLengthIsZero) {
  auto download = MakeDownload(server().http("/pkg.zip?nolength=1"));
  EXPECT_EQ(RunToEnd(*download), kDownloadOk);
  for (const Posted& p : window_.posted()) {
    if (p.message == WM_DOWNLOAD_PROGRESS) {
      // With no announced length, the total carried in lParam is 0 in every progress report.
      EXPECT_EQ(p.lParam, 0);
    }
  }
  EXPECT_TRUE(ReadFile(packagePath()) == shared_->package);
}

TEST_F(DownloadTest, AddressesAndRedirects) {
  const std::string plain = server().http("/pkg.zip");
  const std::string secure = server().https("/pkg.zip");
  struct Case {
    const char* name;
    std::string url;
    int result;
  };
  const Case cases[] = {
      {"http to https", server().http("/redirect?to=" + secure), kDownloadOk},
      {"https to http", server().https("/redirect?to=" + plain), kDownloadOk},
      {"redirect to ftp", server().http("/redirect?to=ftp://127.0.0.1/pkg.zip"),
       kDownloadRedirectFailed},
      {"redirect to file", server().http("/redirect?to=file:///etc/passwd"),
       kDownloadRedirectFailed},
      {"ftp address", "ftp://127.0.0.1/pkg.zip", kDownloadNotHttp},
      {"file address", "file:///etc/passwd", kDownloadNotHttp},
      {"not an address", "http://[bad", kDownloadBadUrl},
      {"empty address", "", kDownloadEmptyUrl},
      {"missing file", server().http("/none.zip"), kDownloadHttpStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.Clear();
    ::unlink(packagePath().c_str());
    auto download = MakeDownload(c.url);
    EXPECT_EQ(RunToEnd(*download), c.result);
    // Only a successful case may create the package; redirects to other schemes and bad addresses
    // create nothing.
    EXPECT_EQ(Exists(packagePath()), c.result == kDownloadOk);
    EXPECT_FALSE(Exists(packagePath() + ".part"));
  }
}

// Each failure leaves an earlier package exactly as it was.
TEST_F(DownloadTest, FailuresKeepTheEarlierPackage) {
  struct Case {
    const char* name;
    std::string url;
    std::string md5;
    bool trustTestCa;
    int result;
  };
  const std::string url = server().https("/pkg.zip");
  const Case cases[] = {
      {"404", server().http("/none.zip"), shared_->md5, true, kDownloadHttpStatus},
      {"digest mismatch", url, std::string(32, '0'), true, kDownloadMd5Mismatch},
      {"uppercase digest", url, [] {
         std::string upper = shared_->md5;
         for (char& c : upper) c = static_cast<char>(std::toupper(c));
         return upper;
       }(), true, kDownloadMd5Mismatch},
      {"empty digest", url, "", true, kDownloadMd5Mismatch},
      {"untrusted certificate", url, shared_->md5, false, kDownloadConnectFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.Clear();
    WriteFile(packagePath(), "an earlier package");
    auto download = MakeDownload(c.url);
    download->m_strMd5 = c.md5;
    if (!c.trustTestCa) download->m_strCaFile.clear();  // the system's anchors only
    EXPECT_EQ(RunToEnd(*download), c.result);
    EXPECT_TRUE(ReadFile(packagePath()) == "an earlier package");
    EXPECT_FALSE(Exists(packagePath() + ".part"));
  }
}

TEST_F(DownloadTest, AStalledServerFailsAfterTheStallTime) {
  WriteFile(packagePath(), "an earlier package");
  auto download = MakeDownload(server().http("/pkg.zip?stall=102400"));
  // Cut to 1 s so the test ends quickly. A stall is reported with the same code as a failed
  // connection.
  download->m_stallTimeout = std::chrono::seconds(1);
  EXPECT_EQ(RunToEnd(*download), kDownloadConnectFailed);
  EXPECT_TRUE(ReadFile(packagePath()) == "an earlier package");
}

TEST_F(DownloadTest, AStopRequestEndsAStalledTransfer) {
  auto download = MakeDownload(server().http("/pkg.zip?stall=102400"));
  ASSERT_TRUE(download->Start());
  // Wait for the first bytes, then stop.
  test_support::WaitUntil([&] { return download->m_dwDownloaded != 0; });
  download->RequestStop();
  download->Wait();
  EXPECT_EQ(download->m_nResult, kDownloadCancelled);
  // No package existed beforehand, and a cancelled transfer must not create one.
  EXPECT_FALSE(Exists(packagePath()));
}

// A body past the ceiling, or past what the disk can take beside its margin, ends the
// download with nothing left behind; with or without a Content-Length.
TEST_F(DownloadTest, LimitsEndOversizedAndEndlessBodies) {
  struct Case {
    const char* name;
    const char* path;
    uint64_t maxBytes;
    uint64_t diskMargin;
  };
  // The first two ceilings are half of the 200 KiB package. The endless body stops at 4 MiB. A
  // margin of 1 << 60 bytes exceeds any disk's free space, so the room check fails even under the
  // default ceiling. All four cases are reported as kDownloadLocalFile.
  const Case cases[] = {
      {"announced length over the ceiling", "/pkg.zip", 100 * 1024, kDefaultDiskMargin},
      {"no length, body over the ceiling", "/pkg.zip?nolength=1", 100 * 1024, kDefaultDiskMargin},
      {"endless body", "/pkg.zip?endless=1", 4 << 20, kDefaultDiskMargin},
      {"no room on the disk", "/pkg.zip", kDefaultMaxPackageBytes, 1ull << 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.Clear();
    // Cleared for each case, so the empty listing below proves that this case left nothing behind.
    std::filesystem::remove_all(dir_ / "download");
    auto download = MakeDownload(server().http(c.path));
    download->m_maxBytes = c.maxBytes;
    download->m_diskMargin = c.diskMargin;
    EXPECT_EQ(RunToEnd(*download), kDownloadLocalFile);
    // The transfer stops at the ceiling rather than reading the whole body first.
    EXPECT_LE(download->m_dwDownloaded, c.maxBytes);
    EXPECT_EQ(novasel_test::ListTree(dir_ / "download"), std::vector<std::string>{});
  }
}

// The window's close asks the download to stop: an endless body ends at once.
TEST_F(DownloadTest, AStopRequestEndsAnEndlessBodyWithinASecond) {
  auto download = MakeDownload(server().http("/pkg.zip?endless=1"));
  ASSERT_TRUE(download->Start());
  // Waiting for 1 MiB makes sure the endless body is flowing when the stop is asked for.
  test_support::WaitUntil([&] { return download->m_dwDownloaded >= (1u << 20); });
  const auto asked = Clock::now();
  download->RequestStop();
  download->Wait();
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
  EXPECT_EQ(download->m_nResult, kDownloadCancelled);
  EXPECT_EQ(novasel_test::ListTree(dir_ / "download"), std::vector<std::string>{});
}

TEST_F(DownloadTest, LocalFileFailures) {
  // A folder where the package must go cannot be replaced.
  std::filesystem::create_directories(packagePath());
  auto download = MakeDownload(server().http("/pkg.zip"));
  // A folder at the package path is reported as kDownloadCannotReplace and survives the attempt.
  EXPECT_EQ(RunToEnd(*download), kDownloadCannotReplace);
  EXPECT_TRUE(std::filesystem::is_directory(packagePath()));

  // A file where the download folder must go: nothing can be created.
  window_.Clear();
  WriteFile(dir_ / "blocked", "a file");
  download = MakeDownload(server().http("/pkg.zip"));
  // The download folder's path names an existing file, so the folder cannot be created.
  download->m_strPath = dir_ / "blocked";
  EXPECT_EQ(RunToEnd(*download), kDownloadLocalFile);
}

TEST_F(DownloadTest, WithoutAWindowTheFileIsStillFetchedAndChecked) {
  auto download = MakeDownload(server().http("/pkg.zip"));
  // With no poster nothing is posted, and the result is read from m_nResult instead.
  download->m_hNotifyWnd = nullptr;
  ASSERT_TRUE(download->Start());
  download->Wait();
  EXPECT_EQ(download->m_nResult, kDownloadOk);
  EXPECT_TRUE(ReadFile(packagePath()) == shared_->package);
  // The same object runs again.
  download->m_strMd5 = "mismatch";
  // Start may be called again after Wait on the same object; the deliberately wrong digest shows
  // that the second run really checked its new download.
  ASSERT_TRUE(download->Start());
  download->Wait();
  EXPECT_EQ(download->m_nResult, kDownloadMd5Mismatch);
}

}  // namespace
}  // namespace novasel
