#include "search/search.hh"

#include "search/search_index.hh"

namespace qv {

SearchDomain::SearchDomain(Router& router, Database& db, EditorialDomain& editorial)
    : index_(std::make_unique<SearchIndex>(db, editorial)) {
  register_routes(router);
}

SearchDomain::~SearchDomain() = default;

SearchResults SearchDomain::search(const SearchQuery& query) { return index_->search(query); }

}  // namespace qv
