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
  std::optional<std::string> speaker, document_id, date_from, date_to;
  std::optional<std::string> category;  // whatever its case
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
  std::vector<SearchHit> hits;  // newest document first, each in recording order
  int64_t total = 0;            // every match, however many the page holds
  bool indexing = false;        // older transcripts are still being indexed: more may match
};

// A search of the archive: what was said in the merged recordings of the meetings it shows
// (published and public). A recording linked to several such meetings answers for the first.
struct ArchiveQuery {
  std::string q;
  std::optional<std::string> speaker;
  std::optional<std::string> body_name;           // whatever its case
  std::optional<std::string> date_from, date_to;  // YYYY-MM-DD, on the meetings' dates
  int64_t limit = 50;
};

struct ArchiveHit {
  int64_t meeting_id = 0;
  std::string meeting_title, text, speaker;
  double start = 0, end = 0;  // seconds into the whole recording
};

json to_json(const SearchResults& r);

class SearchDomain {
 public:
  // Keeps the index in step with every write of editorial's transcripts.
  SearchDomain(Router& router, Database& db, EditorialDomain& editorial);
  ~SearchDomain();

  // Indexes, in the background, what the store holds and the index does not yet (a store made
  // before the index, or before the index was made anew); stop waits for it to pause.
  void start();
  void stop();

  SearchResults search(const SearchQuery& query);
  // Newest recording first, each in recording order; at most query.limit.
  std::vector<ArchiveHit> search_archive(const ArchiveQuery& query);

 private:
  void register_routes(Router& router);

  std::unique_ptr<SearchIndex> index_;
};

}  // namespace qv
