// Figures for the updater's heavy steps, each against the usual command-line tool on
// the same data in the same run: download from a loopback server (curl), file MD5
// (md5sum) and extraction (unzip).
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "novasel/modules/logic/file_md5.h"
#include "novasel/modules/logic/inet_file.h"
#include "novasel/modules/logic/package_unzipper.h"
#include "test_support.h"
#include "zip_builder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace novasel_test;

double Seconds(const std::function<bool()>& step, bool& ok) {
  const auto start = Clock::now();
  ok = step();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Report(const char* what, double megabytes, double ours, bool oursOk, const char* tool,
            double theirs, bool theirsOk) {
  std::printf("%-10s %7.1f MB  novasel %7.3f s (%7.1f MB/s)%s  %-7s %7.3f s (%7.1f MB/s)%s  ratio %.2f\n",
              what, megabytes, ours, megabytes / ours, oursOk ? "" : " FAILED", tool, theirs,
              megabytes / theirs, theirsOk ? "" : " FAILED", ours / theirs);
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t value = random();
    bytes.replace(i, 8, reinterpret_cast<const char*>(&value), 8);
  }
  return bytes;
}

}  // namespace

int main() {
  TempDir dir;
  TempDir certs;
  TestCa ca(certs.path());
  const size_t size = 64u << 20;
  const double megabytes = static_cast<double>(size) / (1 << 20);
  WriteFile(dir / "pkg.zip", RandomBytes(size, 1));
  const std::string md5 = Md5sum(dir / "pkg.zip");
  PackageServer server(dir.path(), ca);
  if (!server.running()) {
    std::fprintf(stderr, "package server did not start\n");
    return 1;
  }

  bool oursOk = false;
  bool theirsOk = false;
  const std::string url = server.http("/files/pkg.zip");
  double ours = Seconds(
      [&] {
        novasel::CInetFile download;
        download.m_strUrl = url;
        download.m_strPath = dir / "download";
        download.m_strFileName = "/kelvora.zip";
        download.m_strMd5 = md5;
        download.Start();
        download.Wait();
        return download.m_nResult == novasel::kDownloadOk;
      },
      oursOk);
  double theirs = Seconds(
      [&] { return RunProgram({"curl", "-sf", "-o", dir / "curl.zip", url}) == 0; }, theirsOk);
  Report("download", megabytes, ours, oursOk, "curl", theirs, theirsOk);
  std::printf("           (novasel's time includes its MD5 check of the package)\n");

  ours = Seconds(
      [&] {
        std::string digest;
        return novasel::GetFileMd5(dir / "pkg.zip", digest) && digest == md5;
      },
      oursOk);
  theirs = Seconds([&] { return RunProgram({"md5sum", dir / "pkg.zip"}) == 0; }, theirsOk);
  Report("md5", megabytes, ours, oursOk, "md5sum", theirs, theirsOk);

  // A package shaped like an installation: many small files and a few large ones.
  std::vector<ZipEntry> entries;
  size_t total = 0;
  for (int i = 0; i < 2000; ++i) {
    entries.push_back({"resources/skin/file" + std::to_string(i) + ".xml",
                       std::string(4096 + i, static_cast<char>('a' + i % 26))});
    total += entries.back().content.size();
  }
  for (int i = 0; i < 4; ++i) {
    entries.push_back({"lib/part" + std::to_string(i) + ".so", RandomBytes(8u << 20, 10 + i),
                       0100755});
    total += entries.back().content.size();
  }
  BuildZip(dir / "package.zip", entries);
  const double unpacked = static_cast<double>(total) / (1 << 20);
  ours = Seconds(
      [&] {
        novasel::PackageUnzipper unzipper;
        return unzipper.ExtractZipToFolder(nullptr, dir / "package.zip", dir / "ours");
      },
      oursOk);
  theirs = Seconds(
      [&] {
        return RunProgram({"unzip", "-q", "-o", dir / "package.zip", "-d", dir / "theirs"}) == 0;
      },
      theirsOk);
  Report("extract", unpacked, ours, oursOk, "unzip", theirs, theirsOk);
  std::printf("ratio = novasel time / tool time (below 1: novasel is faster)\n");
  return 0;
}
