#include "editor/editor.hh"

#include "core/options.hh"
#include "editor/editor_repo.hh"
#include "editor/editor_service.hh"

namespace qv {

EditorDomain::EditorDomain(Router& router, Database& db, EditorialDomain& editorial, MeetingsDomain& meetings,
                           const ServerOptions& opts)
    : repo_(std::make_unique<EditorRepo>(db)),
      service_(std::make_unique<EditorService>(*repo_, editorial, meetings, opts.tmp_dir())) {
  register_routes(router);
}

EditorDomain::~EditorDomain() = default;

void EditorDomain::stop() { service_->stop(); }

std::vector<IndexPointRow> EditorDomain::index_points(const std::string& document_id) {
  return repo_->index_points(document_id, std::nullopt);
}

}  // namespace qv
