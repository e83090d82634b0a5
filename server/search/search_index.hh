// The full-text index of the editorial documents' utterances: kept in step with every write of a
// segment's rows (only the segments whose rows or place changed are indexed again), queried by
// words (never by the index's own syntax), caught up in the background with what a store holds
// and the index does not, rebuilt on demand.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "core/json.hh"
#include "db/database.hh"
#include "search/search.hh"

namespace qv {

class EditorialDomain;
struct SegmentPlace;

class SearchIndex {
 public:
  static constexpr int64_t kDefaultLimit = 50;
  static constexpr int64_t kMaxLimit = 200;

  SearchIndex(Database& db, EditorialDomain& editorial);
  ~SearchIndex();

  void start();
  void stop();
  bool indexing() const { return indexing_; }

  SearchResults search(const SearchQuery& query);
  std::vector<ArchiveHit> search_archive(const ArchiveQuery& query);
  json speakers(const std::optional<std::string>& document_id);
  json suggest(const std::string& prefix);
  // Builds the index anew from every stored segment; says how much it indexed.
  json reindex();

 private:
  // The index a query's words are looked up in, and their expression there.
  struct Match {
    std::string table, expression;
  };
  // None when nothing can match: no words, or a speaker who said nothing indexed.
  std::optional<Match> match_of(const std::string& q, const std::optional<std::string>& speaker);
  // Indexes the changed segment and any other of its document whose place on the timeline is
  // not the one it was indexed at (the caller holds a transaction).
  void place(const std::string& document_id, const std::optional<std::string>& changed);
  // The document's key in the rows' ids, numbered on first use.
  int64_t key_of(const std::string& document_id);
  void catch_up();

  Database& db_;
  EditorialDomain& editorial_;
  // Until the catching up has looked, the index may lack transcripts the store holds.
  std::atomic<bool> indexing_{true}, stopping_{false};
  std::thread worker_;
};

}  // namespace qv
