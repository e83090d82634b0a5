// The face of the minutes domain, which no other domain needs: minutes as composed from a
// meeting's saved data, before any rendering (the preview sent to clients and the DOCX, PDF and
// text files are all drawn from this one record), and the domain's assembly for the app.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hh"
#include "meetings/meetings.hh"
#include "pipeline/pipeline.hh"

namespace qv::minutes {

inline constexpr std::array<std::string_view, 3> kTemplateTypes = {"verbatim", "summary", "action_item"};
inline constexpr std::string_view kDefaultTemplateType = "summary";
inline constexpr std::array<std::string_view, 3> kFormats = {"docx", "pdf", "txt"};

struct MinutesMotion {
  std::string text;
  std::optional<std::string> moved_by, seconded_by;
  std::string status;
  int yea = 0, nay = 0, abstain = 0;
};

struct Remark {
  std::string speaker;
  std::string text;
};

struct RollCall {
  std::vector<std::string> present;  // with "(late)" or "(remote)" where so recorded
  std::vector<std::string> absent;   // absent or excused
  meetings::Quorum quorum;
};

struct ItemSection {
  json item_number;  // null, a text or a number, as the agenda holds it
  std::string title;
  std::optional<std::string> description;
  std::vector<MinutesMotion> motions;
  std::vector<Remark> discussion;
};

struct Minutes {
  std::string title;
  std::string template_type;
  std::optional<std::string> body_name, location, scheduled_start;
  std::optional<RollCall> roll_call;  // none when the meeting lists no attendees
  std::vector<ItemSection> items;
};

struct MeetingRecord {
  meetings::Meeting meeting;
  std::vector<meetings::Attendee> attendees;
  std::vector<meetings::AgendaItem> agenda;  // in agenda order
  std::vector<std::pair<meetings::Motion, meetings::Tally>> motions;
  std::vector<Segment> transcript;  // the linked document's transcript; empty when none
};

// "verbatim": every item with every transcript row under it; "summary": every item with each
// speaker's consecutive rows joined and long passages shortened; "action_item": only the items
// that carry motions (or are action items), without discussion. Motions tied to no item come
// last under "Other Business".
Minutes compose(const MeetingRecord& record, std::string_view template_type);

// The preview as clients read it.
json to_json(const Minutes& m);

// "1. Budget" or "Budget" when the item has no number.
std::string item_heading(const ItemSection& item);
// "Yes (5 of 7 present)"
std::string quorum_line(const RollCall& rc);
// "Moved by: A | Seconded by: B" (a dash when none seconded); empty when there is no mover.
std::string mover_line(const MinutesMotion& m);
// "PASSED (Yea: 4, Nay: 1, Abstain: 0)"
std::string result_line(const MinutesMotion& m);
// "Tuesday, 8 December 2026, 18:30" from an ISO date or date-time; anything else as it is.
std::string readable_start(const std::string& iso);
// body, location and the readable start joined by " | ", leaving out the missing ones.
std::string subtitle_line(const Minutes& m);
std::string upper(std::string_view status);

class MinutesService;
class TemplatesRepo;

}  // namespace qv::minutes

namespace qv {

class Database;
class EditorialDomain;
class Router;
struct ServerOptions;

class MinutesDomain {
 public:
  // Composes from the meetings and the merged transcripts of editorial; files go under the data
  // directory.
  MinutesDomain(Router& router, Database& db, MeetingsDomain& meetings, EditorialDomain& editorial,
                const ServerOptions& opts);
  ~MinutesDomain();

 private:
  void register_routes(Router& router);

  std::unique_ptr<minutes::TemplatesRepo> templates_;
  std::unique_ptr<minutes::MinutesService> service_;
};

}  // namespace qv
