// Minutes templates, the preview and the generated files of a meeting. Files live in the
// meeting's own folder under the data directory; names are made safe before they are used.
#pragma once

#include <string>

#include "core/json.hh"
#include "minutes/approvals_repo.hh"
#include "minutes/minutes.hh"
#include "minutes/templates_repo.hh"

namespace qv::minutes {

class MinutesService {
 public:
  // Reads the meeting and its approval in one go from db.
  MinutesService(Database& db, TemplatesRepo& templates, ApprovalsRepo& approvals, MeetingsDomain& meetings,
                 EditorialDomain& editorial, std::string data_dir);

  json templates();
  json create_template(const json& body);

  // template_type empty or absent: the default type.
  json preview(const std::string& meeting_id, const std::optional<std::string>& template_type);
  // body: template_id (optional), template_type, format. Answers {"filename": …}.
  json generate(const std::string& meeting_id, const json& body);
  // The path of a generated file of the meeting; ApiError 404 for anything else.
  std::string file_path(const std::string& meeting_id, const std::string& file_name);

  // {"state": "draft" | "approved", "approved_on": YYYY-MM-DD or null, "approved_at"}
  json approval(const std::string& meeting_id);
  // body: approved_on (YYYY-MM-DD, today when left out), not before the meeting's day.
  json approve(const std::string& meeting_id, const json& body);
  // Back to a draft, as when the body sends the minutes back for correction.
  json unapprove(const std::string& meeting_id);

 private:
  Minutes compose_for(const std::string& meeting_id, std::string_view template_type);
  std::string folder_of(const std::string& meeting_id) const;

  int64_t meeting_key(const std::string& meeting_id);

  Database& db_;
  TemplatesRepo& templates_;
  ApprovalsRepo& approvals_;
  MeetingsDomain& meetings_;
  EditorialDomain& editorial_;
  std::string data_dir_;
};

// The file name for a meeting's minutes: the title, the date, the kind and the state ("draft"
// or "approved" with its date), with no path separators, no "#", "?", "%" or quotes and no
// control characters; letters of any script and spaces are kept.
std::string minutes_file_name(const Minutes& m, const std::string& format);

}  // namespace qv::minutes
