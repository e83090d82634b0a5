// /api/editor/waveform, /api/editor/hotkeys, /api/index-points, /api/annotations.
#include "editor/editor.hh"
#include "editor/editor_service.hh"
#include "http/router.hh"

namespace qv {

// Each handler refers to the object behind service_ and not to a copy, so service_ must be set
// before this runs and that object must outlive the routes.
void EditorDomain::register_routes(Router& r) {
  auto& ed = *service_;

  r.add("GET", "/api/editor/waveform/{segmentId}",
        [&ed](Request& q, Response& a) { a.send_json(ed.waveform(q.param("segmentId"))); });
  // The segment comes from the path alone, hence no body. 202 says the request was accepted, not
  // that the new peaks are ready.
  r.add("POST", "/api/editor/waveform/{segmentId}",
        [&ed](Request& q, Response& a) { a.send_json(ed.regenerate_waveform(q.param("segmentId")), 202); },
        {.body = Body::None});

  // The defaults depend on no editor, so this handler captures no service and reads nothing from
  // the request.
  r.add("GET", "/api/editor/hotkeys/defaults", [](Request&, Response& a) {
    a.send_json({{"config", EditorService::default_hotkeys()}});
  });
  r.add("GET", "/api/editor/hotkeys",
        [&ed](Request& q, Response& a) { a.send_json(ed.hotkeys(q.query("editor_name"))); });
  // The editor is named in the query, as in the GET, and the body is passed on whole.
  r.add("PUT", "/api/editor/hotkeys",
        [&ed](Request& q, Response& a) { a.send_json(ed.update_hotkeys(q.query("editor_name"), q.body)); });

  r.add("GET", "/api/index-points",
        [&ed](Request& q, Response& a) { a.send_json(ed.index_points(q.query("document_id"), q.query("category"))); });
  r.add("POST", "/api/index-points", [&ed](Request& q, Response& a) { a.send_json(ed.create_index_point(q.body)); });
  // Both ids come from the query. Only PUT and DELETE have an {id} at this place in the path, so
  // "bulk" competes with no POST pattern here.
  r.add("POST", "/api/index-points/bulk",
        [&ed](Request& q, Response& a) {
          a.send_json(ed.bulk_index_points(q.query("document_id"), q.query("meeting_id")));
        },
        {.body = Body::None});
  r.add("PUT", "/api/index-points/{id}",
        [&ed](Request& q, Response& a) { a.send_json(ed.update_index_point(q.param("id"), q.body)); });
  // An exception from the delete skips the answer below, so the empty object is sent only once the
  // call has returned.
  r.add("DELETE", "/api/index-points/{id}", [&ed](Request& q, Response& a) {
    ed.delete_index_point(q.param("id"));
    a.send_json(json::object());
  });

  // The three filters go on just as the query gave them; "resolved" is not turned into a boolean
  // here.
  r.add("GET", "/api/annotations", [&ed](Request& q, Response& a) {
    a.send_json(ed.annotations(q.query("document_id"), q.query("annotation_type"), q.query("resolved")));
  });
  r.add("POST", "/api/annotations", [&ed](Request& q, Response& a) { a.send_json(ed.create_annotation(q.body)); });
  r.add("POST", "/api/annotations/{id}/resolve",
        [&ed](Request& q, Response& a) { a.send_json(ed.resolve_annotation(q.param("id"))); }, {.body = Body::None});
  r.add("DELETE", "/api/annotations/{id}", [&ed](Request& q, Response& a) {
    ed.delete_annotation(q.param("id"));
    a.send_json(json::object());
  });
}

}  // namespace qv
