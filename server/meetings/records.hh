// A meeting and what hangs off it, as stored and as sent. Identifiers are integers in the
// database and texts on the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hh"
#include "meetings/rules.hh"

namespace qv::meetings {

struct Meeting {
  int64_t id = 0;
  std::string title;
  std::string meeting_type = "regular";
  std::optional<std::string> body_name;
  std::string status = "draft";
  std::optional<std::string> status_before_publish;
  bool is_public = true;
  std::optional<std::string> scheduled_start;
  std::optional<std::string> location;
  std::optional<std::string> document_id;
  // As the clerk records them: ISO 8601 date-times, none until set.
  std::optional<std::string> called_to_order_at, adjourned_at;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> published_at;
};

struct Attendee {
  int64_t id = 0;
  int64_t meeting_id = 0;
  std::string name;
  std::optional<std::string> title;
  std::string role = "member";
  std::optional<std::string> attendance;
};

struct AgendaItem {
  int64_t id = 0;
  int64_t meeting_id = 0;
  std::string title;
  std::string item_type = "discussion";
  json item_number;  // null, a text or a number, kept as sent
  int64_t sort_order = 0;
  std::optional<double> video_timestamp;
  std::optional<std::string> description;
};

struct Motion {
  int64_t id = 0;
  int64_t meeting_id = 0;
  std::optional<int64_t> agenda_item_id;
  std::string motion_text;
  std::optional<std::string> moved_by;
  std::optional<std::string> seconded_by;
  std::string status{kMotionPending};
  std::string created_at;
  std::optional<std::string> decided_at;
};

struct Vote {
  int64_t motion_id = 0;
  int64_t attendee_id = 0;
  std::string attendee_name;
  std::string vote;
};

std::string id_text(int64_t id);
// The integer behind an identifier text (or a JSON integer); nullopt for anything else.
std::optional<int64_t> parse_id(std::string_view text);
std::optional<int64_t> parse_json_id(const json& value);

json to_json(const Meeting& m);
// The same record written straight to text, as the meetings list is.
void append_json(std::string& out, const Meeting& m);
json to_json(const Attendee& a);
json to_json(const AgendaItem& i);
// With the counts of its held votes, which the minutes report.
json to_json(const Motion& m, const Tally& tally);
json to_json(const Vote& v);
json to_json(const Quorum& q);

}  // namespace qv::meetings
