// Sample editorial documents for a fresh data directory.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv {
class Background;
class EditorialDomain;
class WatchDomain;

struct EditorialDemoHooks {
  // The document it merged (the recording of the published demo meeting).
  std::function<void(const std::string& document_id)> merged;
  // Every document it made, once their segments are in the states it leaves them in.
  std::function<void(const std::vector<std::string>& document_ids)> ready;
};

// Makes the recordings (in tmp_dir) and drops them into the watch folder, turned to editorial
// mode, on a background thread.
void seed_editorial_demo(EditorialDomain& editorial, WatchDomain& watch, Background& background,
                         const std::string& tmp_dir, EditorialDemoHooks hooks);

}  // namespace qv
