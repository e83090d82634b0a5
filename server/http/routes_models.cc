// /api/models: the engines' models and their installation.
#include <cmath>
#include <cstdio>

#include "http/server.hh"
#include "http/util.hh"

namespace qv {
namespace {

std::string size_text(double mb) {
  char buf[32];
  // Switches to GB at 1024: 1536 gives "1.5 GB", 512.4 gives "512 MB". A value just below the
  // limit, such as 1023.6, rounds up to "1024 MB".
  if (mb >= 1024) std::snprintf(buf, sizeof buf, "%.1f GB", mb / 1024.0);
  else std::snprintf(buf, sizeof buf, "%.0f MB", mb);
  return buf;
}

}  // namespace

// Returns false with nothing answered when the path is not under models, and true once the request
// has been answered.
bool route_models(Server& s, SoupServerMessage* msg, const std::string& method, const std::vector<std::string>& p) {
  if (p.size() < 2 || p[1] != "models") return false;
  if (p.size() == 2) {
    if (method != "GET") {
      respond_method_not_allowed(msg, "GET");
      return true;
    }
    json list = json::array();
    std::string def = s.pipeline().default_model();
    for (const auto& m : s.pipeline().models()) {
      // size_mb keeps one decimal: 142.37 becomes 1423.7, rounds to 1424 and is sent as 142.4. The
      // estimate is made from the unrounded size.
      list.push_back(json{{"name", m.name},
                          {"downloaded", m.downloaded},
                          {"size_mb", std::round(m.size_mb * 10) / 10},
                          {"size_estimate", size_text(m.size_mb)},
                          {"engine", m.engine},
                          {"default", m.name == def}});
    }
    respond_json(msg, 200, list);
    return true;
  }
  if (p.size() == 4 && p[3] == "download") {
    if (method != "POST") {
      respond_method_not_allowed(msg, "POST");
      return true;
    }
    const std::string& name = p[2];
    // An unknown name is the client's mistake and gives 404. Any other exception from the pipeline
    // means the model can't be had here and gives 409 with its text.
    try {
      // Runs on the main loop: an installed model answers at once, and this server fetches nothing.
      s.pipeline().download_model(name);
      respond_json(msg, 200, json::object());
    } catch (const UnknownModel& e) {
      respond_error(msg, 404, e.what());
    } catch (const std::exception& e) {
      respond_error(msg, 409, e.what());
    }
    return true;
  }
  respond_error(msg, 404, "Not Found");
  return true;
}

}  // namespace qv
