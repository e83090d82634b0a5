// /api/config/watch: the watch folder's configuration.
#include "app/services.hh"
#include "http/router.hh"
#include "watch/watch.hh"
#include "watch/watch_service.hh"

namespace qv {

void register_watch(Router& r, Services& s) {
  auto& watch = s.get<WatchService>();
  auto& config = s.get<WatchConfig>();
  s.add_lifecycle([&watch] { watch.start(); }, [&watch] { watch.stop(); });
  r.add("GET", "/api/config/watch", [&config](Request&, Response& res) { res.send_json(config.record()); });
  r.add("PUT", "/api/config/watch", [&config](Request& req, Response& res) { res.send_json(config.update(req.body)); });
}

}  // namespace qv
