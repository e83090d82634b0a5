// The server's waveform computation of one recording, alone, for bench/waveform-peaks.sh to
// time: prints the number of pairs, the seconds it took and this process's peak memory in kB
// (the ffmpeg it runs is a process of its own).
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "editor/waveform.hh"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s RECORDING SCRATCH_DIR\n", argv[0]);
    return 2;
  }
  try {
    auto began = std::chrono::steady_clock::now();
    auto peaks = qv::editor::compute_peaks(argv[1], argv[2]);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::ifstream status("/proc/self/status");
    std::string line, hwm = "?";
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0) hwm = line.substr(6, line.find(" kB") - 6);
    std::printf("%zu %.2f %s\n", peaks.size(), took, hwm.c_str() + hwm.find_first_not_of(" \t"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
