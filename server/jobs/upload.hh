// POST /api/jobs: the multipart body streamed to disk as it arrives, then checked and made a job.
#pragma once

#include "http/router.hh"

namespace qv {

class Services;

// The route's stream hook: sets up writing the body to the tmp folder as it arrives.
void begin_upload(Services& s, IncomingBody& body);
// The route's handler once the body is in: checks the fields and creates the job.
void finish_upload(Services& s, Request& req, Response& res);

}  // namespace qv
