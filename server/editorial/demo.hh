// Sample editorial documents for a fresh data directory.
#pragma once

#include <functional>
#include <string>

namespace qv {
class Services;

// Makes the recordings and drops them into the watch folder on a background thread; merged gets
// the id of the document it merges.
void seed_editorial_demo(Services& services, std::function<void(const std::string& document_id)> merged);

}  // namespace qv
