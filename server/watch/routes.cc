// /api/config/watch: the watch folder's configuration.
#include "app/services.hh"
#include "http/router.hh"
#include "watch/watch_service.hh"

namespace qv {

void register_watch(Router& r, Services& s) {
  auto& watch = s.get<WatchService>();
  s.add_lifecycle([&watch] { watch.start(); }, [&watch] { watch.stop(); });
  r.add("GET", "/api/config/watch", [&watch](Request&, Response& res) { res.send_json(watch.config()); });
  r.add("PUT", "/api/config/watch", [&watch](Request& req, Response& res) { res.send_json(watch.update(req.body)); });
}

}  // namespace qv
