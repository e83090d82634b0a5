// Sample content of every domain for a fresh data directory (--demo).
#include "editor/demo.hh"

#include "app/app.hh"
#include "editorial/demo.hh"
#include "jobs/demo.hh"
#include "meetings/demo.hh"

namespace qv {

void App::seed_demo() {
  // Only a data directory this start created gets samples; one in use is left as it is.
  if (!db_.created_fresh()) return;
  seed_jobs_demo(jobs_, background_, opts_.tmp_dir());
  seed_meetings_demo(db_);
  seed_editorial_demo(
      editorial_, watch_, background_, opts_.tmp_dir(),
      {.merged = [this](const std::string& document) { link_meetings_demo_document(meetings_, document); },
       .ready = [this](const std::vector<std::string>& documents) { seed_editor_demo(editor_, documents); }});
}

}  // namespace qv
