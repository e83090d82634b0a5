// POST /api/jobs: the multipart body streamed to disk as it arrives, then checked and made a job.
#pragma once

#include <cstdint>
#include <string>

#include "http/router.hh"

namespace qv {

class JobsService;

// The route's stream hook: sets up writing the body (at most max_bytes) to tmp_dir as it arrives.
void begin_upload(const std::string& tmp_dir, uint64_t max_bytes, IncomingBody& body);
// The route's handler once the body is in: checks the fields and creates the job.
void finish_upload(JobsService& jobs, Request& req, Response& res);

}  // namespace qv
