// Child processes started from an argument vector (never through a shell), with their output
// collected and a way to stop them when a job is cancelled.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace qv::pipeline {

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal
  bool cancelled = false;
  std::string out;       // stdout, unless a line handler consumed it
  std::string err_tail;  // the last few KiB of stderr
};

// Runs argv[0] (looked up on PATH) with the given arguments. on_stdout_line, when set, receives
// stdout line by line instead of collecting it. cancel is polled; a set flag kills the child.
ProcessResult run_process(const std::vector<std::string>& argv, const std::atomic<bool>* cancel = nullptr,
                          const std::function<void(const std::string&)>& on_stdout_line = {});

// The last non-empty line of a text, trimmed.
std::string last_line(const std::string& text);

}  // namespace qv::pipeline
