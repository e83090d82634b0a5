// The face of the minutes domain, which no other domain needs: minutes as composed from a
// meeting's saved data, before any rendering (the preview sent to clients and the DOCX, PDF and
// text files are all drawn from this one record, so every fact and every wording is decided here
// once), and the domain's class for the app.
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

// Names under one heading: the attendees of one attendance ("present", "late", "remote",
// "excused", "absent", "unknown") or the voters of one vote ("yea", "nay", "abstain",
// "recused", "absent", "not_voting").
struct NameGroup {
  std::string key;
  std::string label;  // "Present", "Not recorded", "Not voting", …
  std::vector<std::string> names;
};

struct MinutesMotion {
  std::string text;
  std::optional<std::string> moved_by, seconded_by;
  std::string status;
  // Counted from the votes held; absent also counts the members not present who hold none.
  int yea = 0, nay = 0, abstain = 0, recused = 0, absent = 0;
  bool voted = false;              // any vote held
  std::vector<NameGroup> by_name;  // the non-empty groups, in the order of the counts
};

struct Remark {
  std::string speaker;
  std::string text;
};

struct RollCall {
  std::vector<std::string> present;  // with "(late)" or "(remote)" where so recorded
  std::vector<std::string> absent;   // absent or excused
  std::vector<NameGroup> groups;     // every attendee under one heading; empty headings left out
  meetings::Quorum quorum;
};

struct ItemSection {
  json item_number;  // as the Agenda tab shows it: the item's own, else its place; null for none
  std::string title;
  std::optional<std::string> description;
  std::vector<MinutesMotion> motions;
  std::vector<Remark> discussion;
};

// "Called to order" and what the minutes say of it, as printed.
struct Fact {
  std::string label, value;
};

struct Signature {
  std::string intro;   // "Respectfully submitted," or "Attest:"
  std::string name;    // empty when nobody holds the office
  std::string office;  // "Secretary", "Presiding officer"
};

struct Minutes {
  std::string title;
  std::string template_type;
  std::optional<std::string> body_name, location, scheduled_start;
  std::optional<std::string> called_to_order_at, adjourned_at;
  std::string heading;  // "City Council — Regular meeting"
  std::string date;     // "Wednesday, 4 March 2026"; empty when neither held nor scheduled
  std::optional<std::string> approved_on;
  std::string approval;      // "DRAFT — not yet approved" or "Approved on 1 April 2026"
  std::vector<Fact> record;  // date, place, times and officers
  std::optional<std::string> presiding_officer, secretary;
  std::optional<RollCall> roll_call;  // none when the meeting lists no attendees
  std::vector<ItemSection> items;
  std::vector<Signature> attestation;
};

struct MotionRecord {
  meetings::Motion motion;
  std::vector<meetings::Vote> votes;
};

struct MeetingRecord {
  meetings::Meeting meeting;
  std::vector<meetings::Attendee> attendees;
  std::vector<meetings::AgendaItem> agenda;  // in agenda order
  std::vector<MotionRecord> motions;
  std::vector<Segment> transcript;  // the linked document's transcript; empty when none
  std::optional<std::string> approved_on;
};

// "verbatim": every item with every transcript row under it; "summary": every item with each
// speaker's consecutive rows joined and long passages shortened; "action_item": only the items
// that carry motions (or are action items), without discussion. Motions tied to no item come
// last under "Other Business".
Minutes compose(const MeetingRecord& record, std::string_view template_type);

// The preview as clients read it.
json to_json(const Minutes& m);

// "Passed", "No quorum": the one wording of a motion's status.
std::string status_label(std::string_view status);
// "1. Budget" or "Budget" when the item has no number.
std::string item_heading(const ItemSection& item);
// "Yes (5 of 7 present)"
std::string quorum_line(const RollCall& rc);
// "Moved by: A | Seconded by: B" (a dash when none seconded); empty when there is no mover.
std::string mover_line(const MinutesMotion& m);
// "Passed (Yea: 4, Nay: 1, Abstain: 0, Recused: 1, Absent: 1)", the counts only once voted.
std::string result_line(const MinutesMotion& m);
// "Wednesday, 4 March 2026, 18:30" from an ISO date or date-time; anything else as it is.
std::string readable_start(const std::string& iso);
// "Wednesday, 4 March 2026" of an ISO date or date-time; anything else as it is.
std::string readable_date(const std::string& iso);
// "4 March 2026"
std::string plain_date(const std::string& iso);
std::string join_names(const std::vector<std::string>& names);
// A member's text set into other words: between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE
// when it holds right-to-left letters or bidirectional controls (a U+202E would otherwise
// reverse the words after it), else as it is.
std::string isolated(std::string_view text);

class MinutesService;
class ApprovalsRepo;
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
  std::unique_ptr<minutes::ApprovalsRepo> approvals_;
  std::unique_ptr<minutes::MinutesService> service_;
};

}  // namespace qv
