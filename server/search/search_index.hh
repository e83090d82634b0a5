// The full-text index of the editorial documents' utterances: kept in step with every write of a
// segment's rows, queried by words (never by the index's own syntax), rebuilt on demand.
#pragma once

#include <optional>
#include <string>

#include "core/json.hh"
#include "db/database.hh"

namespace qv {

class Services;
struct SegmentRow;

struct SearchQuery {
  std::string q;
  std::optional<std::string> speaker, document_id, date_from, date_to, category;
  // Only documents whose id is in this list (the archive's published meetings), when given.
  std::optional<std::vector<std::string>> documents;
  int64_t limit = 50;
  int64_t offset = 0;
};

class SearchIndex {
 public:
  static constexpr int64_t kDefaultLimit = 50;
  static constexpr int64_t kMaxLimit = 200;

  explicit SearchIndex(Services& s);

  // {"results": [SearchHit…], "total": N}, best match first, then by document and time.
  json search(const SearchQuery& query);
  json speakers(const std::optional<std::string>& document_id);
  json suggest(const std::string& prefix);
  // Builds the index anew from every stored segment; says how much it indexed.
  json reindex();

  // The words of a user's query as an index expression: each word quoted, all required; empty
  // when the text holds no word.
  static std::string match_expression(const std::string& text);

 private:
  // Indexes all of a document's segments (the caller holds a transaction), on the document's timeline (each segment
  // shifted by the durations before it, less the overlap between neighbours).
  void index_document(const std::string& document_id);

  Services& s_;
  Database& db_;
};

}  // namespace qv
