// Memory after the work: recognisers unused for a while are unloaded, and what they and the run
// held goes back to the system, as the process's own accounting (/proc/self/smaps_rollup) shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "fixtures.hh"
#include "pipeline.hh"

namespace {

// The process's proportional set size, in MiB.
double pss_mib() {
  std::ifstream in("/proc/self/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Pss:", 0) == 0) return std::stod(line.substr(4)) / 1024;
  ADD_FAILURE() << "no Pss in /proc/self/smaps_rollup";
  return 0;
}

TEST(PipelineMemory, GivenBackOnceNoJobHasNeededItForAWhile) {
  TempDir dir;
  // A minute of speech: pieces for four recognisers.
  std::vector<std::string> sox = {"sox"};
  for (int copy = 0; copy < 3; ++copy)
    for (const char* n : {"0870", "0880", "0890", "0920", "0930"})
      sox.push_back(kTestData + "/librivox/sense_and_sensibility_01_austen_64kb-" + n + ".wav");
  std::string wav = dir.path + "/long.wav";
  sox.push_back(wav);
  run_tool(sox);

  const double before = pss_mib();
  auto pipeline = qv::make_default_pipeline("", 4, std::chrono::seconds(2));
  qv::JobSpec spec;
  spec.job_id = "job-1";
  spec.original_filename = "long.wav";
  spec.output_formats = {"json", "docx"};
  std::atomic<bool> cancel{false};
  // The most while it ran. How many recognisers were loaded at once depends on how the pieces met
  // free cores (on a busy machine one thread may take them all), but one is about 90 MB.
  double working = 0;
  auto progress = [&](double, const std::string&) { working = std::max(working, pss_mib()); };
  auto result = pipeline->run(wav, dir.path + "/out", spec, progress, cancel);
  ASSERT_FALSE(result.segments.empty());
  EXPECT_GT(working, before + 60) << "a recogniser should have been loaded";

  double after = working;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < until && after > before + 30;
       std::this_thread::sleep_for(std::chrono::milliseconds(100)))
    after = pss_mib();
  EXPECT_LT(after, before + 30) << "before " << before << " MiB, working " << working << " MiB";
}

}  // namespace
