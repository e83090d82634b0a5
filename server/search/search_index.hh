// The full-text index of the editorial documents' utterances: kept in step with every write of a
// segment's rows, queried by words (never by the index's own syntax), rebuilt on demand.
#pragma once

#include <optional>
#include <string>

#include "core/json.hh"
#include "db/database.hh"
#include "search/search.hh"

namespace qv {

class EditorialDomain;

class SearchIndex {
 public:
  static constexpr int64_t kDefaultLimit = 50;
  static constexpr int64_t kMaxLimit = 200;

  SearchIndex(Database& db, EditorialDomain& editorial);

  SearchResults search(const SearchQuery& query);
  json speakers(const std::optional<std::string>& document_id);
  json suggest(const std::string& prefix);
  // Builds the index anew from every stored segment; says how much it indexed.
  json reindex();

  // The words of a user's query as an index expression: each word quoted, all required; empty
  // when the text holds no word.
  static std::string match_expression(const std::string& text);

 private:
  // Indexes all of a document's rows (the caller holds a transaction), on the document's timeline.
  void index_document(const std::string& document_id);

  Database& db_;
  EditorialDomain& editorial_;
};

}  // namespace qv
