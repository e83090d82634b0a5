// The face of the search domain: the full-text index of what was said in the editorial
// documents, which the archive searches within its published meetings.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hh"

namespace qv {

class Database;
class EditorialDomain;
class Router;
class SearchIndex;

struct SearchQuery {
  std::string q;
  std::optional<std::string> speaker, document_id, date_from, date_to, category;
  // Only documents whose id is in this list (the archive's published meetings), when given.
  std::optional<std::vector<std::string>> documents;
  int64_t limit = 50;
  int64_t offset = 0;
};

// One row that holds every word of a query.
struct SearchHit {
  std::string document_id, document_name;
  std::optional<std::string> document_category;  // the type of the meeting it records
  int64_t segment_index = 0, row_index = 0;
  std::string text, speaker;
  double start = 0, end = 0;  // seconds into the whole document
  std::string date;           // the meeting's day, else the day the document was made
};

struct SearchResults {
  std::vector<SearchHit> hits;  // best match first, then by document and time
  int64_t total = 0;            // every match, however many the page holds
};

json to_json(const SearchResults& r);

class SearchDomain {
 public:
  // Keeps the index in step with every write of editorial's transcripts.
  SearchDomain(Router& router, Database& db, EditorialDomain& editorial);
  ~SearchDomain();

  SearchResults search(const SearchQuery& query);

 private:
  void register_routes(Router& router);

  std::unique_ptr<SearchIndex> index_;
};

}  // namespace qv
