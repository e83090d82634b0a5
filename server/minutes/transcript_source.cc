#include "minutes/transcript_source.hh"

namespace qv::minutes {

std::vector<Segment> document_transcript(Services&, const std::string&) { return {}; }

}  // namespace qv::minutes
