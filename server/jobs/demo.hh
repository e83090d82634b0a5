// Sample jobs for a fresh data directory.
#pragma once

#include <string>

namespace qv {
class Background;
class JobsDomain;

// Makes the recordings (in tmp_dir) and queues them on a background thread, so the server
// answers at once.
void seed_jobs_demo(JobsDomain& jobs, Background& background, const std::string& tmp_dir);

}  // namespace qv
