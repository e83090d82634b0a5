// Sample jobs for a fresh data directory.
#pragma once

namespace qv {
class Services;

// Makes the recordings and queues them on a background thread, so the server answers at once.
void seed_jobs_demo(Services& services);

}  // namespace qv
