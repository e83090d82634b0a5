// The public archive: published public meetings only, read from the meetings and the linked
// editorial document. Anything else (a draft, a withdrawn or private meeting, an unknown id)
// is simply not found, so the archive never shows more than was published.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.hh"
#include "editorial/editorial.hh"
#include "meetings/meetings.hh"
#include "search/search.hh"

namespace qv {

class EditorDomain;

struct ArchiveListing {
  std::optional<std::string> body_name, meeting_type;
  std::optional<int> year, month;  // a month needs its year
};

class ArchiveService {
 public:
  ArchiveService(MeetingsDomain& meetings, EditorialDomain& editorial, EditorDomain& editor, SearchDomain& search);

  // {"meetings": [ArchiveMeeting], "total": n}, in date order.
  json meetings(const ArchiveListing& listing);
  json bodies();
  // {"year", "month" (null for a whole year), "total", "days": [{"date", "count", "meetings": [{id, title}]}]}
  json calendar(int year, std::optional<int> month);
  // {"results": [{document_id (the meeting's id), document_name (its title), text, speaker, start,
  // end}]}: what was said in the merged recordings of the published meetings.
  json search(const ArchiveQuery& query);

  json meeting(const std::string& id);
  json transcript(const std::string& id);
  json video_segments(const std::string& id);
  std::string video_path(const std::string& id, const std::string& segment_id);
  CaptionFile captions(const std::string& id, const std::string& format);

 private:
  meetings::Meeting published(const std::string& id);
  std::vector<meetings::Meeting> published_list(const ArchiveListing& listing);
  std::optional<DocumentInfo> document_of(const meetings::Meeting& m);

  MeetingsDomain& meetings_;
  EditorialDomain& editorial_;
  EditorDomain& editor_;
  SearchDomain& search_;
};

// What the archive shows of a meeting.
json archive_meeting_json(const meetings::Meeting& m);

}  // namespace qv
