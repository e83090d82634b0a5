/*
 * Collects facts about the machine into one JSON object, from uname, /proc and the NVIDIA driver's
 * files. A source that cannot be read leaves a default value in place. The health route calls
 * server_info once, when it is registered, and copies the result for each check.
 */
#include "health/system_info.hh"

#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qv {
namespace {

// NVIDIA's driver lists each GPU under /proc/driver/nvidia/gpus/<bus>/information. Without
// that driver the server cannot use a GPU, so nothing else is probed.
json detect_gpu() {
  json gpu{{"available", false}, {"device_name", ""}, {"vram_total_gb", 0}};
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/driver/nvidia/gpus", ec);
  if (ec) return gpu;
  for (const auto& entry : it) {
    std::ifstream in(entry.path() / "information");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("Model:", 0) == 0) {
        std::string name = line.substr(6);
        // Drops the blanks after "Model:"; a line with nothing else gives an empty name.
        name.erase(0, name.find_first_not_of(" \t"));
        gpu["available"] = true;
        gpu["device_name"] = name;
        return gpu;
      }
    }
  }
  return gpu;
}

double mem_total_gb() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  long kb = 0;
  std::string unit;
  // Reads name, number and unit together, which works because MemTotal comes before the lines that
  // have no unit.
  while (in >> key >> kb >> unit) {
    if (key == "MemTotal:") return static_cast<double>(kb) / (1024.0 * 1024.0);
  }
  return 0;
}

}  // namespace

json server_info() {
  json sys;
  struct utsname u {};
  if (uname(&u) == 0) {
    sys["platform"] = u.sysname;
    sys["release"] = u.release;
    sys["machine"] = u.machine;
  } else {
    sys["platform"] = "Linux";
  }
  sys["cpu_count"] = std::thread::hardware_concurrency();
  double gb = mem_total_gb();
  // Rounds to one decimal: 15.625 becomes 156.75, is cut to 156 and gives 15.6.
  sys["memory_total_gb"] = static_cast<double>(static_cast<long>(gb * 10 + 0.5)) / 10.0;
  return json{{"status", "ok"}, {"gpu", detect_gpu()}, {"system", sys}, {"engine", "pocketsphinx"}};
}

}  // namespace qv
