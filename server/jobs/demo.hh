// Sample jobs for the demo.
#pragma once

#include <string>
#include <vector>

namespace qv {
class JobsDomain;

// Makes the recordings (in tmp_dir) and queues them as jobs; returns their ids.
std::vector<std::string> seed_jobs_demo(JobsDomain& jobs, const std::string& tmp_dir);

}  // namespace qv
