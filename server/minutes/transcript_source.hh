// Where the minutes find the discussion: the transcript of the editorial document a meeting
// is linked to.
#pragma once

#include <string>
#include <vector>

#include "pipeline/pipeline.hh"

namespace qv {
class Services;
}

namespace qv::minutes {

// The document's merged, corrected transcript rows in time order; none when the document is
// unknown or not merged yet.
std::vector<Segment> document_transcript(Services& s, const std::string& document_id);

}  // namespace qv::minutes
