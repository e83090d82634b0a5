// The face of the segment editor's domain (waveforms, hotkeys, index points, annotations): the
// archive reads a document's index points here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hh"

namespace qv {

class Database;
class EditorialDomain;
class EditorRepo;
class EditorService;
class MeetingsDomain;
class Router;
struct ServerOptions;

struct IndexPointRow {
  std::string id, document_id, category, label;
  double video_timestamp = 0;
  std::optional<std::string> created_by;
  std::string created_at;
};

json index_point_to_json(const IndexPointRow& p);

class EditorDomain {
 public:
  // Peaks come from editorial's segments as they are ingested; agenda index points from the
  // meetings.
  EditorDomain(Router& router, Database& db, EditorialDomain& editorial, MeetingsDomain& meetings,
               const ServerOptions& opts);
  ~EditorDomain();

  // Waits for a waveform under way.
  void stop();

  // A document's index points in time order.
  std::vector<IndexPointRow> index_points(const std::string& document_id);

  // Its parts, for its demo and the tests.
  EditorService& service() { return *service_; }

 private:
  void register_routes(Router& router);

  std::unique_ptr<EditorRepo> repo_;
  std::unique_ptr<EditorService> service_;
};

}  // namespace qv
