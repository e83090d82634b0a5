// qv_pipeline_cli: runs the transcription pipeline on one file and prints the result as JSON.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "pipeline.hh"

namespace {

// Writes to stderr, so stdout carries nothing but JSON. The exit code 2 sets a usage error apart
// from 1, a failed run.
int usage() {
  std::cerr
      << "usage: qv_pipeline_cli [--model NAME] [--speakers N] [--no-diarize] [--formats json,txt,srt,docx]\n"
         "                       [--template T] [--out DIR] [--models-dir DIR] [--progress] [--list-models] FILE\n";
  return 2;
}

}  // namespace

// Reads all options before building the pipeline, then either lists the models or runs one file.
// When an option or the file is given twice the last one wins, except that repeated --formats add
// up.
int main(int argc, char** argv) {
  qv::JobSpec spec;
  spec.job_id = "cli";
  std::string out_dir = ".", models_dir, input;
  bool show_progress = false, list = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves the loop's own index on, so the value is not looked at again as an option; a value
    // starting with a dash is accepted too. The exception for a missing value is caught below and
    // ends in the usage text.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
      return argv[++i];
    };
    try {
      if (a == "--model")
        spec.requested_model = next();
      else if (a == "--speakers")
        spec.num_speakers = std::stoi(next());
      else if (a == "--no-diarize")
        spec.diarize = false;
      else if (a == "--formats") {
        std::string f = next();
        // Empty entries are skipped. For "json,srt" the first comma is at 4, so "json" is taken
        // and the search resumes at 5; no comma follows, so the end, 8, stands in for one, "srt"
        // is taken, and 9 ends the loop.
        for (size_t at = 0; at <= f.size();) {
          size_t comma = f.find(',', at);
          if (comma == std::string::npos) comma = f.size();
          if (comma > at) spec.output_formats.push_back(f.substr(at, comma - at));
          at = comma + 1;
        }
      } else if (a == "--template")
        spec.output_name_template = next();
      else if (a == "--out")
        out_dir = next();
      else if (a == "--models-dir")
        models_dir = next();
      else if (a == "--language")
        spec.language = next();
      else if (a == "--progress")
        show_progress = true;
      else if (a == "--list-models")
        list = true;
      else if (a == "--help" || a == "-h")
        return usage();
      else if (!a.empty() && a[0] == '-')
        return usage();
      else
        input = a;
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      return usage();
    }
  }
  auto pipeline = qv::make_default_pipeline(models_dir);
  // Comes before the check for an input file because listing needs none.
  if (list) {
    nlohmann::json j = nlohmann::json::array();
    for (const auto& m : pipeline->models())
      j.push_back({{"name", m.name}, {"downloaded", m.downloaded}, {"size_mb", m.size_mb}, {"engine", m.engine}});
    std::cout << j.dump(2) << "\n";
    return 0;
  }
  if (input.empty()) return usage();
  // Keeps the last path component: "talks/a.wav" becomes "a.wav".
  spec.original_filename = std::filesystem::path(input).filename().string();
  // run takes a cancel flag, but nothing here sets it.
  std::atomic<bool> cancel{false};
  // A steady clock, so a change of the system time cannot distort the elapsed seconds. Building
  // the pipeline is not counted.
  auto t0 = std::chrono::steady_clock::now();
  try {
    qv::TranscriptResult r = pipeline->run(
        input, out_dir, spec,
        [&](double f, const std::string& stage) {
          // Progress goes to stderr so that the JSON on stdout can be piped into another program.
          if (show_progress) std::cerr << f << " " << stage << "\n";
        },
        cancel);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    nlohmann::json segs = nlohmann::json::array();
    for (const auto& s : r.segments)
      segs.push_back({{"start", s.start}, {"end", s.end}, {"speaker", s.speaker}, {"text", s.text}});
    nlohmann::json voices = nlohmann::json::array();
    for (const auto& v : r.voices)
      voices.push_back({{"label", v.label}, {"utterances", v.utterances}, {"embedding", v.embedding}});
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [f, name] : r.output_files) files[f] = name;
    nlohmann::json j = {{"duration", r.duration}, {"model", r.model_used},     {"language", r.language},
                        {"speakers", r.speakers}, {"segments", segs},          {"voices", voices},
                        {"output_files", files},  {"elapsed_seconds", elapsed}};
    std::cout << j.dump(2) << "\n";
  } catch (const qv::PipelineError& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
