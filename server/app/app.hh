// The server's composition: every part is built here, given what it needs, after what it uses;
// the transport then serves the routes the domains added.
#pragma once

#include <memory>
#include <string>

#include "archive/archive.hh"
#include "core/background.hh"
#include "core/options.hh"
#include "core/work_pool.hh"
#include "db/database.hh"
#include "editor/editor.hh"
#include "editorial/editorial.hh"
#include "health/health.hh"
#include "http/router.hh"
#include "http/server.hh"
#include "jobs/jobs.hh"
#include "meetings/meetings.hh"
#include "minutes/minutes.hh"
#include "models/models.hh"
#include "pipeline/pipeline.hh"
#include "search/search.hh"
#include "speakers/speakers.hh"
#include "watch/watch.hh"
#include "ws/progress_hub.hh"

namespace qv {

class App {
 public:
  // Prepares the data directory, opens the database and builds every domain; progress is sent
  // on the calling thread's main context. The pipeline is the caller's (tests pass their own).
  // Throws std::runtime_error with a reason.
  App(ServerOptions opts, std::unique_ptr<Pipeline> pipeline);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Listens, then starts the domains' threads. Throws std::runtime_error with a reason.
  void start();
  // Finishes the requests being answered, stops the threads (newest first), waits for
  // background work, then stops listening.
  void stop();
  // Makes the demo in a data folder demo::prepare_folder chose for it (--demo).
  void seed_demo();

  int port() const { return server_.port(); }
  std::string url() const { return server_.url(); }

  // The parts, for the tests.
  Database& db() { return db_; }
  ProgressHub& hub() { return hub_; }
  JobsDomain& jobs() { return jobs_; }
  SpeakersDomain& speakers() { return speakers_; }
  EditorialDomain& editorial() { return editorial_; }
  MeetingsDomain& meetings() { return meetings_; }
  EditorDomain& editor() { return editor_; }

 private:
  ServerOptions opts_;
  std::unique_ptr<Pipeline> pipeline_;
  Database db_;
  ProgressHub hub_;
  // The threads handlers run on (see http/router.hh): requests, and heavy work apart so that it
  // never holds up a quick request. Neither is shared with the recognisers, which have a budget
  // of their own.
  WorkPool requests_;
  WorkPool heavy_;
  Router router_;
  JobsDomain jobs_;
  HealthDomain health_;
  ModelsDomain models_;
  SpeakersDomain speakers_;
  WatchDomain watch_;
  EditorialDomain editorial_;
  MeetingsDomain meetings_;
  MinutesDomain minutes_;
  EditorDomain editor_;
  SearchDomain search_;
  ArchiveDomain archive_;
  Background background_;
  Server server_;
};

}  // namespace qv
