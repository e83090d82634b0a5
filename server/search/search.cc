/*
 * Passes the domain's calls on to the one SearchIndex it owns, which does the searching, and turns
 * search results into the JSON the HTTP route sends.
 */
#include "search/search.hh"

#include "search/search_index.hh"

namespace qv {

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
  json out{{"results", std::move(list)}, {"total", r.total}};
  // Sent only when true, so a reader of the JSON must take its absence as false.
  if (r.indexing) out["indexing"] = true;
  return out;
}

SearchDomain::SearchDomain(Router& router, Database& db, EditorialDomain& editorial)
    : index_(std::make_unique<SearchIndex>(db, editorial)) {
  // The routes take their reference from index_, so it must be built first.
  register_routes(router);
}

// Defined here, where SearchIndex is a complete type: the header only declares it, and unique_ptr
// could not delete it there.
SearchDomain::~SearchDomain() = default;

void SearchDomain::start() { index_->start(); }
void SearchDomain::stop() { index_->stop(); }

SearchResults SearchDomain::search(const SearchQuery& query) { return index_->search(query); }
std::vector<ArchiveHit> SearchDomain::search_archive(const ArchiveQuery& query) {
  return index_->search_archive(query);
}

}  // namespace qv
