// Sample editorial documents for a fresh data directory.
#pragma once

namespace qv {
class Services;

// Makes the recordings and drops them into the watch folder on a background thread.
void seed_editorial_demo(Services& services);

}  // namespace qv
