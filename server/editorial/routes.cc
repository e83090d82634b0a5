// /api/editorial: documents, segments and their claims and reviews, the names of the speakers,
// merging, exports, captions, segment videos.
#include <cerrno>
#include <cstdlib>

#include "core/api_error.hh"
#include "editorial/editorial.hh"
#include "editorial/editorial_service.hh"
#include "http/router.hh"

namespace qv {

namespace {

// Reads the optional max_cues query value. Missing, empty and "0" all come out as nullopt, so the
// caller sees a number only when it is above zero.
std::optional<long> max_cues(const Request& req) {
  auto v = req.query("max_cues");
  if (!v || v->empty()) return std::nullopt;
  char* end = nullptr;
  // strtol reports overflow only through errno and never clears it, so an old value must not be
  // left there.
  errno = 0;
  long n = std::strtol(v->c_str(), &end, 10);
  // Text after the digits leaves end short of the terminator: "12x" stops at x and is refused, as
  // is "abc". A number too large for long sets errno.
  if (*end || errno || n < 0) throw ApiError(400, "max_cues must be a whole number, not negative");
  if (n == 0) return std::nullopt;
  return n;
}

}  // namespace

void EditorialDomain::register_routes(Router& r) {
  // The handlers keep this reference, so the service has to outlive the router.
  auto& ed = *service_;
  const RouteOptions no_body{.body = Body::None};
  // Merging, and captions made from the merged transcript, take long on a long document.
  const RouteOptions heavy{.work = Work::Heavy};
  r.add("GET", "/api/editorial/documents",
        [&ed](Request& req, Response& res) { res.send_json(ed.list_documents(req.query("status"))); });
  r.add("GET", "/api/editorial/documents/{docId}",
        [&ed](Request& req, Response& res) { res.send_json(ed.document(req.param("docId"))); });
  r.add("GET", "/api/editorial/documents/{docId}/segments",
        [&ed](Request& req, Response& res) { res.send_json(ed.segments(req.param("docId"))); });
  r.add("POST", "/api/editorial/documents/{docId}/merge",
        [&ed](Request& req, Response& res) { res.send_json(ed.merge(req.param("docId"))); },
        {.body = Body::None, .work = Work::Heavy});
  r.add("GET", "/api/editorial/documents/{docId}/download/{name}", [&ed](Request& req, Response& res) {
    const std::string& name = req.param("name");
    res.send_attachment(ed.export_path(req.param("docId"), name), name);
  });
  // This path also fits the captions/{format} pattern below, so look at how Router chooses between
  // the two before reordering or renaming them.
  r.add(
      "GET", "/api/editorial/documents/{docId}/captions/preview",
      [&ed](Request& req, Response& res) { res.send_json(ed.preview_captions(req.param("docId"), max_cues(req))); },
      heavy);
  r.add("POST", "/api/editorial/documents/{docId}/captions/generate",
        [&ed](Request& req, Response& res) {
          // Stays null when the request has no body, which generate_captions then receives.
          json options;
          if (!req.raw_body.empty()) {
            // With exceptions turned off, a syntax error gives a discarded value, which becomes a
            // 400 here. Only syntax is checked: an array or a bare number goes on to
            // generate_captions too.
            options = json::parse(req.raw_body, nullptr, false);
            if (options.is_discarded()) throw ApiError(400, "Malformed JSON body");
          }
          res.send_json(ed.generate_captions(req.param("docId"), options));
        },
        {.body = Body::Raw, .work = Work::Heavy});
  r.add(
      "GET", "/api/editorial/documents/{docId}/captions/{format}",
      [&ed](Request& req, Response& res) {
        auto file = ed.captions(req.param("docId"), req.param("format"));
        // The text is moved, not copied; file is local and not used again.
        res.send_attachment_text(file.name, std::move(file.text));
      },
      heavy);

  // Claim, release and start-review take the editor's name from the query, hence no_body. The name
  // is passed on as found, present or not.
  r.add(
      "POST", "/api/editorial/segments/{segmentId}/claim",
      [&ed](Request& req, Response& res) { res.send_json(ed.claim(req.param("segmentId"), req.query("editor_name"))); },
      no_body);
  r.add(
      "POST", "/api/editorial/segments/{segmentId}/release",
      [&ed](Request& req, Response& res) {
        res.send_json(ed.release(req.param("segmentId"), req.query("editor_name")));
      },
      no_body);
  r.add(
      "POST", "/api/editorial/segments/{segmentId}/start-review",
      [&ed](Request& req, Response& res) {
        res.send_json(ed.start_review(req.param("segmentId"), req.query("editor_name")));
      },
      no_body);
  // The next three routes read req.body, so they keep the default body handling.
  r.add("POST", "/api/editorial/segments/{segmentId}/save-edit",
        [&ed](Request& req, Response& res) { res.send_json(ed.save_edit(req.param("segmentId"), req.body)); });
  r.add("POST", "/api/editorial/segments/{segmentId}/submit-review",
        [&ed](Request& req, Response& res) { res.send_json(ed.submit_review(req.param("segmentId"), req.body)); });
  r.add("POST", "/api/editorial/segments/{segmentId}/rename-speaker",
        [&ed](Request& req, Response& res) { res.send_json(ed.rename_speaker(req.param("segmentId"), req.body)); });
  // The content type is fixed, not detected, and agrees with make_playback_copy, which writes WebM
  // whether it copies or encodes.
  r.add("GET", "/api/editorial/segments/{segmentId}/video", [&ed](Request& req, Response& res) {
    res.send_file(ed.video_path(req.param("segmentId")), {.content_type = "video/webm"});
  });
}

}  // namespace qv
