// /api/speakers/profiles: list, rename, delete, enrol, identify, feedback; /api/speakers/config.
#include "core/api_error.hh"
#include "http/router.hh"
#include "speakers/speaker_config.hh"
#include "speakers/speakers.hh"
#include "speakers/speakers_service.hh"

namespace qv {
namespace {

// A missing key and a value that is not text both give nullopt, so callers refuse them alike. An
// empty text does come back as a value.
std::optional<std::string> text_member(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

void SpeakersDomain::register_routes(Router& r) {
  // The handlers keep this reference, and the one to config, after the method returns, so both
  // objects must live for as long as the routes can be called.
  auto& speakers = *service_;

  r.add("GET", "/api/speakers/profiles", [&speakers](Request&, Response& res) { res.send_json(speakers.list()); });

  auto& config = *config_;
  r.add("GET", "/api/speakers/config", [&config](Request&, Response& res) {
    res.send_json({{"labels", config.labels()}});
  });
  r.add("PUT", "/api/speakers/config", [&config](Request& req, Response& res) {
    auto labels = req.body.find("labels");
    // This tests presence alone; set_labels judges the value, so a null passes here and is refused
    // there.
    if (labels == req.body.end()) throw ApiError(400, "labels is required");
    res.send_json({{"labels", config.set_labels(*labels)}});
  });
  r.add("POST", "/api/speakers/profiles/enroll", [&speakers](Request& req, Response& res) {
    auto job_id = text_member(req.body, "job_id");
    auto label = text_member(req.body, "speaker_label");
    auto name = text_member(req.body, "name");
    // An empty name gets past this test; clean_profile_name refuses it later, also with 400.
    if (!job_id || !label || !name) throw ApiError(400, "job_id, speaker_label and name are required texts");
    res.send_json(speakers.enroll(*job_id, *label, *name));
  });
  r.add("POST", "/api/speakers/profiles/identify",
        [&speakers](Request& req, Response& res) {
          // The job id comes from the query, as the route is declared to take no body.
          auto job_id = req.query("job_id");
          if (!job_id || job_id->empty()) throw ApiError(400, "job_id is required");
          res.send_json(speakers.identify(*job_id));
        },
        {.body = Body::None});
  r.add("PUT", "/api/speakers/profiles/{profileId}",
        [&speakers](Request& req, Response& res) {
          // Resolving the path first means an unknown profile answers 404 even when the name is
          // missing too.
          Profile p = speakers.profile(req.param("profileId"));
          auto name = req.query("name");
          if (!name) throw ApiError(400, "name is required");
          res.send_json(speakers.rename(p.id, *name));
        },
        {.body = Body::None});
  r.add("DELETE", "/api/speakers/profiles/{profileId}", [&speakers](Request& req, Response& res) {
    // The lookup makes deleting an unknown profile a 404; remove itself would pass over it
    // silently.
    speakers.remove(speakers.profile(req.param("profileId")).id);
    res.send_json(json::object());
  });
  r.add("POST", "/api/speakers/profiles/{profileId}/feedback", [&speakers](Request& req, Response& res) {
    Profile p = speakers.profile(req.param("profileId"));
    const json& body = req.body;
    auto job_id = text_member(body, "job_id");
    auto label = text_member(body, "speaker_label");
    auto correct = body.find("correct");
    // The value must be a JSON boolean: 1 or "true" is refused rather than converted.
    if (!job_id || !label || correct == body.end() || !correct->is_boolean())
      throw ApiError(400, "job_id, speaker_label and correct (true or false) are required");
    // The body may repeat the profile id as a check on the path. Absent or null, the path decides
    // alone. For path id 7, the number 7 and the text "7" agree; 8, 7.0 and "x" are refused, since
    // parse_profile_id gives nullopt for "x" and that equals no id.
    if (auto pid = body.find("profile_id"); pid != body.end() && !pid->is_null()) {
      bool same = (pid->is_number_integer() && pid->get<int64_t>() == p.id) ||
                  (pid->is_string() && parse_profile_id(pid->get<std::string>()) == p.id);
      if (!same) throw ApiError(400, "profile_id in the body differs from the one in the path");
    }
    res.send_json(speakers.feedback(p.id, *job_id, *label, correct->get<bool>()));
  });
}

}  // namespace qv
