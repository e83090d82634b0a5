#include "search/search_index.hh"

#include <cctype>

#include "app/services.hh"
#include "editorial/editorial_service.hh"
#include "editorial/merge.hh"
#include "watch/watch.hh"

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

}  // namespace

SearchIndex::SearchIndex(Services& s) : s_(s), db_(s.db()) {
  s.get<EditorialService>().on_rows_changed([this](const SegmentRow& seg) { index_document(seg.document_id); });
  // Transcripts stored before the index existed are indexed once.
  bool unindexed = false;
  {
    auto l = db_.lock();
    Stmt st(db_.raw(),
            "SELECT NOT EXISTS (SELECT 1 FROM search_rows) AND EXISTS "
            "(SELECT 1 FROM editorial_segments WHERE transcript <> '[]')");
    st.step();
    unindexed = st.integer(0) != 0;
  }
  if (unindexed) reindex();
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
  auto& editorial = s_.get<EditorialService>();
  double overlap = s_.get<WatchConfig>().settings().overlap_seconds;
  auto segments = editorial.repo().segments(document_id);
  // Runs inside the transaction that wrote the rows (or the one of reindex), so the index never
  // differs from the stored transcripts.
  auto l = db_.lock();
  {
    Stmt(db_.raw(), "DELETE FROM search_rows WHERE document_id = ?").bind(1, document_id).run();
    Stmt insert(
        db_.raw(),
        "INSERT INTO search_rows (document_id, segment_id, segment_index, row_index, start, \"end\", speaker, text) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    double offset = 0;
    for (size_t k = 0; k < segments.size(); ++k) {
      const auto& seg = segments[k];
      if (k > 0) offset -= overlap;
      // A moment inside an overlap is in both neighbours' rows: index it where the merge keeps it.
      const auto [keep_from, keep_to] = editorial::kept_window(k, segments.size(), seg.duration, overlap);
      json rows = json::parse(seg.transcript, nullptr, false);
      if (rows.is_array()) {
        int64_t index = -1;  // the row's place in its segment's transcript
        for (const auto& row : rows) {
          ++index;
          if (!row.is_object() || !row.value("text", json()).is_string()) continue;
          std::string text = row["text"].get<std::string>();
          if (text.empty()) continue;
          auto number = [&](const char* key) {
            return row.contains(key) && row[key].is_number() ? row[key].get<double>() : 0.0;
          };
          const double middle = (number("start") + number("end")) / 2;
          if ((middle < keep_from || middle >= keep_to) && number("start") < seg.duration) continue;
          std::string speaker =
              row.contains("speaker") && row["speaker"].is_string() ? row["speaker"].get<std::string>() : "";
          insert.reset()
              .bind(1, document_id)
              .bind(2, seg.id)
              .bind(3, seg.segment_index)
              .bind(4, index)
              .bind(5, std::max(0.0, offset + number("start")))
              .bind(6, std::max(0.0, offset + number("end")))
              .bind(7, speaker)
              .bind(8, text)
              .run();
        }
      }
      offset += seg.duration;
    }
  }
}

json SearchIndex::search(const SearchQuery& query) {
  json out = {{"results", json::array()}, {"total", 0}};
  std::string match = match_expression(query.q);
  if (match.empty()) return out;
  std::string where =
      " WHERE (?2 IS NULL OR h.speaker = ?2) AND (?3 IS NULL OR h.document_id = ?3)"
      " AND (?4 IS NULL OR docs.day >= ?4) AND (?5 IS NULL OR docs.day <= ?5)"
      " AND (?6 IS NULL OR docs.category = ?6)";
  std::string only;
  if (query.documents) {
    only = " AND h.document_id IN (SELECT value FROM json_each(?9))";
  }
  std::string with = std::string("WITH") + kDocs +
                     ", hits AS (SELECT r.*, bm25(search_fts) AS score FROM search_fts"
                     " JOIN search_rows r ON r.id = search_fts.rowid WHERE search_fts MATCH ?1)";
  auto bind_filters = [&](Stmt& st) {
    st.bind(1, match)
        .bind(2, query.speaker)
        .bind(3, query.document_id)
        .bind(4, query.date_from)
        .bind(5, query.date_to)
        .bind(6, query.category);
    if (query.documents) st.bind(9, json(*query.documents).dump());
  };
  auto l = db_.lock();
  {
    Stmt st(db_.raw(), with + " SELECT COUNT(*) FROM hits h JOIN docs ON docs.id = h.document_id" + where + only);
    bind_filters(st);
    st.step();
    out["total"] = st.integer(0);
  }
  Stmt st(db_.raw(), with +
                         " SELECT h.document_id, docs.name, docs.category, h.segment_index, h.text, h.speaker, h.start,"
                         " h.\"end\", h.row_index, docs.day FROM hits h JOIN docs ON docs.id = h.document_id" +
                         where + only + " ORDER BY h.score, h.document_id, h.start LIMIT ?7 OFFSET ?8");
  bind_filters(st);
  st.bind(7, query.limit).bind(8, query.offset);
  while (st.step()) {
    json hit = {{"document_id", st.text(0)}, {"document_name", st.text(1)}};
    hit["document_category"] = st.opt_text(2) ? json(*st.opt_text(2)) : json();
    hit["segment_index"] = st.integer(3);
    hit["text"] = st.text(4);
    hit["speaker"] = st.text(5);
    hit["start"] = st.real(6);
    hit["end"] = st.real(7);
    hit["row_index"] = st.integer(8);
    hit["date"] = st.text(9);
    out["results"].push_back(std::move(hit));
  }
  return out;
}

json SearchIndex::speakers(const std::optional<std::string>& document_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "SELECT DISTINCT speaker FROM search_rows WHERE speaker <> '' AND (?1 IS NULL OR document_id = ?1) "
          "ORDER BY speaker");
  st.bind(1, document_id);
  json list = json::array();
  while (st.step()) list.push_back(st.text(0));
  return {{"speakers", list}};
}

json SearchIndex::suggest(const std::string& prefix) {
  json list = json::array();
  std::string words = match_expression(prefix);
  if (words.empty()) return {{"suggestions", list}};
  // The last word typed, as the index stores words (lower case).
  std::string last = words.substr(words.rfind(" \"") == std::string::npos ? 1 : words.rfind(" \"") + 2);
  last.pop_back();
  for (auto& c : last) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "SELECT term FROM search_vocab WHERE term >= ?1 AND term < ?1 || char(1114111) "
          "ORDER BY doc DESC, term LIMIT 10");
  st.bind(1, last);
  while (st.step()) list.push_back(st.text(0));
  return {{"suggestions", list}};
}

json SearchIndex::reindex() {
  auto documents = s_.get<EditorialService>().repo().list_documents();
  db_.transaction([&] {
    db_.exec("DELETE FROM search_rows");
    db_.exec("INSERT INTO search_fts (search_fts) VALUES ('rebuild')");
    for (const auto& doc : documents) index_document(doc.id);
  });
  auto l = db_.lock();
  Stmt rows(db_.raw(), "SELECT COUNT(*), COUNT(DISTINCT segment_id) FROM search_rows");
  rows.step();
  return {{"documents", documents.size()}, {"segments", rows.integer(1)}, {"utterances", rows.integer(0)}};
}

}  // namespace qv
