/*
 * Turns the merged transcript, kept as JSON text in an editorial document, into segments, treating
 * missing or malformed data as absent.
 */
#include "minutes/transcript_source.hh"

#include <algorithm>

#include "app/services.hh"
#include "editorial/editorial_repo.hh"

namespace qv::minutes {

std::vector<Segment> document_transcript(Services& s, const std::string& document_id) {
  std::vector<Segment> out;
  auto doc = s.get<EditorialRepo>().document(document_id);
  if (!doc || !doc->merged_transcript) return out;
  // With exceptions switched off, bad JSON gives a discarded value, which fails the array test
  // below.
  json rows = json::parse(*doc->merged_transcript, nullptr, false);
  if (!rows.is_array()) return out;
  for (const auto& r : rows) {
    if (!r.is_object()) continue;
    auto number = [&r](const char* key) { return r.contains(key) && r[key].is_number() ? r[key].get<double>() : 0.0; };
    auto text = [&r](const char* key) {
      return r.contains(key) && r[key].is_string() ? r[key].get<std::string>() : "";
    };
    out.push_back({number("start"), number("end"), text("speaker"), text("text")});
  }
  // Stable, so rows with equal starts, including those defaulted to 0, keep their stored order.
  std::stable_sort(out.begin(), out.end(), [](const Segment& a, const Segment& b) { return a.start < b.start; });
  return out;
}

}  // namespace qv::minutes
