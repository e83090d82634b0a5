// Joining a document's segment transcripts into one, and cutting that transcript into captions.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/pipeline.hh"

namespace qv::editorial {

using json = nlohmann::ordered_json;

struct SegmentTranscript {
  double duration = 0;  // seconds of the segment's recording
  json rows;            // TranscriptSegment records (start, end, speaker, text, …)
};

// The rows of a stored transcript (TranscriptSegment records), read with one tolerance: an entry
// that is not an object is left out, a member that is missing or of another type reads as 0 or "".
std::vector<Segment> rows_of(const json& rows);
// The same of the stored text; text that is not JSON holds no rows.
std::vector<Segment> rows_of(const std::string& stored);

// Where segment k of a document lies on the document's timeline: it begins offset seconds in,
// and of its own times it keeps [keep_from, keep_to); the rest of each overlap is its neighbour's.
struct Placement {
  double offset = 0;
  double keep_from = 0, keep_to = 0;
};
// Each segment starts after the durations before it less the overlap between neighbours.
std::vector<Placement> place_segments(const std::vector<double>& durations, double overlap_seconds);

// The segments' rows in order, each segment shifted by the durations before it less the overlap
// between neighbours. Words inside an overlap are kept once: the earlier segment keeps those
// before the middle of the overlap, the later one those after it (word times are estimated
// within a row by their share of its characters). Rows lying wholly past a segment's end, as an
// editor may add, are kept.
TranscriptResult merge_segments(const std::vector<SegmentTranscript>& parts, double overlap_seconds);

// A segment's rows whole, on its document's timeline where place puts it: a row inside an
// overlap is kept by the segment whose side of it holds the row's middle; rows past the
// segment's end are kept.
struct PlacedRow {
  size_t row = 0;  // its place in the segment's rows
  Segment at;
};
std::vector<PlacedRow> place_rows(const SegmentTranscript& part, const Placement& place);

struct CaptionOptions {
  int max_line_length = 42;
  int max_lines = 2;
  double max_cue_duration = 7;
};

// Reads a caption options record; members left out keep their defaults. Throws
// std::invalid_argument naming the member for a wrong type or a value out of range.
CaptionOptions caption_options_from_json(const json& j);
json caption_options_to_json(const CaptionOptions& o);

struct Cue {
  double start = 0;
  double end = 0;
  std::vector<std::string> lines;
};

// Cues in time order; none longer than max_cue_duration unless one word alone runs longer, none
// with more than max_lines lines, lines no longer than max_line_length unless one word is.
std::vector<Cue> build_cues(const std::vector<Segment>& rows, const CaptionOptions& options);

std::string render_vtt(const std::vector<Cue>& cues);
std::string render_srt(const std::vector<Cue>& cues);

}  // namespace qv::editorial
