// Sample content for a fresh data directory: each domain adds its own (e.g. jobs/demo.cc).
#pragma once

namespace qv {
class Services;

// Each domain's part returns at once, leaving slow work to Services::run_background.
void seed_demo(Services& services);
}  // namespace qv
