// Stand-in linked only while the pipeline library is absent from the build: the server
// runs, lists no models, and fails every job with a clear reason.
#include "pipeline/pipeline.hh"

#include <cmath>

namespace qv {
namespace {
class MissingPipeline : public Pipeline {
 public:
  std::vector<ModelEntry> models() const override { return {}; }
  std::string default_model() const override { return "none"; }
  void download_model(const std::string&) override { throw PipelineError("this build has no speech engine"); }
  TranscriptResult run(const std::string&, const std::string&, const JobSpec&, const ProgressFn&,
                       const std::atomic<bool>&) override {
    throw PipelineError("this build has no speech engine");
  }
};
}  // namespace

std::unique_ptr<Pipeline> make_default_pipeline(const std::string&) { return std::make_unique<MissingPipeline>(); }

double voice_similarity(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double dot = 0, na = 0, nb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  return na > 0 && nb > 0 ? dot / std::sqrt(na * nb) : 0;
}
}  // namespace qv
