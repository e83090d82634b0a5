// Which data folders the demo is made in. The demo is one piece of work: a folder it begins in
// is marked as the demo's before anything else is written, and marked complete only once the
// whole demo is in place. A start with --demo on a folder whose demo is unfinished empties it
// and makes the demo again; a folder of the user's own (no mark) is never touched.
#pragma once

#include <string>

namespace qv::demo {

enum class Folder {
  fresh,       // absent or empty: the demo is made in it
  unfinished,  // marked as begun, never completed: made again from the start
  complete,    // a finished demo: used as it is
  own_data,    // data without the demo's mark: left as it is
};

Folder inspect_folder(const std::string& data_dir);

// Decides for a start with --demo and prepares the folder; true when the demo is to be made.
// Says on standard output what it found. Throws std::runtime_error when the folder cannot be
// emptied or marked.
bool prepare_folder(const std::string& data_dir);

// Marks the demo complete, with the seconds it took to make: the last thing written.
void mark_complete(const std::string& data_dir, double seconds);

// The mark's file inside the data folder.
std::string mark_path(const std::string& data_dir);

}  // namespace qv::demo
