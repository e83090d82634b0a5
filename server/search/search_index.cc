#include "search/search_index.hh"

#include <cctype>

#include "db/query.hh"
#include "editorial/editorial.hh"

namespace qv {
namespace {

constexpr size_t kMaxWords = 32;
constexpr size_t kMaxWordBytes = 100;

bool word_byte(unsigned char c) { return c >= 0x80 || std::isalnum(c); }

// The document's name, category (the type of the meeting it records) and day (the meeting's
// date, else the day the document was made), for every document.
constexpr const char* kDocs = R"(
  docs AS (
    SELECT d.id AS id, d.name AS name, MIN(m.meeting_type) AS category,
           substr(COALESCE(MIN(m.scheduled_start), d.created_at), 1, 10) AS day
    FROM editorial_documents d LEFT JOIN meetings m ON m.document_id = d.id
    GROUP BY d.id))";

const Columns<SearchHit> kHit{
    {"h.document_id", &SearchHit::document_id},
    {"docs.name", &SearchHit::document_name},
    {"docs.category", &SearchHit::document_category},
    {"h.segment_index", &SearchHit::segment_index},
    {"h.text", &SearchHit::text},
    {"h.speaker", &SearchHit::speaker},
    {"h.start", &SearchHit::start},
    {"h.\"end\"", &SearchHit::end},
    {"h.row_index", &SearchHit::row_index},
    {"docs.day", &SearchHit::date},
};

}  // namespace

SearchIndex::SearchIndex(Database& db, EditorialDomain& editorial) : db_(db), editorial_(editorial) {
  editorial_.on_rows_changed([this](const SegmentInfo& seg) { index_document(seg.document_id); });
  // Transcripts stored before the index existed are indexed once.
  if (*first_row(db_,
                 "SELECT NOT EXISTS (SELECT 1 FROM search_rows) AND EXISTS "
                 "(SELECT 1 FROM editorial_segments WHERE transcript <> '[]')",
                 value<bool>))
    reindex();
}

std::string SearchIndex::match_expression(const std::string& text) {
  // Anything but letters and digits separates words, so quotes, operators, stars, brackets and
  // NEAR never reach the index as syntax.
  std::string out;
  size_t words = 0;
  size_t i = 0;
  while (i < text.size() && words < kMaxWords) {
    while (i < text.size() && !word_byte(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && word_byte(static_cast<unsigned char>(text[i]))) ++i;
    if (i == start) continue;
    std::string word = text.substr(start, std::min(i - start, kMaxWordBytes));
    if (!out.empty()) out += ' ';
    out += '"' + word + '"';
    ++words;
  }
  return out;
}

void SearchIndex::index_document(const std::string& document_id) {
  auto rows = editorial_.timeline(document_id);
  // Runs inside the transaction that wrote the rows (or the one of reindex), so the index never
  // differs from the stored transcripts.
  auto l = db_.lock();
  run(db_, "DELETE FROM search_rows WHERE document_id = ?", document_id);
  Stmt insert(
      db_.raw(),
      "INSERT INTO search_rows (document_id, segment_id, segment_index, row_index, start, \"end\", speaker, text) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  for (const auto& r : rows) {
    if (r.row.text.empty()) continue;  // nothing to find
    insert.reset()
        .bind_all(document_id, r.segment_id, r.segment_index, r.row_index, r.row.start, r.row.end, r.row.speaker,
                  r.row.text)
        .run();
  }
}

json to_json(const SearchResults& r) {
  json list = json::array();
  for (const auto& h : r.hits)
    list.push_back(json{{"document_id", h.document_id},
                        {"document_name", h.document_name},
                        {"document_category", h.document_category ? json(*h.document_category) : json()},
                        {"segment_index", h.segment_index},
                        {"text", h.text},
                        {"speaker", h.speaker},
                        {"start", h.start},
                        {"end", h.end},
                        {"row_index", h.row_index},
                        {"date", h.date}});
  return json{{"results", std::move(list)}, {"total", r.total}};
}

SearchResults SearchIndex::search(const SearchQuery& query) {
  SearchResults out;
  std::string match = match_expression(query.q);
  if (match.empty()) return out;
  std::string with = std::string("WITH") + kDocs +
                     ", hits AS (SELECT r.*, bm25(search_fts) AS score FROM search_fts"
                     " JOIN search_rows r ON r.id = search_fts.rowid WHERE search_fts MATCH ?1)";
  std::string from =
      "FROM hits h JOIN docs ON docs.id = h.document_id"
      " WHERE (?2 IS NULL OR h.speaker = ?2) AND (?3 IS NULL OR h.document_id = ?3)"
      " AND (?4 IS NULL OR docs.day >= ?4) AND (?5 IS NULL OR docs.day <= ?5)"
      " AND (?6 IS NULL OR docs.category = ?6)"
      " AND (?9 IS NULL OR h.document_id IN (SELECT value FROM json_each(?9)))";
  std::optional<std::string> documents;
  if (query.documents) documents = json(*query.documents).dump();
  // The total and the page counted from the same rows. Both statements take every parameter;
  // the count has no use for the page's (?7, ?8).
  auto l = db_.lock();
  out.total =
      *first_row(db_, with + " SELECT COUNT(*) " + from, value<int64_t>, match, query.speaker, query.document_id,
                 query.date_from, query.date_to, query.category, query.limit, query.offset, documents);
  out.hits =
      all_rows(db_, with + " " + kHit.select(from + " ORDER BY h.score, h.document_id, h.start LIMIT ?7 OFFSET ?8"),
               kHit, match, query.speaker, query.document_id, query.date_from, query.date_to, query.category,
               query.limit, query.offset, documents);
  return out;
}

json SearchIndex::speakers(const std::optional<std::string>& document_id) {
  json list =
      all_rows(db_,
               "SELECT DISTINCT speaker FROM search_rows WHERE speaker <> '' AND (?1 IS NULL OR document_id = ?1) "
               "ORDER BY speaker",
               value<std::string>, document_id);
  return {{"speakers", list}};
}

json SearchIndex::suggest(const std::string& prefix) {
  std::string words = match_expression(prefix);
  if (words.empty()) return {{"suggestions", json::array()}};
  // The last word typed, as the index stores words (lower case).
  std::string last = words.substr(words.rfind(" \"") == std::string::npos ? 1 : words.rfind(" \"") + 2);
  last.pop_back();
  for (auto& c : last) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  json list = all_rows(db_,
                       "SELECT term FROM search_vocab WHERE term >= ?1 AND term < ?1 || char(1114111) "
                       "ORDER BY doc DESC, term LIMIT 10",
                       value<std::string>, last);
  return {{"suggestions", list}};
}

json SearchIndex::reindex() {
  auto documents = editorial_.documents();
  db_.transaction([&] {
    db_.exec("DELETE FROM search_rows");
    db_.exec("INSERT INTO search_fts (search_fts) VALUES ('rebuild')");
    for (const auto& doc : documents) index_document(doc.id);
  });
  struct Counts {
    int64_t utterances = 0, segments = 0;
  };
  static const Columns<Counts> kCounts{{"COUNT(*)", &Counts::utterances},
                                       {"COUNT(DISTINCT segment_id)", &Counts::segments}};
  auto counts = *first_row(db_, kCounts.select("FROM search_rows"), kCounts);
  return {{"documents", documents.size()}, {"segments", counts.segments}, {"utterances", counts.utterances}};
}

}  // namespace qv
