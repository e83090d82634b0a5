// /api/health: the server is up, what it runs on, and how busy it is.
#include "app/services.hh"
#include "health/system_info.hh"
#include "http/router.hh"
#include "jobs/jobs_repo.hh"

namespace qv {

void register_health(Router& r, Services& s) {
  // The queue lets a client that knows several servers see how busy each one is.
  r.add("GET", "/api/health", [&jobs = s.get<JobsRepo>()](Request&, Response& res) {
    json info = server_info();
    auto load = jobs.load();
    info["queue"] = {{"queued", load.queued}, {"processing", load.processing}};
    res.send_json(info);
  });
}

}  // namespace qv
