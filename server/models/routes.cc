// /api/models: the engines' models and their installation.
#include <cmath>
#include <cstdio>

#include "core/api_error.hh"
#include "http/router.hh"
#include "models/models.hh"
#include "pipeline/pipeline.hh"

namespace qv {
namespace {

// From 1024 up the size is shown in GB with one decimal, so 1536 gives "1.5 GB"; below that it is
// in whole MB, so 40.4 gives "40 MB".
std::string size_text(double mb) {
  char buf[32];
  if (mb >= 1024)
    std::snprintf(buf, sizeof buf, "%.1f GB", mb / 1024.0);
  else
    std::snprintf(buf, sizeof buf, "%.0f MB", mb);
  return buf;
}

}  // namespace

// Both handlers keep a reference to the pipeline, which must therefore outlive the router's use of
// them.
ModelsDomain::ModelsDomain(Router& r, Pipeline& pipeline) {
  r.add("GET", "/api/models", [&pipeline](Request&, Response& res) {
    json list = json::array();
    // Fetched once for the whole list; if no model has this name, no entry is marked as default.
    std::string def = pipeline.default_model();
    for (const auto& m : pipeline.models()) {
      list.push_back(json{{"name", m.name},
                          {"downloaded", m.downloaded},
                          {"size_mb", std::round(m.size_mb * 10) / 10},
                          {"size_estimate", size_text(m.size_mb)},
                          {"engine", m.engine},
                          {"default", m.name == def}});
    }
    res.send_json(list);
  });
  r.add("POST", "/api/models/{name}/download",
        [&pipeline](Request& req, Response& res) {
          try {
            // Runs on the main loop: an installed model answers at once, and this server fetches nothing.
            pipeline.download_model(req.param("name"));
          } catch (const UnknownModel& e) {
            // An unknown name answers 404 and other standard exceptions 409. This handler stands
            // first so that the general one cannot take its case.
            throw ApiError(404, e.what());
          } catch (const std::exception& e) {
            throw ApiError(409, e.what());
          }
          res.send_json(json::object());
        },
        {.body = Body::None});
}

}  // namespace qv
