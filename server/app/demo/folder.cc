/*
 * Decides from a small JSON mark in the data folder whether a demo may be made there, and keeps
 * that mark up to date. prepare_folder inspects the folder, empties it if a demo was left
 * unfinished, and writes the "begun" mark; mark_complete replaces it once the caller is done.
 * Deletion happens only where a mark file was found.
 */
#include "app/demo/folder.hh"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/clock.hh"
#include "core/json.hh"

namespace qv::demo {
namespace {

namespace fs = std::filesystem;

// Whole or not at all: written beside, then renamed over.
void write_mark(const std::string& data_dir, const json& mark) {
  const std::string path = mark_path(data_dir), part = path + ".part";
  {
    // The inner block closes the file before it is renamed.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << mark.dump(2) << '\n';
    // Without the flush, a full disk might go unnoticed until after the check.
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + part);
  }
  std::error_code ec;
  fs::rename(part, path, ec);
  if (ec) throw std::runtime_error("cannot write " + path + ": " + ec.message());
}

// Empty means that no mark could be opened; a mark that opens but makes no sense gives
// "unreadable", so the two cases stay apart.
std::string state_of(const std::string& data_dir) {
  std::ifstream in(mark_path(data_dir));
  if (!in) return "";
  // With false as the last argument, bad JSON gives a discarded value instead of an exception, and
  // is_object() then rejects it.
  json mark = json::parse(in, nullptr, false);
  return mark.is_object() && mark.contains("state") && mark["state"].is_string() ? mark["state"].get<std::string>()
                                                                                 : "unreadable";
}

}  // namespace

std::string mark_path(const std::string& data_dir) { return data_dir + "/demo.json"; }

Folder inspect_folder(const std::string& data_dir) {
  std::error_code ec;
  if (!fs::exists(data_dir, ec) || fs::is_empty(data_dir, ec)) return Folder::fresh;
  std::string state = state_of(data_dir);
  if (state == "complete") return Folder::complete;
  // Anything else the mark says (begun, or a mark cut off while written) is a demo's unfinished work.
  if (!state.empty()) return Folder::unfinished;
  return Folder::own_data;
}

bool prepare_folder(const std::string& data_dir) {
  switch (inspect_folder(data_dir)) {
    case Folder::complete:
      std::printf("Demo: the demo in %s is complete; it is used as it is.\n", data_dir.c_str());
      return false;
    case Folder::own_data:
      std::printf(
          "Demo: %s holds data without the demo's mark (%s), so no demo is made in it; give --data an empty or "
          "new folder for the demo.\n",
          data_dir.c_str(), mark_path(data_dir).c_str());
      return false;
    case Folder::unfinished: {
      std::printf("Demo: the demo in %s was cut off before it was complete; it is made again from the start.\n",
                  data_dir.c_str());
      // The folder was empty when the demo began in it: all it holds is the demo's.
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(data_dir, ec)) {
        fs::remove_all(entry.path(), ec);
        if (ec) throw std::runtime_error("cannot empty " + data_dir + ": " + ec.message());
      }
      // If the folder cannot be opened, the loop runs zero times and the error shows only here.
      if (ec) throw std::runtime_error("cannot empty " + data_dir + ": " + ec.message());
      break;
    }
    case Folder::fresh:
      break;
  }
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) throw std::runtime_error("cannot create " + data_dir + ": " + ec.message());
  write_mark(data_dir, {{"state", "begun"}, {"begun_at", now_iso8601()}});
  // Output to a pipe or file is buffered, so this brings the messages out before the long work
  // starts.
  std::fflush(stdout);
  return true;
}

// Replaces the "begun" mark, after which a start with --demo keeps the folder.
void mark_complete(const std::string& data_dir, double seconds) {
  write_mark(data_dir, {{"state", "complete"}, {"completed_at", now_iso8601()}, {"seconds", seconds}});
}

}  // namespace qv::demo
