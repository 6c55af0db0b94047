// Measures the choice of a staged code bundle, which reads and hashes every file of every
// staged folder before any window exists, against "openssl dgst -sha256" over the same files
// in the same run. It prints figures and never fails on a time.
//
// Usage: staged_bundles_bench [--files N] [--megabytes M] [--rounds R] [--dir PATH]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "code_runtime/staged_bundles.h"
#include "platform/core/crypto.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantor_desktop;

namespace {

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

bool run(const std::string& command) { return std::system(("(" + command + ") </dev/null >/dev/null 2>&1").c_str()) == 0; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  size_t files = 2000, megabytes = 200, rounds = 5;
  fs::path work;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--files") files = std::stoul(argv[i + 1]);
    else if (a == "--megabytes") megabytes = std::stoul(argv[i + 1]);
    else if (a == "--rounds") rounds = std::max<size_t>(1, std::stoul(argv[i + 1]));
    else if (a == "--dir") work = argv[i + 1];
  }
  bool own_dir = work.empty();
  if (own_dir) {
    char name[] = "/tmp/vantor-bench-XXXXXX";
    work = mkdtemp(name);
  }
  fs::path updates = work / "code-updates";
  fs::path folder = updates / "2.0.0";
  fs::remove_all(updates);

  // A bundle shaped like a real one: many small script files and a few large ones (native
  // modules, source maps), about half of the bytes in each group.
  std::mt19937_64 rng(42);
  const uint64_t total = static_cast<uint64_t>(megabytes) << 20;
  size_t large = std::max<size_t>(1, files / 20);
  size_t small = files - large;
  uint64_t small_each = small ? total / 2 / small : 0;
  uint64_t large_each = (total - small_each * small) / large;
  json manifest = {{"version", "2.0.0"}, {"files", json::array()}};
  std::vector<std::string> paths;
  uint64_t written = 0;
  for (size_t i = 0; i < files; ++i) {
    uint64_t size = i < small ? small_each / 2 + rng() % (small_each + 1) : large_each;
    std::string content(size, '\0');
    for (size_t at = 0; at + 8 <= content.size(); at += 8) {
      uint64_t r = rng();
      std::memcpy(content.data() + at, &r, 8);
    }
    std::string path = i == 0 ? "main.js" : "lib/m" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".js";
    write_bytes(folder / path, content);
    manifest["files"].push_back({{"path", path}, {"sha256", platform::sha256_hex(content)}, {"size", size}});
    paths.push_back((folder / path).string());
    written += size;
  }
  write_bytes(folder / "manifest.json", manifest.dump());
  fs::path keys = work / "keys";
  fs::create_directories(keys);
  if (!run("minisign -G -W -f -p '" + (keys / "k.pub").string() + "' -s '" + (keys / "k.sec").string() + "'") ||
      !run("minisign -S -s '" + (keys / "k.sec").string() + "' -m '" + (folder / "manifest.json").string() +
           "' -x '" + (keys / "m.sig").string() + "'")) {
    std::fprintf(stderr, "minisign is needed to sign the benchmark bundle\n");
    return 0;
  }
  write_bytes(folder / "manifest.json.sig", platform::base64_encode(read_text(keys / "m.sig")));

  code_runtime::RuntimeLaunch launch;
  launch.builtin_main = work / "code-runtime" / "main.js";
  launch.updates_dir = updates;
  launch.update_key = platform::base64_encode(read_text(keys / "k.pub"));
  launch.builtin_version = platform::Version::parse_or_zero("1.0.0");
  launch.app_version = platform::Version::parse_or_zero("0.2.0");

  // The openssl command line over the same files, in manifest order.
  std::string openssl = "openssl dgst -sha256";
  for (const auto& p : paths) openssl += " '" + p + "'";

  // One untimed pass of each warms the page cache, so that both read from memory.
  code_runtime::RuntimeChoice choice = code_runtime::choose_runtime(launch);
  if (!choice.from_update) {
    std::fprintf(stderr, "the benchmark bundle was not accepted\n");
    return 0;
  }
  run(openssl);

  std::vector<double> ours, theirs;
  for (size_t r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    choice = code_runtime::choose_runtime(launch);
    ours.push_back(seconds_since(start));
    start = std::chrono::steady_clock::now();
    run(openssl);
    theirs.push_back(seconds_since(start));
  }
  double mb = static_cast<double>(written) / (1 << 20);
  double t_ours = median(ours), t_theirs = median(theirs);
  std::printf("staged bundle: %zu files, %.1f MiB, %zu rounds (median), %u hardware threads\n", files, mb, rounds,
              std::thread::hardware_concurrency());
  std::printf("choose_runtime (verify and hash): %8.1f ms  %8.1f MiB/s\n", t_ours * 1e3, mb / t_ours);
  std::printf("openssl dgst -sha256:             %8.1f ms  %8.1f MiB/s\n", t_theirs * 1e3, mb / t_theirs);
  std::printf("throughput ratio (ours / openssl): %.2f\n", t_theirs / t_ours);
  if (own_dir) fs::remove_all(work);
  return 0;
}
