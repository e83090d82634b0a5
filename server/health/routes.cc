// /api/health: the server is up, and what it runs on.
#include "app/services.hh"
#include "health/system_info.hh"
#include "http/router.hh"

namespace qv {

void register_health(Router& r, Services&) {
  r.add("GET", "/api/health", [](Request&, Response& res) { res.send_json(server_info()); });
}

}  // namespace qv
