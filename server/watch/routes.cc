// /api/config/watch: the watch folder's configuration.
#include "http/router.hh"
#include "watch/watch.hh"

namespace qv {

void WatchDomain::register_routes(Router& r) {
  // The handlers refer to the WatchConfig object itself, not to this local name, so that object
  // must outlive their use.
  auto& config = *config_;
  r.add("GET", "/api/config/watch", [&config](Request&, Response& res) { res.send_json(config.record()); });
  r.add("PUT", "/api/config/watch", [&config](Request& req, Response& res) { res.send_json(config.update(req.body)); });
}

}  // namespace qv
