/*
 * Renders the records as the JSON clients get and converts identifiers between integers and texts.
 * Ids go out as texts and are taken back as texts or as JSON integers. A meeting is written out in
 * one place, append_json, and its to_json parses that text, so the two forms cannot drift apart;
 * the other records are built as objects directly. An optional value that is not set is sent as
 * null, not left out.
 */
#include "meetings/records.hh"

#include <charconv>

#include "core/json_text.hh"

namespace qv::meetings {
namespace {

json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

std::string id_text(int64_t id) { return std::to_string(id); }

// Eighteen digits always fit, as 999999999999999999 is below the int64_t maximum of
// 9223372036854775807, so the result of from_chars needs no check. Leading zeros pass, "007"
// giving 7; signs, spaces and decimal points do not.
std::optional<int64_t> parse_id(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

std::optional<int64_t> parse_json_id(const json& value) {
  if (value.is_string()) return parse_id(value.get_ref<const std::string&>());
  // Negative numbers are refused, as they are in texts. So is an unsigned number too large for
  // int64_t, which turns negative in the conversion, and 7.0, which JSON parsing holds as a float.
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return value.get<int64_t>();
  return std::nullopt;
}

// Adds to the end of out without clearing it, so several meetings can be written into one text.
// Each key after the id brings its own comma, which is why the id stays first.
// status_before_publish is left out: clients do not see it.
void append_json(std::string& out, const Meeting& m) {
  out += "{\"id\":";
  append_json_string(out, id_text(m.id));
  out += ",\"title\":";
  append_json_string(out, m.title);
  out += ",\"meeting_type\":";
  append_json_string(out, m.meeting_type);
  out += ",\"body_name\":";
  append_json_nullable(out, m.body_name);
  out += ",\"status\":";
  append_json_string(out, m.status);
  out += m.is_public ? ",\"is_public\":true" : ",\"is_public\":false";
  out += ",\"scheduled_start\":";
  append_json_nullable(out, m.scheduled_start);
  out += ",\"location\":";
  append_json_nullable(out, m.location);
  out += ",\"document_id\":";
  append_json_nullable(out, m.document_id);
  out += ",\"called_to_order_at\":";
  append_json_nullable(out, m.called_to_order_at);
  out += ",\"adjourned_at\":";
  append_json_nullable(out, m.adjourned_at);
  out += ",\"created_at\":";
  append_json_string(out, m.created_at);
  out += ",\"updated_at\":";
  append_json_string(out, m.updated_at);
  out += ",\"published_at\":";
  append_json_nullable(out, m.published_at);
  out += '}';
}

// One rendering of the record, whichever way it is sent.
json to_json(const Meeting& m) {
  std::string text;
  append_json(text, m);
  return json::parse(text);
}

json to_json(const Attendee& a) {
  return json{{"id", id_text(a.id)}, {"meeting_id", id_text(a.meeting_id)}, {"name", a.name}, {"title", opt(a.title)},
              {"role", a.role},      {"attendance", opt(a.attendance)}};
}

json to_json(const AgendaItem& i) {
  return json{{"id", id_text(i.id)},
              {"meeting_id", id_text(i.meeting_id)},
              {"title", i.title},
              {"item_type", i.item_type},
              {"item_number", i.item_number},
              {"sort_order", i.sort_order},
              {"video_timestamp", i.video_timestamp ? json(*i.video_timestamp) : json(nullptr)},
              {"description", opt(i.description)}};
}

json to_json(const Motion& m, const Tally& t) {
  return json{{"id", id_text(m.id)},
              {"meeting_id", id_text(m.meeting_id)},
              {"agenda_item_id", m.agenda_item_id ? json(id_text(*m.agenda_item_id)) : json(nullptr)},
              {"motion_text", m.motion_text},
              {"moved_by", opt(m.moved_by)},
              {"seconded_by", opt(m.seconded_by)},
              {"status", m.status},
              {"yea", t.yea},
              {"nay", t.nay},
              {"abstain", t.abstain},
              {"recused", t.recused},
              {"absent", t.absent},
              {"created_at", m.created_at},
              {"decided_at", opt(m.decided_at)}};
}

json to_json(const Vote& v) {
  return json{{"motion_id", id_text(v.motion_id)},
              {"attendee_id", id_text(v.attendee_id)},
              {"attendee_name", v.attendee_name},
              {"vote", v.vote}};
}

json to_json(const Quorum& q) { return json{{"present", q.present}, {"total", q.total}, {"quorum", q.reached()}}; }

}  // namespace qv::meetings
