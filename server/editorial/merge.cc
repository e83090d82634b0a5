/*
 * Joins the transcripts of overlapping segments into one timeline and turns the rows into caption
 * files. Each segment gets an offset in the document and a window of local times it owns, the seam
 * lying in the middle of the overlap; merging cuts rows at the seam word by word, while placing
 * keeps or drops them whole. Captions then go from rows to cues, split by length and duration, and
 * from cues to WebVTT or SRT text. Rows carry no times for single words, so these are estimated
 * from word lengths wherever a row is divided.
 */
#include "editorial/merge.hh"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "pipeline/outputs.hh"

namespace qv::editorial {
namespace {

// Splits at any run of whitespace, so line breaks and double spaces vanish when the words are
// joined again; blank text gives no words.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Characters, not bytes: a line limit is about what people read.
size_t text_length(const std::string& s) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts as
  // one.
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string join(const std::vector<std::string>& words, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += (i > from ? " " : "") + words[i];
  return out;
}

// Where each word of a row begins and ends, spread over the row by the words' lengths.
std::vector<std::pair<double, double>> word_times(double start, double end, const std::vector<std::string>& words) {
  // Each word weighs its length plus one for the space, so the total is above zero whenever there
  // is a word to divide by it. A row from 0 to 10 s with words of 2 and 6 characters weighs 3 + 7:
  // the first word gets 0 to 3, the second 3 to 10.
  double total = 0;
  for (const auto& w : words) total += double(text_length(w) + 1);
  std::vector<std::pair<double, double>> out;
  double acc = 0;
  for (const auto& w : words) {
    double a = start + (end - start) * acc / total;
    acc += double(text_length(w) + 1);
    out.emplace_back(a, start + (end - start) * acc / total);
  }
  return out;
}

// A missing member or one of another type reads as 0, so a malformed row does not throw.
double number_member(const json& row, const char* name) {
  auto it = row.find(name);
  return it != row.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::string text_member(const json& row, const char* name) {
  auto it = row.find(name);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double round_ms(double t) { return std::round(t * 1000) / 1000; }

std::vector<double> durations_of(const std::vector<SegmentTranscript>& parts) {
  std::vector<double> out;
  for (const auto& p : parts) out.push_back(p.duration);
  return out;
}

}  // namespace

std::vector<Segment> rows_of(const json& rows) {
  std::vector<Segment> out;
  if (!rows.is_array()) return out;
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    out.push_back({number_member(row, "start"), number_member(row, "end"), text_member(row, "speaker"),
                   text_member(row, "text")});
  }
  return out;
}

// Parsing without exceptions turns invalid text into a discarded value, which is not an array and
// so yields no rows.
std::vector<Segment> rows_of(const std::string& stored) { return rows_of(json::parse(stored, nullptr, false)); }

std::vector<Placement> place_segments(const std::vector<double>& durations, double overlap) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  overlap = std::max(0.0, overlap);
  std::vector<Placement> out;
  double offset = 0;
  for (size_t k = 0; k < durations.size(); ++k) {
    // The first segment has no lower bound and the last no upper one. With two segments of 600 s
    // and an overlap of 10, the first owns up to 595; the second sits at offset 590 and owns from
    // 5, which is 595 in the document too, so the windows meet without a gap. With no overlap both
    // bounds are infinite and segments simply follow one another.
    out.push_back({offset, k > 0 && overlap > 0 ? overlap / 2 : -kInf,
                   k + 1 < durations.size() && overlap > 0 ? durations[k] - overlap / 2 : kInf});
    offset += std::max(0.0, durations[k] - overlap);
  }
  return out;
}

TranscriptResult merge_segments(const std::vector<SegmentTranscript>& parts, double overlap) {
  const auto places = place_segments(durations_of(parts), overlap);
  TranscriptResult out;
  for (size_t k = 0; k < parts.size(); ++k) {
    const auto& part = parts[k];
    // Local times outside [keep_from, keep_to) belong to a neighbour's copy of the overlap.
    const auto [offset, keep_from, keep_to] = places[k];
    for (Segment seg : rows_of(part.rows)) {
      // A row that ends before it starts is given zero length, so the word times below cannot run
      // backwards.
      seg.end = std::max(seg.start, seg.end);
      const bool inside = seg.start >= keep_from && seg.end <= keep_to;
      // Rows that start at or after the segment's stated duration skip the cut and are kept whole.
      const bool past_end = seg.start >= part.duration;
      if (!inside && !past_end) {
        auto words = split_words(seg.text);
        auto times = word_times(seg.start, seg.end, words);
        size_t first = words.size(), last = 0;
        for (size_t i = 0; i < words.size(); ++i) {
          // A word belongs to the side its midpoint falls on. With the windows above, two equally
          // long words over 590 to 600 have midpoints 592.5 and 597.5: the first segment keeps one
          // word, ending at 595. The next segment has the same row at 0 to 10 and keeps the other,
          // from 5, which is again 595.
          double mid = (times[i].first + times[i].second) / 2;
          if (mid < keep_from || mid >= keep_to) continue;
          first = std::min(first, i);
          last = i + 1;
        }
        // No word fell in the window, or the row had none: nothing of it is kept.
        if (first >= last) continue;
        seg.start = std::max(seg.start, times[first].first);
        seg.end = std::min(seg.end, times[last - 1].second);
        seg.text = join(words, first, last);
      }
      seg.start = round_ms(seg.start + offset);
      seg.end = round_ms(seg.end + offset);
      // Speakers are listed once each, in order of first appearance.
      if (!seg.speaker.empty() &&
          std::find(out.speakers.begin(), out.speakers.end(), seg.speaker) == out.speakers.end())
        out.speakers.push_back(seg.speaker);
      out.segments.push_back(std::move(seg));
    }
    out.duration = round_ms(offset + part.duration);
  }
  return out;
}

std::vector<PlacedRow> place_rows(const SegmentTranscript& part, const Placement& place) {
  std::vector<PlacedRow> out;
  auto rows = rows_of(part.rows);
  for (size_t i = 0; i < rows.size(); ++i) {
    Segment at = std::move(rows[i]);
    // The middle of the row decides, and its text is never cut: a row from 590 to 598 has its
    // middle at 594 and goes whole to a segment that owns up to 595.
    const double middle = (at.start + at.end) / 2;
    if ((middle < place.keep_from || middle >= place.keep_to) && at.start < part.duration) continue;
    at.start = std::max(0.0, place.offset + at.start);
    at.end = std::max(0.0, place.offset + at.end);
    // The index is the row's position in what rows_of returned, counted before any row is dropped
    // here, so it still identifies the source row.
    out.push_back({i, std::move(at)});
  }
  return out;
}

// Null or absent members leave the defaults in place, and unknown members are ignored; a wrong
// type or a value out of range throws std::invalid_argument.
CaptionOptions caption_options_from_json(const json& j) {
  CaptionOptions o;
  if (j.is_null()) return o;
  if (!j.is_object()) throw std::invalid_argument("Caption options must be a JSON object");
  auto whole = [&](const char* name, int lo, int hi, int& into) {
    auto it = j.find(name);
    if (it == j.end()) return;
    // The test is on the value, not the JSON number type, so 42.0 passes and 42.5 is refused.
    if (!it->is_number() || std::floor(it->get<double>()) != it->get<double>() || it->get<double>() < lo ||
        it->get<double>() > hi)
      throw std::invalid_argument(std::string(name) + " must be a whole number from " + std::to_string(lo) + " to " +
                                  std::to_string(hi));
    into = it->get<int>();
  };
  whole("max_line_length", 10, 200, o.max_line_length);
  whole("max_lines", 1, 4, o.max_lines);
  if (auto it = j.find("max_cue_duration"); it != j.end()) {
    if (!it->is_number() || !(it->get<double>() >= 1 && it->get<double>() <= 30))
      throw std::invalid_argument("max_cue_duration must be a number of seconds from 1 to 30");
    o.max_cue_duration = it->get<double>();
  }
  return o;
}

json caption_options_to_json(const CaptionOptions& o) {
  return json{
      {"max_line_length", o.max_line_length}, {"max_lines", o.max_lines}, {"max_cue_duration", o.max_cue_duration}};
}

namespace {

// Greedy wrapping: as many words on a line as fit; a word longer than a line gets one alone.
std::vector<std::string> wrap(const std::vector<std::string>& words, size_t from, size_t to, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = from; i < to; ++i) {
    // The 1 stands for the joining space. An empty line takes its word whatever the width, so a
    // word that is too long cannot loop or vanish.
    if (!line.empty() && text_length(line) + 1 + text_length(words[i]) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + words[i];
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Splits the words into n runs of about equal length; returns the run boundaries.
std::vector<size_t> split_even(const std::vector<std::string>& words, size_t n) {
  double total = 0;
  for (const auto& w : words) total += double(text_length(w) + 1);
  std::vector<size_t> bounds = {0};
  double acc = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    acc += double(text_length(words[i]) + 1);
    size_t remaining_runs = n - bounds.size();
    size_t remaining_words = words.size() - (i + 1);
    // A run closes at the word where the running length reaches the next n-th of the total,
    // provided each later run can still have a word, so no run is empty. Four words of 4
    // characters with n = 2 weigh 20 in all; the boundary falls at 10, giving {0, 2, 4}.
    if (bounds.size() < n && remaining_words >= remaining_runs && acc >= total * double(bounds.size()) / double(n))
      bounds.push_back(i + 1);
  }
  bounds.push_back(words.size());
  return bounds;
}

}  // namespace

std::vector<Cue> build_cues(const std::vector<Segment>& rows, const CaptionOptions& o) {
  std::vector<Cue> cues;
  for (const auto& row : rows) {
    auto words = split_words(row.text);
    if (words.empty()) continue;
    const double duration = std::max(0.0, row.end - row.start);
    size_t chars = 0;
    for (const auto& w : words) chars += text_length(w) + 1;
    const size_t per_cue = size_t(o.max_line_length) * size_t(o.max_lines);
    // The first guess is the larger need of text and time. With 2 lines of 42 characters a cue
    // holds 84, so 200 characters ask for 3 cues; 15 s at 6 s a cue also asks for 3.
    size_t n = std::max<size_t>({1, (chars + per_cue - 1) / per_cue, size_t(std::ceil(duration / o.max_cue_duration))});
    n = std::min(n, words.size());
    // Estimated once over the whole row, so neighbouring cues meet at the same time however the
    // words are grouped.
    auto times = word_times(row.start, row.start + duration, words);
    // Uneven words can still overflow a cue: more, shorter cues until each fits.
    std::vector<size_t> bounds;
    std::vector<std::vector<std::string>> wrapped;
    for (;; ++n) {
      bounds = split_even(words, n);
      wrapped.clear();
      bool fits = true;
      for (size_t c = 0; c + 1 < bounds.size(); ++c) {
        wrapped.push_back(wrap(words, bounds[c], bounds[c + 1], size_t(o.max_line_length)));
        const double length = times[bounds[c + 1] - 1].second - times[bounds[c]].first;
        // A single word cannot be divided, so its length in time is not held against it.
        const bool one_word = bounds[c + 1] - bounds[c] == 1;
        if (wrapped.back().size() > size_t(o.max_lines) || (!one_word && length > o.max_cue_duration)) fits = false;
      }
      // The search also ends once n reaches the number of words, whether or not everything fits.
      if (fits || n >= words.size()) break;
    }
    for (size_t c = 0; c + 1 < bounds.size(); ++c) {
      Cue cue;
      cue.start = round_ms(times[bounds[c]].first);
      cue.end = round_ms(times[bounds[c + 1] - 1].second);
      cue.lines = std::move(wrapped[c]);
      cues.push_back(std::move(cue));
    }
  }
  // Rows may overlap in time, so cues can come out of order; the stable sort keeps row order where
  // starts are equal.
  std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.start < b.start; });
  // A cue ends before the next one starts, and lasts at least a moment.
  for (size_t i = 0; i < cues.size(); ++i) {
    if (i + 1 < cues.size() && cues[i].end > cues[i + 1].start) cues[i].end = cues[i + 1].start;
    // Runs after the clipping above, which can leave a cue with no length.
    if (cues[i].end <= cues[i].start) cues[i].end = round_ms(cues[i].start + 0.001);
  }
  return cues;
}

namespace {

std::string vtt_time(double seconds) {
  // Rounded to whole milliseconds before being split, so 59.9996 becomes 00:01:00.000 and not a
  // seconds field of 60.
  long ms = std::lround(std::max(0.0, seconds) * 1000);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld.%03ld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return buf;
}

// Cue text is markup in WebVTT: the three characters it gives meaning are escaped.
std::string vtt_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string render_vtt(const std::vector<Cue>& cues) {
  std::string out = "WEBVTT\n";
  for (size_t i = 0; i < cues.size(); ++i) {
    out += "\n" + std::to_string(i + 1) + "\n" + vtt_time(cues[i].start) + " --> " + vtt_time(cues[i].end) + "\n";
    // Escaped only now, after wrapping, so "&" counts as one character towards the line limit and
    // not as five.
    for (const auto& line : cues[i].lines) out += vtt_escape(line) + "\n";
  }
  return out;
}

std::string render_srt(const std::vector<Cue>& cues) {
  std::string out;
  for (size_t i = 0; i < cues.size(); ++i) {
    out += std::to_string(i + 1) + "\n" + pipeline::srt_time(cues[i].start) + " --> " +
           pipeline::srt_time(cues[i].end) + "\n";
    // Written as it is, without the escaping the WebVTT form needs.
    for (const auto& line : cues[i].lines) out += line + "\n";
    out += "\n";
  }
  return out;
}

}  // namespace qv::editorial
