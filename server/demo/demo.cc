#include "demo/demo.hh"

#include "app/services.hh"
#include "editor/demo.hh"
#include "editorial/demo.hh"
#include "jobs/demo.hh"
#include "meetings/demo.hh"

namespace qv {

void seed_demo(Services& services) {
  // Only a data directory this start created gets samples; one in use is left as it is.
  if (!services.db().created_fresh()) return;
  seed_jobs_demo(services);
  seed_meetings_demo(services);
  seed_editorial_demo(services,
                      [&services](const std::string& document) { link_meetings_demo_document(services, document); });
  seed_editor_demo(services);
}

}  // namespace qv
