// The updater's heavy steps against the usual tools, on the same package in the same
// run: download with its MD5 check (the digest is computed while the body arrives)
// against `curl -o` alone, and extraction against `unzip`. The package looks like an
// installation: thousands of small skin and text files and a few large binaries. It is
// served by a small C++ server on loopback (bench_server.cc). Rounds interleave the two
// sides, alternating which goes first; figures are medians with the range of the rounds,
// and ratio = tool time / novasel time (1.0 = as fast as the tool; goals: download 0.95,
// extraction 0.9).
// Usage: novasel_bench [rounds=7] [package MB=120]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/spread.h"
#include "novasel/modules/logic/file_md5.h"
#include "novasel/modules/logic/inet_file.h"
#include "novasel/modules/logic/package_unzipper.h"
#include "test_support.h"
#include "zip_builder.h"

// Passed to posix_spawn so the server runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace novasel_test;
namespace fs = std::filesystem;

using Stats = bench::Spread;
const auto Summarise = bench::SpreadOf;

// Times one step; any failing step ends the program with status 1, so a failed download or
// extraction never enters the figures.
double Seconds(const std::function<bool()>& step) {
  const auto start = Clock::now();
  if (!step()) {
    std::fprintf(stderr, "a measured step failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same seed gives the same bytes on every run; when size is not a multiple of 8, the last size
// % 8 bytes stay zero.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t value = random();
    bytes.replace(i, 8, reinterpret_cast<const char*>(&value), 8);
  }
  return bytes;
}

// Text that compresses like skin files and release notes do.
std::string TextLike(size_t size, unsigned seed) {
  // Each piece is one of these words followed by a number from 0 to 999; the final resize cuts the
  // text to exactly size.
  static const char* const words[] = {"<Control ", "name=\"", "width=\"", "height=\"", "bkcolor=\"", "/>\n",
                                      "margin=\"", "text=\"", "class=\"btn_global\" ", "font=\"system_14\" "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += words[random() % 10];
    text += std::to_string(random() % 1000);
  }
  text.resize(size);
  return text;
}

// The server of bench_server.cc on `root`; its port, or 0.
struct Server {
  // The child's stdout goes into one pipe, which gives its READY line, and its stdin comes from
  // another, whose write end this object keeps; port stays 0 if a pipe, the spawn or the READY
  // line fails.
  explicit Server(const std::string& root) {
    int pipeFds[2];
    int stdinFds[2];
    if (::pipe(pipeFds) != 0 || ::pipe(stdinFds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, stdinFds[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, stdinFds[1]);
    // argv needs non-const char pointers, hence the writable copies of the program path and the
    // folder.
    std::string program = NOVASEL_BENCH_SERVER;
    std::string folder = root;
    char* argv[] = {program.data(), folder.data(), nullptr};
    // pid -1 tells the destructor there is no child to signal.
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ::close(stdinFds[0]);
    stdinFd = stdinFds[1];
    char line[64] = {0};
    // The write end was closed here, so if the child never starts or exits before writing, read
    // returns 0 instead of blocking.
    const ssize_t got = ::read(pipeFds[0], line, sizeof line - 1);
    ::close(pipeFds[0]);
    if (got > 0) std::sscanf(line, "READY %d", &port);
  }
  // Closing the child's stdin lets the server end itself; SIGTERM and waitpid then make sure it
  // has ended and is reaped.
  ~Server() {
    if (stdinFd >= 0) ::close(stdinFd);
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
  int stdinFd = -1;
  int port = 0;
};

void PrintRow(const char* what, double megabytes, const Stats& ours, const char* tool, const Stats& theirs) {
  std::printf("%-9s novasel %6.3f s [%6.3f..%6.3f] %7.1f MB/s   %-8s %6.3f s [%6.3f..%6.3f] %7.1f MB/s   ratio %.2f\n",
              what, ours.median, ours.low, ours.high, megabytes / ours.median, tool, theirs.median, theirs.low,
              theirs.high, megabytes / theirs.median, theirs.median / ours.median);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const size_t packageMb = argc > 2 ? static_cast<size_t>(std::max(1, std::atoi(argv[2]))) : 120;

  TempDir dir;
  // About a fifth of the package in 3000 small text files, the rest in eight binaries.
  std::vector<ZipEntry> entries;
  size_t unpacked = 0;
  size_t smallBytes = 0;
  // The loop stops once the text files reach three fifths of the package size in bytes, e.g. 120
  // MB gives 75497472 bytes; sizes run from 2048 to 42047 and spread over 40 skin folders.
  for (int i = 0; smallBytes < packageMb * (1u << 20) / 5 * 3; ++i) {
    const size_t size = 2048 + (i * 7919) % 40000;
    entries.push_back({"resources/themes/default/skin" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".xml",
                       TextLike(size, static_cast<unsigned>(i)), 0100644, nullptr, 6});
    smallBytes += size;
    unpacked += size;
  }
  const size_t binaries = 8;
  // E.g. 120 MB gives 125829120 × 4 / 5 / 8 = 12582912 bytes per binary.
  const size_t binarySize = packageMb * (1u << 20) * 4 / 5 / binaries;
  for (size_t i = 0; i < binaries; ++i) {
    entries.push_back({"lib/part" + std::to_string(i) + ".so", RandomBytes(binarySize, static_cast<unsigned>(10 + i)),
                       0100755, nullptr, 1});
    unpacked += binarySize;
  }
  // A further 4 MiB random entry at the top level, counted in the unpacked size.
  entries.push_back({"kelvora", RandomBytes(4 << 20, 99), 0100755, nullptr, 1});
  unpacked += 4 << 20;
  const std::string served = dir / "served";
  fs::create_directories(served);
  const std::string package = served + "/kelvora.zip";
  if (!BuildZip(package, entries)) {
    std::fprintf(stderr, "cannot build the package\n");
    return 1;
  }
  // The digest of the built file is what the novasel download must match.
  const std::string md5 = Md5sum(package);
  // Both sizes are in units of 2^20 bytes.
  const double packageMbActual = static_cast<double>(fs::file_size(package)) / (1 << 20);
  const double unpackedMb = static_cast<double>(unpacked) / (1 << 20);

  Server server(served);
  if (server.port <= 0) {
    std::fprintf(stderr, "the bench server did not start\n");
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/kelvora.zip";
  std::printf("package: %.1f MB zip, %zu entries, %.1f MB unpacked; server: bench_server (sendfile) on loopback; "
              "%d rounds, sides alternating first; %ld CPUs\n",
              packageMbActual, entries.size(), unpackedMb, rounds, ::sysconf(_SC_NPROCESSORS_ONLN));

  // MD5 alone over the package in memory: no download with its check can be faster.
  const std::string bytes = ReadFile(package);
  std::vector<double> md5Alone;

  std::vector<double> oursDownload, curlDownload, oursExtract, unzipExtract;
  for (int round = 0; round < rounds; ++round) {
    // A download counts as done only if, after Wait, its result is kDownloadOk, which requires the
    // expected MD5.
    const auto ours = [&] {
      return Seconds([&] {
        novasel::CInetFile download;
        download.m_strUrl = url;
        download.m_strPath = dir / "download";
        download.m_strFileName = "/kelvora.zip";
        download.m_strMd5 = md5;
        download.Start();
        download.Wait();
        return download.m_nResult == novasel::kDownloadOk;
      });
    };
    const auto curl = [&] {
      // -f makes curl exit non-zero on an HTTP error, so a 404 aborts the run like a failed
      // novasel download.
      return Seconds([&] { return RunProgram({"curl", "-sf", "-o", dir / "curl.zip", url}) == 0; });
    };
    if (round % 2 == 0) {
      oursDownload.push_back(ours());
      curlDownload.push_back(curl());
    } else {
      curlDownload.push_back(curl());
      oursDownload.push_back(ours());
    }
    // Both downloaded files are removed, so every round starts with neither file present.
    fs::remove(dir / "download/kelvora.zip");
    fs::remove(dir / "curl.zip");
    md5Alone.push_back(Seconds([&] {
      novasel::Md5Digest digest;
      // The package is hashed in 1 MiB slices, the last one being the remainder, e.g. 100.5 MiB
      // gives 100 full slices and one of 0.5 MiB.
      for (size_t at = 0; at < bytes.size(); at += 1 << 20) {
        digest.Update(reinterpret_cast<const unsigned char*>(bytes.data()) + at,
                      static_cast<uint32_t>(std::min<size_t>(1 << 20, bytes.size() - at)));
      }
      // A wrong digest makes this step fail like any other.
      return digest.ToHexString() == md5;
    }));

    const auto extract = [&] {
      return Seconds([&] {
        novasel::PackageUnzipper unzipper;
        return unzipper.ExtractZipToFolder(nullptr, package, dir / "ours");
      });
    };
    const auto unzip = [&] {
      return Seconds([&] { return RunProgram({"unzip", "-q", "-o", package, "-d", dir / "theirs"}) == 0; });
    };
    if (round % 2 == 0) {
      oursExtract.push_back(extract());
      unzipExtract.push_back(unzip());
    } else {
      unzipExtract.push_back(unzip());
      oursExtract.push_back(extract());
    }
    // Both targets are removed, so each round extracts into empty folders.
    fs::remove_all(dir / "ours");
    fs::remove_all(dir / "theirs");
  }

  std::printf("median [min..max] over %d rounds; ratio = tool time / novasel time\n", rounds);
  PrintRow("download", packageMbActual, Summarise(oursDownload), "curl -o", Summarise(curlDownload));
  const Stats alone = Summarise(md5Alone);
  std::printf("          (novasel's time includes the MD5 of the whole package, hashed while it arrives;\n"
              "           MD5 alone over the package in memory: %.3f s [%.3f..%.3f], %.1f MB/s, so the best\n"
              "           download ratio this machine allows is about %.2f)\n",
              alone.median, alone.low, alone.high, packageMbActual / alone.median,
              std::min(1.0, Summarise(curlDownload).median / alone.median));
  // Extraction rates are computed from the unpacked size, not the zip size.
  PrintRow("extract", unpackedMb, Summarise(oursExtract), "unzip", Summarise(unzipExtract));
  return 0;
}
