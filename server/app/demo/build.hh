// Makes the whole demo in a folder prepare_folder marked as begun, step by step, saying each
// step on standard output ("Demo: step 3 of 8: …"), and marks it complete at the end. Stopping
// the server cuts it off; the next start with --demo makes it again.
#pragma once

#include <atomic>

namespace qv {
class Database;
class EditorDomain;
class EditorialDomain;
class JobsDomain;
class MeetingsDomain;
class SpeakersDomain;
class WatchDomain;
struct ServerOptions;

namespace demo {

struct Parts {
  const ServerOptions& opts;
  Database& db;
  JobsDomain& jobs;
  SpeakersDomain& speakers;
  WatchDomain& watch;
  EditorialDomain& editorial;
  MeetingsDomain& meetings;
  EditorDomain& editor;
  const std::atomic<bool>& stopping;
};

// Runs on the caller's thread until the demo is complete, it fails, or stopping is set.
void build(const Parts& parts);

}  // namespace demo
}  // namespace qv
