// The face of the archive domain, which no other domain needs: the published public meetings
// with their recordings, transcripts and captions. The app builds it.
#pragma once

#include <memory>

namespace qv {

class ArchiveService;
class EditorDomain;
class EditorialDomain;
class MeetingsDomain;
class Router;
class SearchDomain;

class ArchiveDomain {
 public:
  ArchiveDomain(Router& router, MeetingsDomain& meetings, EditorialDomain& editorial, EditorDomain& editor,
                SearchDomain& search);
  ~ArchiveDomain();

 private:
  void register_routes(Router& router);

  std::unique_ptr<ArchiveService> service_;
};

}  // namespace qv
