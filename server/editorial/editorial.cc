/*
 * Wires the editorial parts together and turns their stored rows into the plain records other
 * domains see. Files reported by the watch folder go to the service, which files them as segments,
 * and then the ingest worker is woken. Simple reads go straight to the repo, while placement,
 * timelines and captions are computed by the service.
 */
#include "editorial/editorial.hh"

#include <algorithm>

#include "core/options.hh"
#include "editorial/cast_service.hh"
#include "editorial/editorial_repo.hh"
#include "editorial/editorial_service.hh"
#include "editorial/ingest.hh"
#include "editorial/merge.hh"
#include "watch/watch.hh"

namespace qv {

EditorialDomain::EditorialDomain(Router& router, Database& db, Pipeline& pipeline, WatchDomain& watch,
                                 SpeakersDomain& speakers, const ServerOptions& opts)
    : repo_(std::make_unique<EditorialRepo>(db)),
      cast_(std::make_unique<CastService>(*repo_, speakers)),
      service_(std::make_unique<EditorialService>(*repo_, *cast_, watch.config(), opts.data_dir)),
      ingest_(std::make_unique<IngestWorker>(*service_, watch.config(), pipeline, opts.data_dir)) {
  // Each sub-folder of the watch folder is a document, each file in it a segment.
  watch.on_document_files([this](const std::vector<DocumentFile>& files) {
    // One wake-up serves the whole batch. The |= still calls add_file for each file, where a
    // short-circuiting || would stop adding after the first new one.
    bool added = false;
    for (const auto& f : files) added |= service_->add_file(f.folder, f.file_name, f.path, f.size, f.mtime);
    if (added) ingest_->wake();
  });
  register_routes(router);
}

// The worker goes before the service it writes through.
EditorialDomain::~EditorialDomain() { ingest_.reset(); }

// Interrupted merges are reopened before the worker starts. The reset takes in every document
// marked merging, so it must not run while a merge is under way.
void EditorialDomain::start() {
  repo_->reopen_interrupted_merges();
  ingest_->start();
}

void EditorialDomain::stop() { ingest_->stop(); }

std::vector<DocumentInfo> EditorialDomain::documents() { return repo_->document_infos(); }

std::optional<DocumentInfo> EditorialDomain::document(const std::string& id) {
  auto d = repo_->document(id);
  if (!d) return std::nullopt;
  return document_info(*d);
}

std::optional<SegmentInfo> EditorialDomain::segment(const std::string& id) {
  auto s = repo_->segment(id);
  if (!s) return std::nullopt;
  return segment_info(*s);
}

// An unknown document and an unmerged one both give nullopt; a merge that produced no rows gives
// an empty list instead.
std::optional<std::vector<Segment>> EditorialDomain::merged_transcript(const std::string& document_id) {
  auto d = repo_->document(document_id);
  if (!d || !d->merged_transcript) return std::nullopt;
  return editorial::rows_of(*d->merged_transcript);
}

std::vector<SegmentPlace> EditorialDomain::placements(const std::string& document_id) {
  return service_->placements(document_id);
}

std::vector<TimelineRow> EditorialDomain::timeline(const SegmentPlace& place) { return service_->timeline(place); }

std::vector<SegmentInfo> EditorialDomain::videos(const std::string& document_id) {
  std::vector<SegmentInfo> out;
  for (const auto& s : repo_->segments(document_id))
    if (s.has_video && s.video_path) out.push_back(segment_info(s));
  return out;
}

// Overlaps are not taken off: segments of 100 and 50 seconds give 150 whatever they share. A
// negative duration counts as 0.
double EditorialDomain::recorded_seconds(const std::string& document_id) {
  double total = 0;
  for (const auto& s : repo_->segments(document_id)) total += std::max(0.0, s.duration);
  return total;
}

CaptionFile EditorialDomain::captions(const std::string& document_id, const std::string& format) {
  return service_->captions(document_id, format);
}

void EditorialDomain::on_rows_changed(RowsListener listener) { service_->on_rows_changed(std::move(listener)); }

void EditorialDomain::on_merging(DocumentListener listener) { service_->on_merging(std::move(listener)); }
void EditorialDomain::on_ingested(SegmentListener listener) { service_->on_ingested(std::move(listener)); }

}  // namespace qv
