// /api/search: the full-text search over the editorial documents' utterances.
#include <charconv>
#include <ctime>
#include <regex>

#include "core/api_error.hh"
#include "http/router.hh"
#include "search/search.hh"
#include "search/search_index.hh"

namespace qv {
namespace {

// A day as YYYY-MM-DD that exists on the calendar.
std::optional<std::string> day_param(Request& req, const char* name) {
  auto value = req.query(name);
  // An empty value, as in date_from=, sets no bound, the same as leaving it out.
  if (!value || value->empty()) return std::nullopt;
  static const std::regex shape(R"(^(\d{4})-(\d{2})-(\d{2})$)");
  std::smatch m;
  bool ok = std::regex_match(*value, m, shape);
  if (ok) {
    std::tm t{};
    t.tm_year = std::stoi(m[1]) - 1900;
    t.tm_mon = std::stoi(m[2]) - 1;
    t.tm_mday = std::stoi(m[3]);
    // timegm turns a day that does not exist into a real one, so its copy is compared with what
    // was asked: 2023-02-30 comes back as 2 March, and 2 is not 30.
    std::tm check = t;
    ok = timegm(&check) != -1 && check.tm_mday == t.tm_mday && check.tm_mon == t.tm_mon;
  }
  if (!ok) throw ApiError(400, std::string(name) + " must be a date as YYYY-MM-DD");
  return value;
}

std::optional<std::string> text_param(Request& req, const char* name) {
  auto value = req.query(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

int64_t count_param(Request& req, const char* name, int64_t fallback, int64_t least) {
  auto value = req.query(name);
  if (!value || value->empty()) return fallback;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  // The number must reach the end of the value: 10x stops short and one too large for int64_t sets
  // ec, and both are refused like one below least.
  if (ec != std::errc() || end != value->data() + value->size() || n < least)
    throw ApiError(400, std::string(name) + " must be a whole number of at least " + std::to_string(least));
  return n;
}

}  // namespace

void SearchDomain::register_routes(Router& r) {
  // The handlers keep a reference to the index itself, so it must outlive their use by the router.
  auto& index = *index_;
  r.add("GET", "/api/search", [&index](Request& req, Response& res) {
    SearchQuery q;
    // A missing q becomes empty text, which holds no words and so finds nothing rather than
    // failing.
    q.q = req.query("q").value_or("");
    q.speaker = text_param(req, "speaker");
    q.document_id = text_param(req, "document_id");
    q.date_from = day_param(req, "date_from");
    q.date_to = day_param(req, "date_to");
    q.category = text_param(req, "category");
    // Too large a limit is lowered, not refused: 500 gives 200, while 0 throws a 400.
    q.limit = std::min(count_param(req, "limit", SearchIndex::kDefaultLimit, 1), SearchIndex::kMaxLimit);
    q.offset = count_param(req, "offset", 0, 0);
    res.send_json(to_json(index.search(q)));
  });
  r.add("GET", "/api/search/speakers",
        [&index](Request& req, Response& res) { res.send_json(index.speakers(text_param(req, "document_id"))); });
  r.add("GET", "/api/search/suggest",
        [&index](Request& req, Response& res) { res.send_json(index.suggest(req.query("q").value_or(""))); });
  // The whole rebuild is done before the reply, which carries its counts.
  r.add("POST", "/api/search/reindex", [&index](Request&, Response& res) { res.send_json(index.reindex()); },
        {.body = Body::None, .work = Work::Heavy});
}

}  // namespace qv
