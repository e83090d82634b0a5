#include "editorial/cast_service.hh"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/api_error.hh"
#include "speakers/speakers.hh"

namespace qv {
namespace {

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Segments whose rows an editor may still change, and so a name may still reach.
bool open_for_names(const SegmentRow& s) {
  return s.status == "available" || s.status == "claimed" || s.status == "in_review";
}

}  // namespace

CastService::CastService(EditorialRepo& repo, SpeakersDomain& speakers) : repo_(repo), speakers_(speakers) {}

CastService::Cast CastService::cast_segment(const std::string& document_id, const TranscriptResult& result) {
  auto cast = repo_.cast(document_id);
  const auto before = cast;
  std::vector<editorial::HeardVoice> heard;
  for (const auto& v : result.voices) {
    double seconds = 0;
    for (const auto& s : result.segments)
      if (s.speaker == v.label) seconds += s.end - s.start;
    heard.push_back({v.label, v.embedding, seconds});
  }
  auto casting = editorial::cast_voices(cast, heard);

  // Voices without a name yet take a stored profile's, each profile naming one voice at most. A
  // voice whose profile's name the document already gives another voice is that voice: the
  // profile says so, where a segment's few seconds of it may not have.
  std::vector<size_t> unnamed;
  std::vector<std::vector<float>> voices;
  for (size_t c = 0; c < cast.size(); ++c)
    if (!cast[c].name && !cast[c].voice.empty()) {
      unnamed.push_back(c);
      voices.push_back(cast[c].voice);
    }
  const auto known_as = speakers_.identify(voices, editorial::kNamedVoice);
  for (size_t i = 0; i < unnamed.size(); ++i) {
    if (!known_as[i]) continue;
    const size_t c = unnamed[i];
    const auto named = std::find_if(cast.begin(), cast.end(),
                                    [&](const editorial::CastVoice& o) { return o.name == known_as[i]->name; });
    if (named == cast.end())
      cast[c].name = known_as[i]->name;
    else
      editorial::join_voices(cast, casting, c, size_t(named - cast.begin()));
  }
  repo_.store_cast(document_id, cast);

  // Voices heard before that now go by another name, or turned out to be another voice: the
  // segments not reviewed yet show what they are now.
  Cast out;
  for (size_t c = 0; c < before.size(); ++c) {
    size_t now = c;
    for (const auto& [gone, kept] : casting.merged)
      if (gone == c) now = kept;
    for (auto& id : carry(document_id, before[c].shown(), cast[now].shown()).segments)
      if (std::find(out.renamed.begin(), out.renamed.end(), id) == out.renamed.end()) out.renamed.push_back(id);
  }

  std::map<std::string, std::string> shown;
  for (size_t h = 0; h < heard.size(); ++h) shown[heard[h].label] = cast[casting.heard_as[h]].shown();
  out.rows = json::array();
  for (const auto& s : result.segments) {
    auto it = shown.find(s.speaker);
    out.rows.push_back(json{
        {"start", s.start}, {"end", s.end}, {"speaker", it == shown.end() ? s.speaker : it->second}, {"text", s.text}});
  }
  return out;
}

CastService::Renamed CastService::rename(const std::string& document_id, const std::string& shown,
                                         const std::string& name) {
  auto cast = repo_.cast(document_id);
  std::vector<std::string> labels;
  for (auto& c : cast)
    if (c.shown() == shown) {
      labels.push_back(c.label);
      // Named back to its label: it has no name of its own again.
      c.name = name == c.label ? std::nullopt : std::optional<std::string>(name);
    }
  if (!labels.empty()) repo_.store_cast(document_id, cast);
  Renamed out = carry(document_id, shown, name);
  out.labels = std::move(labels);
  return out;
}

CastService::Renamed CastService::carry(const std::string& document_id, const std::string& from,
                                        const std::string& to) {
  Renamed out;
  if (from == to) return out;
  for (const auto& seg : repo_.segments(document_id)) {
    if (!open_for_names(seg)) continue;
    json rows = json::parse(seg.transcript, nullptr, false);
    if (!rows.is_array()) continue;
    int64_t changed = 0;
    for (auto& row : rows) {
      auto speaker = row.is_object() ? row.find("speaker") : row.end();
      if (speaker == row.end() || !speaker->is_string() || speaker->get<std::string>() != from) continue;
      *speaker = to;
      ++changed;
    }
    if (changed == 0) continue;
    repo_.set_transcript(seg.id, dump(rows), seg.status);
    out.segments.push_back(seg.id);
    out.rows += changed;
  }
  return out;
}

KnownSpeaker CastService::enroll(const std::string& document_id, const std::vector<std::string>& labels,
                                 const std::string& name) {
  std::optional<KnownSpeaker> taught;
  for (const auto& c : repo_.cast(document_id)) {
    if (std::find(labels.begin(), labels.end(), c.label) == labels.end()) continue;
    double norm = 0;
    for (float x : c.voice) norm += double(x) * x;
    if (norm <= 0) continue;
    std::vector<float> unit;
    for (float x : c.voice) unit.push_back(float(x / std::sqrt(norm)));
    taught = speakers_.enroll(name, unit, document_id, c.label);
  }
  if (!taught) throw ApiError(409, "No voice of this document is known under that name to learn");
  return *taught;
}

}  // namespace qv
