#include "search/search_index.hh"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "db/query.hh"
#include "db/text_functions.hh"
#include "editorial/editorial.hh"
#include "search/query_text.hh"

namespace qv {
namespace {

// A row's id: its document's key (the newest documents' the smallest) in the high 32 bits, its
// segment's index in the next 12 and its place in the segment's transcript in the low 20, so the
// index's order is newest document first, each in recording order.
constexpr int64_t kNewest = (int64_t(1) << 31) - 1;
constexpr int kRowBits = 20;
constexpr int64_t kMaxSegments = 1 << 12, kMaxRows = 1 << kRowBits;

int64_t segment_first_id(int64_t key, int64_t segment_index) { return key << 32 | segment_index << kRowBits; }
int64_t segment_last_id(int64_t key, int64_t segment_index) {
  return segment_first_id(key, segment_index) + kMaxRows - 1;
}

// The key of a row's document (what its id's high bits hold) and that document's number.
constexpr const char* kKeyOf = "(f.rowid >> 32)";
constexpr const char* kDocNo = "2147483647 - (f.rowid >> 32)";

// A row as the index holds it.
struct Indexed {
  int64_t id = 0;
  double start = 0, end = 0;
  std::string speaker, text;
  bool operator==(const Indexed& o) const {
    return start == o.start && end == o.end && speaker == o.speaker && text == o.text;
  }
};
const Columns<Indexed> kIndexed{{"id", &Indexed::id},
                                {"start", &Indexed::start},
                                {"\"end\"", &Indexed::end},
                                {"speaker", &Indexed::speaker},
                                {"text", &Indexed::text}};

const Columns<SegmentPlace> kPlace{
    {"segment_id", &SegmentPlace::segment_id}, {"segment_index", &SegmentPlace::segment_index},
    {"\"offset\"", &SegmentPlace::offset},     {"keep_from", &SegmentPlace::keep_from},
    {"keep_to", &SegmentPlace::keep_to},
};

// A document's category (the type of the meeting it records) and day (the meeting's date, else
// the day the document was made), from its id as the expression `id` gives it: what a hit shows
// and what a filter compares are the same expression.
std::string category_of(const std::string& id) {
  return "(SELECT MIN(meeting_type) FROM meetings WHERE document_id = " + id + ")";
}
std::string day_of(const std::string& id) {
  return "substr(COALESCE((SELECT MIN(scheduled_start) FROM meetings WHERE document_id = " + id +
         "), (SELECT created_at FROM editorial_documents WHERE id = " + id + ")), 1, 10)";
}

const Columns<SearchHit> kHit{
    {"sd.document_id", &SearchHit::document_id},
    {"COALESCE((SELECT name FROM editorial_documents WHERE id = sd.document_id), '')", &SearchHit::document_name},
    {category_of("sd.document_id"), &SearchHit::document_category},
    {"(f.rowid >> 20) & 4095", &SearchHit::segment_index},
    {"f.rowid & 1048575", &SearchHit::row_index},
    {"r.text", &SearchHit::text},
    {"r.speaker", &SearchHit::speaker},
    {"r.start", &SearchHit::start},
    {"r.\"end\"", &SearchHit::end},
    {day_of("sd.document_id"), &SearchHit::date},
};

const Columns<ArchiveHit> kArchiveHit{
    {"m.id", &ArchiveHit::meeting_id},   {"m.title", &ArchiveHit::meeting_title}, {"r.text", &ArchiveHit::text},
    {"r.speaker", &ArchiveHit::speaker}, {"r.start", &ArchiveHit::start},         {"r.\"end\"", &ArchiveHit::end},
};

// What marks a text, or a query's words, as those of the speaker of that number.
std::string scope_of(int64_t speaker_no) {
  return std::string(1, kSpeakerMark) + std::to_string(speaker_no) + kSpeakerMark;
}

// The word being typed, as the index holds words: case-folded, without diacritics.
std::string folded_word(const std::string& word) {
  gchar* decomposed = g_utf8_normalize(word.c_str(), -1, G_NORMALIZE_NFKD);
  if (!decomposed) return "";
  std::string bare;
  for (const gchar* p = decomposed; *p; p = g_utf8_next_char(p))
    if (!g_unichar_ismark(g_utf8_get_char(p))) bare.append(p, size_t(g_utf8_next_char(p) - p));
  g_free(decomposed);
  gchar* folded = g_utf8_casefold(bare.c_str(), -1);
  std::string out = folded;
  g_free(folded);
  return out;
}

}  // namespace

SearchIndex::SearchIndex(Database& db, EditorialDomain& editorial) : db_(db), editorial_(editorial) {
  // Whatever the change, place() finds the segments it moved from their stored placements.
  editorial_.on_rows_changed(
      [this](const SegmentInfo& seg, EditorialDomain::RowsChange) { place(seg.document_id, seg.id); });
}

SearchIndex::~SearchIndex() { stop(); }

void SearchIndex::start() {
  if (worker_.joinable()) return;
  stopping_ = false;
  worker_ = std::thread([this] { catch_up(); });
}

void SearchIndex::stop() {
  stopping_ = true;
  if (worker_.joinable()) worker_.join();
}

std::optional<SearchIndex::Match> SearchIndex::match_of(const std::string& q,
                                                        const std::optional<std::string>& speaker) {
  auto terms = search::parse_query(q);
  if (terms.empty()) return std::nullopt;
  if (!speaker) return Match{"search_fts", "text : (" + search::match_expression(terms) + ")"};
  // The name as it was said, whatever else is spelled alike.
  auto no = first_row(db_, "SELECT speaker_no FROM search_speakers WHERE name = ?", value<int64_t>, *speaker);
  if (!no) return std::nullopt;
  return Match{"search_said", search::match_expression(terms, scope_of(*no))};
}

int64_t SearchIndex::key_of(const std::string& document_id) {
  run(db_, "INSERT OR IGNORE INTO search_documents (document_id) VALUES (?)", document_id);
  return kNewest -
         *first_row(db_, "SELECT doc_no FROM search_documents WHERE document_id = ?", value<int64_t>, document_id);
}

void SearchIndex::place(const std::string& document_id, const std::optional<std::string>& changed) {
  // Runs inside the transaction that wrote the rows (or one of the catching up), so the index
  // never differs from the stored transcripts.
  auto l = db_.lock();
  const auto places = editorial_.placements(document_id);
  const int64_t key = key_of(document_id);
  std::map<std::string, SegmentPlace> indexed;
  for (auto& p : all_rows(db_, kPlace.select("FROM search_segments WHERE document_id = ?"), kPlace, document_id))
    indexed.emplace(p.segment_id, std::move(p));

  // The rows indexed for the segments that go or are placed again, by id, and the rows they are
  // to have: a row said again under its id (an editor corrects a few rows of thousands) stays, and
  // only the others' words go and come.
  std::map<int64_t, Indexed> was, now;
  // Each speaker's mark, numbered on first use.
  std::map<std::string, std::string> scopes;
  auto said = [&](const Indexed& r) {
    auto it = scopes.find(r.speaker);
    if (it == scopes.end()) {
      run(db_, "INSERT OR IGNORE INTO search_speakers (name) VALUES (?)", r.speaker);
      auto no = *first_row(db_, "SELECT speaker_no FROM search_speakers WHERE name = ?", value<int64_t>, r.speaker);
      it = scopes.emplace(r.speaker, scope_of(no)).first;
    }
    return it->second + r.text;
  };
  auto drop = [&](const SegmentPlace& old) {
    for (auto& r : all_rows(db_, kIndexed.select("FROM search_rows WHERE id BETWEEN ? AND ?"), kIndexed,
                            segment_first_id(key, old.segment_index), segment_last_id(key, old.segment_index)))
      was.emplace(r.id, std::move(r));
    run(db_, "DELETE FROM search_segments WHERE segment_id = ?", old.segment_id);
  };
  std::vector<const SegmentPlace*> again;
  for (const auto& p : places) {
    auto it = indexed.find(p.segment_id);
    if (it != indexed.end() && it->second == p && p.segment_id != changed) {
      indexed.erase(it);
      continue;
    }
    // Segments not indexed yet are the catching up's, unless this is the one that changed.
    if (it == indexed.end() && p.segment_id != changed) continue;
    if (it != indexed.end()) {
      drop(it->second);
      indexed.erase(it);
    }
    again.push_back(&p);
  }
  for (const auto& [id, old] : indexed) drop(old);  // segments that are gone

  for (const SegmentPlace* p : again) {
    if (p->segment_index < 0 || p->segment_index >= kMaxSegments) continue;  // beyond what an id can order
    for (auto& r : editorial_.timeline(*p)) {
      if (r.row.text.empty() || r.row_index >= kMaxRows) continue;  // nothing to find, or no id for it
      const int64_t id = segment_first_id(key, p->segment_index) + r.row_index;
      now[id] = {id, r.row.start, r.row.end, std::move(r.row.speaker), std::move(r.row.text)};
    }
    run(db_,
        "INSERT INTO search_segments (segment_id, document_id, segment_index, \"offset\", keep_from, keep_to) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        p->segment_id, document_id, p->segment_index, p->offset, p->keep_from, p->keep_to);
  }
  for (auto it = was.begin(); it != was.end();) {
    auto same = now.find(it->first);
    if (same != now.end() && same->second == it->second) {
      now.erase(same);
      it = was.erase(it);
    } else {
      ++it;
    }
  }

  // Written here rather than by triggers, in rising ids: through a trigger each row's words
  // became a part of the index of their own, which the index then kept merging.
  Stmt unsay(db_.raw(), "INSERT INTO search_fts (search_fts, rowid, text) VALUES ('delete', ?, ?)");
  Stmt unsaid(db_.raw(), "INSERT INTO search_said (search_said, rowid, said) VALUES ('delete', ?, ?)");
  Stmt remove(db_.raw(), "DELETE FROM search_rows WHERE id = ?");
  for (const auto& [id, r] : was) {
    unsay.reset().bind_all(id, r.text).run();
    unsaid.reset().bind_all(id, said(r)).run();
    remove.reset().bind_all(id).run();
  }
  Stmt insert(db_.raw(), "INSERT INTO search_rows (id, start, \"end\", speaker, text) VALUES (?, ?, ?, ?, ?)");
  Stmt say(db_.raw(), "INSERT INTO search_fts (rowid, text) VALUES (?, ?)");
  Stmt saying(db_.raw(), "INSERT INTO search_said (rowid, said) VALUES (?, ?)");
  for (const auto& [id, r] : now) {
    insert.reset().bind_all(id, r.start, r.end, r.speaker, r.text).run();
    say.reset().bind_all(id, r.text).run();
    saying.reset().bind_all(id, said(r)).run();
  }
}

void SearchIndex::catch_up() {
  try {
    auto documents = editorial_.documents();
    std::reverse(documents.begin(), documents.end());  // oldest first
    // Numbered in the order they were made, so the index orders them so whichever it reaches first.
    db_.transaction([&] {
      for (const auto& d : documents) key_of(d.id);
    });
    for (const auto& d : documents) {
      if (stopping_) break;
      std::map<std::string, SegmentPlace> indexed;
      for (auto& p : all_rows(db_, kPlace.select("FROM search_segments WHERE document_id = ?"), kPlace, d.id))
        indexed.emplace(p.segment_id, std::move(p));
      const auto places = editorial_.placements(d.id);
      // Segments indexed where they no longer lie (the overlap was changed since).
      if (std::any_of(places.begin(), places.end(), [&](const SegmentPlace& p) {
            auto it = indexed.find(p.segment_id);
            return it != indexed.end() && !(it->second == p);
          }))
        db_.transaction([&] { place(d.id, std::nullopt); });
      for (const auto& p : places) {
        if (stopping_) break;
        if (indexed.count(p.segment_id)) continue;
        // One segment at a time, so a save waits for little.
        db_.transaction([&] {
          if (!first_row(db_, "SELECT 1 FROM search_segments WHERE segment_id = ?", value<int64_t>, p.segment_id))
            place(d.id, p.segment_id);
        });
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane-server: indexing the stored transcripts stopped: %s\n", e.what());
  }
  indexing_ = false;
}

SearchResults SearchIndex::search(const SearchQuery& query) {
  SearchResults out;
  out.indexing = indexing_;
  // The total and the page counted from the same rows, of the same documents.
  auto snapshot = db_.snapshot();
  auto match = match_of(query.q, query.speaker);
  if (!match) return out;
  // Each statement takes every parameter; the match is the last, so none of them is unknown.
  std::optional<int64_t> first, last;
  std::string admitted_keys = "[]";
  std::string where = " WHERE " + match->table + " MATCH ?10";
  if (query.document_id) {
    auto doc_no =
        first_row(db_, "SELECT doc_no FROM search_documents WHERE document_id = ?", value<int64_t>, *query.document_id);
    if (!doc_no) return out;
    first = (kNewest - *doc_no) << 32;
    last = *first + (int64_t(1) << 32) - 1;
    where += " AND f.rowid BETWEEN ?2 AND ?3";
  }
  if (query.date_from || query.date_to || query.category) {
    // Worked out once here (within the statements it was worked out for each of them), and each
    // document's day once: it looks at every document.
    std::string admitted = "SELECT 2147483647 - s.doc_no AS k FROM search_documents s WHERE 1";
    if (query.date_from || query.date_to)
      admitted += " AND " + day_of("s.document_id") + " BETWEEN COALESCE(?1, '') AND COALESCE(?2, char(1114111))";
    admitted += " AND (?3 IS NULL OR " + category_of("s.document_id") + " = lower(?3))";
    const auto keys =
        all_rows(db_, admitted + " ORDER BY k", value<int64_t>, query.date_from, query.date_to, query.category);
    if (keys.empty()) return out;
    // The index is read only between the first and the last admitted document (a document's rows
    // lie together), and within that span only the admitted documents' rows count.
    first = std::max(first.value_or(0), keys.front() << 32);
    last = std::min(last.value_or(INT64_MAX), (keys.back() << 32) + (int64_t(1) << 32) - 1);
    if (*first > *last) return out;
    if (!query.document_id) where += " AND f.rowid BETWEEN ?2 AND ?3";
    if (keys.back() - keys.front() + 1 != int64_t(keys.size())) {
      admitted_keys = json(keys).dump();
      where += std::string(" AND ") + kKeyOf + " IN (SELECT value FROM json_each(?9))";
    }
  }
  const std::string rows = " CROSS JOIN search_rows r ON r.id = f.rowid";
  auto params = std::make_tuple(query.speaker, first, last, query.date_from, query.date_to, query.category, query.limit,
                                query.offset, admitted_keys, match->expression);
  const std::string fts = " FROM " + match->table + " f";
  out.total = std::apply(
      [&](const auto&... p) { return *first_row(db_, "SELECT COUNT(*)" + fts + where, value<int64_t>, p...); }, params);
  out.hits = std::apply(
      [&](const auto&... p) {
        return all_rows(db_,
                        kHit.select(fts + rows + " CROSS JOIN search_documents sd ON sd.doc_no = " + kDocNo + where +
                                    " ORDER BY f.rowid LIMIT ?7 OFFSET ?8"),
                        kHit, p...);
      },
      params);
  return out;
}

std::vector<ArchiveHit> SearchIndex::search_archive(const ArchiveQuery& query) {
  auto match = match_of(query.q, query.speaker);
  if (!match) return {};
  const std::string fts = " FROM " + match->table + " f";
  // Each hit's recording answers for the first meeting in date order that the archive shows
  // (published and public) and the query's body and dates admit; a recording not merged yet is
  // not the archive's.
  const std::string meeting_of =
      "SELECT id FROM meetings WHERE document_id = sd.document_id AND status = 'published' AND is_public"
      " AND (?2 IS NULL OR qv_fold(body_name) = qv_fold(?2))"
      " AND (?3 IS NULL OR substr(scheduled_start, 1, 10) >= ?3) AND (?4 IS NULL OR substr(scheduled_start, 1, 10) <= "
      "?4)"
      " ORDER BY scheduled_start IS NULL, scheduled_start, id LIMIT 1";
  std::string from, bounds;
  if (query.body_name || query.date_from || query.date_to) {
    // Few recordings may be admitted: they are found first (among the meetings, not the hits),
    // so a common word does not have each of its hits looked at.
    from = "WITH shown AS MATERIALIZED (SELECT 2147483647 - sd.doc_no AS key, (" + meeting_of +
           ") AS meeting FROM search_documents sd JOIN editorial_documents d ON d.id = sd.document_id"
           " WHERE d.status = 'complete' AND sd.document_id IN (SELECT document_id FROM meetings"
           " WHERE status = 'published' AND is_public AND (?2 IS NULL OR qv_fold(body_name) = qv_fold(?2))"
           " AND (?3 IS NULL OR substr(scheduled_start, 1, 10) >= ?3)"
           " AND (?4 IS NULL OR substr(scheduled_start, 1, 10) <= ?4)))"
           " SELECT " +
           kArchiveHit.list() + fts + " CROSS JOIN shown ON shown.key = " + kKeyOf +
           " CROSS JOIN meetings m ON m.id = shown.meeting";
    // Only the span of the admitted recordings' rows is read: hits of newer ones are never met.
    bounds = " AND f.rowid BETWEEN (SELECT MIN(key) FROM shown) << 32 AND ((SELECT MAX(key) FROM shown) << 32) + " +
             std::to_string((int64_t(1) << 32) - 1);
  } else {
    from = "SELECT " + kArchiveHit.list() + fts + " CROSS JOIN search_documents sd ON sd.doc_no = " + kDocNo +
           " CROSS JOIN editorial_documents d ON d.id = sd.document_id AND d.status = 'complete'"
           " CROSS JOIN meetings m ON m.id = (" +
           meeting_of + ")";
  }
  std::string sql = from +
                    " CROSS JOIN search_rows r ON r.id = f.rowid"
                    " WHERE " +
                    match->table + " MATCH ?9" + bounds + " ORDER BY f.rowid LIMIT ?5";
  // Each statement takes every parameter; the match is the last, so none of them is unknown.
  const std::optional<int64_t> none;
  return all_rows(db_, sql, kArchiveHit, query.speaker, query.body_name, query.date_from, query.date_to, query.limit,
                  none, none, none, match->expression);
}

json SearchIndex::speakers(const std::optional<std::string>& document_id) {
  if (document_id) {
    auto doc_no =
        first_row(db_, "SELECT doc_no FROM search_documents WHERE document_id = ?", value<int64_t>, *document_id);
    if (!doc_no) return {{"speakers", json::array()}};
    int64_t first = (kNewest - *doc_no) << 32;
    return {{"speakers", all_rows(db_,
                                  "SELECT DISTINCT speaker FROM search_rows WHERE id BETWEEN ? AND ? AND speaker <> ''"
                                  " ORDER BY speaker",
                                  value<std::string>, first, first + (int64_t(1) << 32) - 1)}};
  }
  // From one name to the next along the index of names: as many steps as there are names.
  return {{"speakers", all_rows(db_,
                                "WITH RECURSIVE names(name) AS ("
                                " SELECT MIN(speaker) FROM search_rows WHERE speaker > ''"
                                " UNION ALL SELECT (SELECT MIN(speaker) FROM search_rows WHERE speaker > name)"
                                " FROM names WHERE name IS NOT NULL)"
                                " SELECT name FROM names WHERE name IS NOT NULL",
                                value<std::string>)}};
}

json SearchIndex::suggest(const std::string& prefix) {
  auto terms = search::parse_query(prefix);
  if (terms.empty()) return {{"suggestions", json::array()}};
  // Words as the text holds them; stems, which begin with a mark, sort apart.
  std::string last = folded_word(terms.back().words.back());
  json list = all_rows(db_,
                       "SELECT term FROM search_vocab WHERE col = 'text' AND term >= ?1 AND term < ?1 || char(1114111)"
                       " ORDER BY doc DESC, term LIMIT 10",
                       value<std::string>, last);
  return {{"suggestions", list}};
}

json SearchIndex::reindex() {
  auto documents = editorial_.documents();
  std::reverse(documents.begin(), documents.end());
  db_.transaction([&] {
    db_.exec("DELETE FROM search_segments");
    db_.exec("DELETE FROM search_rows");
    db_.exec("INSERT INTO search_fts (search_fts) VALUES ('delete-all')");
    db_.exec("INSERT INTO search_said (search_said) VALUES ('delete-all')");
    for (const auto& doc : documents) {
      key_of(doc.id);
      for (const auto& p : editorial_.placements(doc.id)) place(doc.id, p.segment_id);
    }
  });
  struct Counts {
    int64_t utterances = 0, segments = 0;
  };
  static const Columns<Counts> kCounts{{"(SELECT COUNT(*) FROM search_rows)", &Counts::utterances},
                                       {"(SELECT COUNT(*) FROM search_segments)", &Counts::segments}};
  auto counts = *first_row(db_, kCounts.select(""), kCounts);
  return {{"documents", documents.size()}, {"segments", counts.segments}, {"utterances", counts.utterances}};
}

}  // namespace qv
