/*
 * Builds the service over the four domains it reads, then registers the routes, whose handlers
 * keep a reference to it.
 */
#include "archive/archive.hh"

#include "archive/archive_service.hh"

namespace qv {

ArchiveDomain::ArchiveDomain(Router& router, MeetingsDomain& meetings, EditorialDomain& editorial, EditorDomain& editor,
                             SearchDomain& search)
    : service_(std::make_unique<ArchiveService>(meetings, editorial, editor, search)) {
  register_routes(router);
}

ArchiveDomain::~ArchiveDomain() = default;

}  // namespace qv
