#include "recognition.hh"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "media.hh"
#include "pipeline.hh"

namespace qv::pipeline {

namespace {

using Clock = std::chrono::steady_clock;

// Feeding the engine in quarter seconds keeps progress moving and cancel prompt.
constexpr size_t kChunkSamples = kSampleRate / 4;

// The channel (the cepstral mean) of a piece is estimated from its speech and up to this much of
// the speech on either side: closer to what one recogniser running through the whole recording
// would have learnt. Measuring it costs well under 1% of recognising it.
constexpr size_t kChannelContextSamples = 30 * kSampleRate;

// How often a waiting job reports progress and looks at its cancel flag.
constexpr auto kProgressEvery = std::chrono::milliseconds(50);

// Thrown inside a piece when its job stops: the recogniser itself is sound and is kept.
struct Stopped {};

}  // namespace

std::vector<Piece> make_pieces(const std::vector<Region>& regions, size_t max_samples) {
  std::vector<Piece> pieces;
  size_t total = 0;
  for (const auto& r : regions) total += r.end - r.begin;
  if (regions.empty()) return pieces;
  max_samples = std::max<size_t>(max_samples, 1);
  // As many pieces as the speech needs, then cut where the running total of speech passes each
  // share, unless that would make a piece too long.
  const size_t count = std::max<size_t>(1, (total + max_samples - 1) / max_samples);
  Piece cur;
  size_t in_piece = 0, before = 0;
  for (size_t i = 0; i < regions.size(); ++i) {
    const size_t len = regions[i].end - regions[i].begin;
    const bool share_done = before >= total * (pieces.size() + 1) / count;
    if (cur.last > cur.first && (share_done || in_piece + len > max_samples)) {
      pieces.push_back(cur);
      cur.first = i;
      in_piece = 0;
    }
    cur.last = i + 1;
    in_piece += len;
    before += len;
  }
  pieces.push_back(cur);
  return pieces;
}

struct Recognition::Impl {
  // One job's recognition: its pieces are handed out in order, one at a time per free thread.
  struct Batch {
    const EngineModel* model;
    const int16_t* samples;
    const std::vector<Region>* regions;
    std::vector<Piece> pieces;
    std::vector<std::vector<Word>>* words;
    const std::atomic<bool>* cancel;
    size_t next = 0;     // first piece not yet handed out
    size_t running = 0;  // pieces being recognised now
    bool stop = false;   // cancelled or failed: no more pieces start
    std::exception_ptr failure;
    std::atomic<size_t> done_samples{0};
  };
  struct Idle {
    std::string model;
    std::unique_ptr<Recognizer> recognizer;
    Clock::time_point since;
  };

  const Engine& engine;
  const size_t budget;
  const Clock::duration idle_release;
  mutable std::mutex mu;
  std::condition_variable work_cv;  // threads wait here for pieces
  std::condition_variable done_cv;  // jobs wait here for their pieces
  std::deque<Batch*> turns;         // jobs with pieces to hand out, whose turn is next first
  std::vector<std::thread> threads;
  size_t waiting_threads = 0;
  size_t loaded = 0;       // recognisers in use or idle, never more than budget
  std::vector<Idle> idle;  // most recently used last
  bool quit = false;

  Impl(const Engine& e, size_t b, Clock::duration release) : engine(e), budget(b), idle_release(release) {}

  // Under the lock: a loaded recogniser for the model, or nullptr with a place reserved for a new
  // one (and any idle one of another model dropped into `drop` to make room).
  std::unique_ptr<Recognizer> take(const std::string& model, std::vector<std::unique_ptr<Recognizer>>& drop) {
    for (size_t i = idle.size(); i-- > 0;) {
      if (idle[i].model != model) continue;
      auto r = std::move(idle[i].recognizer);
      idle.erase(idle.begin() + long(i));
      return r;
    }
    if (loaded >= budget && !idle.empty()) {
      drop.push_back(std::move(idle.front().recognizer));
      idle.erase(idle.begin());
      --loaded;
    }
    ++loaded;
    return nullptr;
  }

  void recognise(Batch& b, const Piece& piece, Recognizer& rec) {
    const auto& regions = *b.regions;
    auto length = [&](size_t i) { return regions[i].end - regions[i].begin; };
    size_t from = piece.first, to = piece.last;
    for (size_t before = 0; from > 0 && before < kChannelContextSamples;) before += length(--from);
    for (size_t after = 0; to < regions.size() && after < kChannelContextSamples;) after += length(to++);
    std::vector<AudioSpan> speech;
    for (size_t i = from; i < to; ++i) speech.push_back({b.samples + regions[i].begin, length(i)});
    rec.start_piece(speech);
    for (size_t i = piece.first; i < piece.last; ++i) {
      const Region& r = regions[i];
      rec.begin_utterance();
      for (size_t at = r.begin; at < r.end; at += kChunkSamples) {
        if (b.cancel->load()) throw Stopped{};
        {
          std::lock_guard l(mu);
          if (b.stop) throw Stopped{};
        }
        const size_t n = std::min(kChunkSamples, r.end - at);
        rec.feed(b.samples + at, n);
        b.done_samples += n;
      }
      (*b.words)[i] = rec.end_utterance();
    }
  }

  void worker() {
    std::unique_lock l(mu);
    while (!quit) {
      if (turns.empty()) {
        ++waiting_threads;
        const bool woken = work_cv.wait_for(l, idle_release, [&] { return quit || !turns.empty(); });
        --waiting_threads;
        if (!woken) {
          std::vector<std::unique_ptr<Recognizer>> unused = release_idle();
          if (unused.empty()) continue;
          l.unlock();
          unused.clear();
          malloc_trim(0);  // what they held goes back to the system, not only to the heap
          l.lock();
        }
        continue;
      }
      Batch* b = turns.front();
      if (b->cancel->load()) {
        stop_batch(*b);
        continue;
      }
      turns.pop_front();
      const Piece piece = b->pieces[b->next++];
      if (b->next < b->pieces.size()) turns.push_back(b);
      ++b->running;
      std::vector<std::unique_ptr<Recognizer>> drop;
      std::unique_ptr<Recognizer> rec = take(b->model->entry.name, drop);
      l.unlock();
      drop.clear();
      try {
        if (!rec) rec = engine.open(*b->model);
        recognise(*b, piece, *rec);
      } catch (const Stopped&) {
      } catch (...) {
        rec.reset();  // its state is unknown after an engine failure
        std::lock_guard g(mu);
        if (!b->failure) b->failure = std::current_exception();
        stop_batch(*b);
      }
      l.lock();
      if (rec)
        idle.push_back({b->model->entry.name, std::move(rec), Clock::now()});
      else
        --loaded;
      --b->running;
      done_cv.notify_all();
    }
  }

  // Under the lock.
  void stop_batch(Batch& b) {
    b.stop = true;
    turns.erase(std::remove(turns.begin(), turns.end(), &b), turns.end());
  }

  // Under the lock: the recognisers nobody has needed for a while, for the caller to free.
  std::vector<std::unique_ptr<Recognizer>> release_idle() {
    const auto now = Clock::now();
    std::vector<std::unique_ptr<Recognizer>> out;
    for (size_t i = 0; i < idle.size();) {
      if (now - idle[i].since < idle_release) {
        ++i;
        continue;
      }
      out.push_back(std::move(idle[i].recognizer));
      idle.erase(idle.begin() + long(i));
    }
    loaded -= out.size();
    return out;
  }

  // Under the lock: enough threads for the pieces waiting, within the budget.
  void add_threads(size_t pieces) {
    size_t wanted = pieces > waiting_threads ? pieces - waiting_threads : 0;
    while (wanted-- > 0 && threads.size() < budget) threads.emplace_back([this] { worker(); });
  }
};

Recognition::Recognition(const Engine& engine, size_t budget, std::chrono::milliseconds idle_release)
    : impl_(std::make_unique<Impl>(engine, budget ? budget : available_cores(), idle_release)) {
  // A recogniser's tables are tens of megabytes of blocks of all sizes. Left to itself, glibc
  // raises the size from which a block is mapped on its own each time such a block is freed, and
  // later ones then stay in the heap, freed but kept, between smaller blocks still in use. Held
  // at its first value, every large block is mapped on its own and goes back whole when freed.
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 128 * 1024); });
}

Recognition::~Recognition() {
  {
    std::lock_guard l(impl_->mu);
    impl_->quit = true;
  }
  impl_->work_cv.notify_all();
  for (auto& t : impl_->threads) t.join();
}

size_t Recognition::budget() const { return impl_->budget; }

size_t Recognition::loaded() const {
  std::lock_guard l(impl_->mu);
  return impl_->loaded;
}

std::vector<std::vector<Word>> Recognition::run(const EngineModel& model, const int16_t* samples,
                                                const std::vector<Region>& regions, const std::atomic<bool>& cancel,
                                                const std::function<void(double)>& progress) {
  std::vector<std::vector<Word>> words(regions.size());
  size_t total = 0;
  for (const auto& r : regions) total += r.end - r.begin;
  if (total == 0) return words;

  Impl& m = *impl_;
  Impl::Batch b;
  b.model = &model;
  b.samples = samples;
  b.regions = &regions;
  b.pieces = make_pieces(regions, size_t(kMaxPieceSeconds * kSampleRate));
  b.words = &words;
  b.cancel = &cancel;
  {
    std::unique_lock l(m.mu);
    m.turns.push_back(&b);
    m.add_threads(b.pieces.size());
    m.work_cv.notify_all();
    // Until no piece of this job runs and none will start.
    while (b.running > 0 || (!b.stop && b.next < b.pieces.size())) {
      m.done_cv.wait_for(l, kProgressEvery);
      if (cancel.load() && !b.stop) m.stop_batch(b);
      l.unlock();
      try {
        if (progress) progress(double(b.done_samples.load()) / double(total));
      } catch (...) {
        // No recogniser may still hold the batch when anything leaves this function.
        l.lock();
        if (!b.failure) b.failure = std::current_exception();
        m.stop_batch(b);
        continue;
      }
      l.lock();
    }
    m.stop_batch(b);
  }
  if (b.failure) std::rethrow_exception(b.failure);
  if (cancel.load()) throw PipelineError("cancelled");
  return words;
}

}  // namespace qv::pipeline

namespace qv {

size_t available_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return size_t(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace qv
