#include "minutes/minutes.hh"

#include <filesystem>

#include "core/options.hh"
#include "minutes/approvals_repo.hh"
#include "minutes/minutes_service.hh"
#include "minutes/templates_repo.hh"

namespace qv {
namespace {

// Files an older server wrote minutes into (".part-N") and a crash left; this one's are swept
// with the rest of the data folder's.
void remove_older_parts(const std::string& folder) {
  std::error_code ec;
  for (const auto& meeting : std::filesystem::directory_iterator(folder, ec))
    for (const auto& f : std::filesystem::directory_iterator(meeting.path(), ec))
      if (f.path().filename().string().rfind(".part-", 0) == 0) std::filesystem::remove(f.path(), ec);
}

}  // namespace

MinutesDomain::MinutesDomain(Router& router, Database& db, MeetingsDomain& meetings, EditorialDomain& editorial,
                             const ServerOptions& opts)
    : templates_(std::make_unique<minutes::TemplatesRepo>(db)),
      approvals_(std::make_unique<minutes::ApprovalsRepo>(db)),
      service_(
          std::make_unique<minutes::MinutesService>(db, *templates_, *approvals_, meetings, editorial, opts.data_dir)) {
  remove_older_parts(opts.data_dir + "/minutes");
  register_routes(router);
}

MinutesDomain::~MinutesDomain() = default;

}  // namespace qv
