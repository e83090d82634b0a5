// /api/health: the server is up, what it runs on, and how busy it is.
#include "health/health.hh"
#include "health/system_info.hh"
#include "http/router.hh"
#include "jobs/jobs.hh"

namespace qv {

HealthDomain::HealthDomain(Router& r, JobsDomain& jobs) {
  // What the server runs on does not change while it runs (reading it from /proc was most of a
  // check's cost); the queue lets a client that knows several servers see how busy each one is.
  // Both are at hand, so the check is answered on the loop, without a trip to a thread.
  r.add("GET", "/api/health",
        [info = server_info(), &jobs](Request&, Response& res) {
          json out = info;
          auto load = jobs.load();
          out["queue"] = {{"queued", load.queued}, {"processing", load.processing}};
          res.send_json(out);
        },
        {.work = Work::Loop});
}

}  // namespace qv
