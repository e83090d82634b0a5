// The names in a document's rows: each newly transcribed segment's voices given the document's
// labels (and a stored profile's name where one matches), and an editor's name for a voice
// carried to every segment not reviewed yet. Called inside the caller's transaction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hh"
#include "editorial/editorial_repo.hh"
#include "pipeline/pipeline.hh"

namespace qv {

class SpeakersDomain;
struct KnownSpeaker;

class CastService {
 public:
  CastService(EditorialRepo& repo, SpeakersDomain& speakers);

  struct Cast {
    json rows;                         // the segment's rows, under the document's labels and names
    std::vector<std::string> renamed;  // other segments whose rows now show a voice's new name
  };
  // The rows of a segment of the document just transcribed.
  Cast cast_segment(const std::string& document_id, const TranscriptResult& result);

  struct Renamed {
    std::vector<std::string> segments;  // those whose rows changed
    int64_t rows = 0;
    std::vector<std::string> labels;  // the voices of the cast now named so
  };
  // Every row shown as `shown`, in every segment not reviewed yet, shows `name` instead, and the
  // voices of the cast shown so are named so (later segments show it too).
  Renamed rename(const std::string& document_id, const std::string& shown, const std::string& name);

  // Teaches the stored profile of that name each of the cast's voices given (call outside a
  // transaction). ApiError 409 when none of them was heard.
  KnownSpeaker enroll(const std::string& document_id, const std::vector<std::string>& labels, const std::string& name);

 private:
  // Rows shown as `from` show `to`, in the segments not reviewed yet.
  Renamed carry(const std::string& document_id, const std::string& from, const std::string& to);

  EditorialRepo& repo_;
  SpeakersDomain& speakers_;
};

}  // namespace qv
