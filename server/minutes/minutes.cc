#include "minutes/minutes.hh"

#include "core/options.hh"
#include "minutes/approvals_repo.hh"
#include "minutes/minutes_service.hh"
#include "minutes/templates_repo.hh"

namespace qv {

MinutesDomain::MinutesDomain(Router& router, Database& db, MeetingsDomain& meetings, EditorialDomain& editorial,
                             const ServerOptions& opts)
    : templates_(std::make_unique<minutes::TemplatesRepo>(db)),
      approvals_(std::make_unique<minutes::ApprovalsRepo>(db)),
      service_(
          std::make_unique<minutes::MinutesService>(db, *templates_, *approvals_, meetings, editorial, opts.data_dir)) {
  register_routes(router);
}

MinutesDomain::~MinutesDomain() = default;

}  // namespace qv
