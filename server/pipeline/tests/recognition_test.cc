// Recognition shared by all jobs: pieces cut at utterances, one budget of recognisers, turns
// between jobs, cancel and failure. A fake engine stands in for the real one, so that which
// recogniser heard what, and how many ran at once, can be seen and held still.
#include "recognition.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "media.hh"

using namespace qv::pipeline;

namespace {

constexpr size_t kSecond = kSampleRate;

// A recording of utterances separated by silence: utterance i is `seconds[i]` long and every
// sample of it is `base + i`, so the fake engine can tell which one it heard.
struct Recording {
  std::vector<int16_t> samples;
  std::vector<Region> regions;
};

Recording recording(const std::vector<double>& seconds, int base) {
  Recording r;
  for (size_t i = 0; i < seconds.size(); ++i) {
    r.samples.resize(r.samples.size() + kSecond / 2, 0);
    size_t begin = r.samples.size();
    r.samples.resize(begin + size_t(seconds[i] * kSecond), int16_t(base + int(i)));
    r.regions.push_back({begin, r.samples.size()});
  }
  return r;
}

// What the fake engine saw, shared by all its recognisers.
struct Log {
  std::mutex mu;
  std::condition_variable cv;
  int opened = 0;
  std::vector<int> piece_starts;  // first sample value of each piece, in the order begun
  std::vector<size_t> primed;     // samples given to start_piece, per piece
  int fail_on = -1;               // feeding this value throws
  bool hold = false;              // each piece waits at its first samples until released
  bool released = false;

  // Waits (boundedly) until the condition, which reads the log, holds; false on timeout.
  template <class F>
  bool wait_for(F cond) {
    std::unique_lock l(mu);
    return cv.wait_for(l, std::chrono::seconds(30), cond);
  }
  void release() {
    std::lock_guard l(mu);
    released = true;
    cv.notify_all();
  }
};

class FakeRecognizer : public Recognizer {
 public:
  explicit FakeRecognizer(Log& log) : log_(log) {}
  void start_piece(const std::vector<AudioSpan>& speech) override {
    size_t n = 0;
    for (const auto& s : speech) n += s.count;
    std::lock_guard l(log_.mu);
    log_.primed.push_back(n);
    fresh_ = true;
    in_utterance_ = false;
  }
  void begin_utterance() override {
    EXPECT_FALSE(in_utterance_) << "utterance begun twice";
    in_utterance_ = true;
    count_ = 0;
  }
  void feed(const int16_t* samples, size_t count) override {
    EXPECT_TRUE(in_utterance_);
    if (count_ == 0) {
      value_ = samples[0];
      std::unique_lock l(log_.mu);
      if (value_ == log_.fail_on) throw qv::PipelineError("engine broke on " + std::to_string(value_));
      if (fresh_) {
        log_.piece_starts.push_back(value_);
        log_.cv.notify_all();
        if (log_.hold) log_.cv.wait_for(l, std::chrono::seconds(30), [&] { return log_.released; });
      }
      fresh_ = false;
    }
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(samples[i], value_) << "silence or another utterance fed";
    count_ += count;
  }
  std::vector<Word> end_utterance() override {
    in_utterance_ = false;
    return {{0, double(count_) / kSampleRate, std::to_string(value_)}};
  }

 private:
  Log& log_;
  bool in_utterance_ = false, fresh_ = false;
  int value_ = 0;
  size_t count_ = 0;
};

class FakeEngine : public Engine {
 public:
  explicit FakeEngine(Log& log) : log_(log) {}
  std::string name() const override { return "fake"; }
  std::vector<EngineModel> installed_models() const override { return {model()}; }
  std::unique_ptr<Recognizer> open(const EngineModel&) const override {
    std::lock_guard l(log_.mu);
    ++log_.opened;
    return std::make_unique<FakeRecognizer>(log_);
  }
  static EngineModel model() {
    EngineModel m;
    m.entry.name = "fake";
    return m;
  }

 private:
  Log& log_;
};

struct Job {
  Recording rec;
  std::vector<std::vector<Word>> words;
  std::string error;
  std::atomic<bool> cancel{false};
  std::atomic<int> progress_calls{0};
  double last_progress = 0;

  void run(Recognition& r) {
    try {
      words = r.run(FakeEngine::model(), rec.samples.data(), rec.regions, cancel, [&](double f) {
        EXPECT_GE(f, last_progress);
        last_progress = f;
        ++progress_calls;
      });
    } catch (const qv::PipelineError& e) {
      error = e.what();
    }
  }
  // Every utterance heard once, by its own words, in order: nothing lost or doubled at the seams.
  void expect_whole(int base) const {
    ASSERT_EQ(words.size(), rec.regions.size()) << error;
    for (size_t i = 0; i < words.size(); ++i) {
      ASSERT_EQ(words[i].size(), 1u) << "utterance " << i;
      EXPECT_EQ(words[i][0].text, std::to_string(base + int(i)));
      EXPECT_DOUBLE_EQ(words[i][0].end, double(rec.regions[i].end - rec.regions[i].begin) / kSampleRate);
    }
  }
};

// Polls a condition that nothing signals (the recogniser count), for at most 30 s.
template <class F>
bool eventually(F cond) {
  for (int i = 0; i < 3000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

}  // namespace

TEST(Pieces, WholeUtterancesOfAtMostTheLimit) {
  const size_t max = 20 * kSecond;
  auto regions_of = [](const std::vector<double>& seconds) { return recording(seconds, 1).regions; };
  struct Case {
    std::vector<double> seconds;
    std::vector<size_t> first_of_each;
  } cases[] = {
      {{}, {}},
      {{3, 4, 5}, {0}},                             // under the limit: one piece
      {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, {0, 4, 7}},  // 50 s: three of about equal speech
      {{15, 15, 15, 15}, {0, 1, 2, 3}},             // two would not fit in 20 s
      {{25, 2, 2}, {0, 1}},                         // an over-long utterance stays whole, alone
      {{19, 2}, {0, 1}},
  };
  for (const auto& c : cases) {
    auto regions = regions_of(c.seconds);
    auto pieces = make_pieces(regions, max);
    std::vector<size_t> firsts;
    for (const auto& p : pieces) firsts.push_back(p.first);
    EXPECT_EQ(firsts, c.first_of_each) << c.seconds.size() << " utterances";
  }
  // Random recordings: the pieces cover every utterance once, in order, within the limit, and
  // are no more than needed.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<double> seconds(1 + rng() % 40);
    size_t total = 0;
    for (auto& s : seconds) {
      s = 0.2 + double(rng() % 150) / 10;
      total += size_t(s * kSecond);
    }
    auto regions = regions_of(seconds);
    auto pieces = make_pieces(regions, max);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front().first, 0u);
    EXPECT_EQ(pieces.back().last, regions.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_LT(pieces[i].first, pieces[i].last);
      if (i > 0) EXPECT_EQ(pieces[i].first, pieces[i - 1].last);
      size_t speech = 0;
      for (size_t r = pieces[i].first; r < pieces[i].last; ++r) speech += regions[r].end - regions[r].begin;
      EXPECT_LE(speech, max);
    }
    EXPECT_LE(pieces.size(), 2 * ((total + max - 1) / max)) << "round " << round;
  }
}

TEST(SharedRecognition, OneRecordingUsesSeveralRecognisersAtOnce) {
  Log log;
  FakeEngine engine(log);
  Recognition recognition(engine, 8);
  Job job;
  job.rec = recording(std::vector<double>(12, 5.0), 100);  // 60 s of speech: three pieces
  log.hold = true;                                         // no piece ends before all three are being heard at once
  std::thread t([&] { job.run(recognition); });
  EXPECT_TRUE(log.wait_for([&] { return log.piece_starts.size() == 3; })) << "pieces heard one after another";
  log.release();
  t.join();
  job.expect_whole(100);
  EXPECT_EQ(log.opened, 3);
  EXPECT_EQ(recognition.loaded(), 3u);
  EXPECT_GT(job.progress_calls.load(), 0);
  // Each piece's channel is measured on its own speech and the neighbouring 30 s on each side.
  std::sort(log.primed.begin(), log.primed.end());
  EXPECT_EQ(log.primed, (std::vector<size_t>{50 * kSecond, 50 * kSecond, 60 * kSecond}));

  // A second job is heard by the same recognisers, each started afresh on its piece.
  Job again;
  again.rec = recording(std::vector<double>(12, 5.0), 300);
  again.run(recognition);
  again.expect_whole(300);
  EXPECT_EQ(log.opened, 3);
  EXPECT_EQ(log.primed.size(), 6u);
}

TEST(SharedRecognition, JobsShareTheBudgetAndTakeTurns) {
  Log log;
  FakeEngine engine(log);
  Recognition recognition(engine, 1);
  Job long_job, short_job;
  long_job.rec = recording(std::vector<double>(20, 10.0), 1000);  // ten pieces
  short_job.rec = recording({3, 3}, 2000);                        // one piece
  log.hold = true;
  std::thread a([&] { long_job.run(recognition); });
  ASSERT_TRUE(log.wait_for([&] { return log.piece_starts.size() == 1; }));
  std::thread b([&] { short_job.run(recognition); });
  // Once the short job waits for its turn, the long one may go on.
  EXPECT_TRUE(eventually([&] { return short_job.progress_calls.load() > 0; }));
  log.release();
  b.join();
  a.join();
  long_job.expect_whole(1000);
  short_job.expect_whole(2000);
  EXPECT_EQ(log.opened, 1);
  // The short job was heard after at most two more pieces of the long one, not after all ten.
  auto at = std::find(log.piece_starts.begin(), log.piece_starts.end(), 2000);
  ASSERT_NE(at, log.piece_starts.end());
  EXPECT_LE(at - log.piece_starts.begin(), 3);

  // Many jobs at once on a budget of two: never more than two recognisers.
  Recognition two(engine, 2);
  log.opened = 0;
  std::vector<std::unique_ptr<Job>> jobs;
  std::vector<std::thread> threads;
  for (int j = 0; j < 6; ++j) {
    jobs.push_back(std::make_unique<Job>());
    jobs.back()->rec = recording(std::vector<double>(8, 6.0), 3000 + 100 * j);
  }
  for (auto& j : jobs) threads.emplace_back([&, p = j.get()] { p->run(two); });
  for (auto& t : threads) t.join();
  for (int j = 0; j < 6; ++j) jobs[size_t(j)]->expect_whole(3000 + 100 * j);
  EXPECT_LE(log.opened, 2);
  EXPECT_LE(two.loaded(), 2u);
}

TEST(SharedRecognition, CancelAndFailureStopOnlyTheirJob) {
  Log log;
  FakeEngine engine(log);
  Recognition recognition(engine, 2);

  // Cancelled while its first pieces are heard: no further piece starts, the run says so.
  Job cancelled;
  cancelled.rec = recording(std::vector<double>(30, 5.0), 100);
  log.hold = true;
  std::thread t([&] { cancelled.run(recognition); });
  ASSERT_TRUE(log.wait_for([&] { return log.piece_starts.size() == 2; }));
  cancelled.cancel = true;
  log.release();
  t.join();
  EXPECT_EQ(cancelled.error, "cancelled");
  EXPECT_EQ(log.piece_starts.size(), 2u);

  // A failing piece fails its job with the engine's reason; a job beside it comes out whole,
  // and the recognisers left are still usable (the broken one is dropped).
  log.fail_on = 205;
  Job failing, beside;
  failing.rec = recording(std::vector<double>(12, 5.0), 200);
  beside.rec = recording(std::vector<double>(12, 5.0), 400);
  std::thread f([&] { failing.run(recognition); });
  std::thread g([&] { beside.run(recognition); });
  f.join();
  g.join();
  EXPECT_EQ(failing.error, "engine broke on 205");
  beside.expect_whole(400);
  EXPECT_LE(recognition.loaded(), 2u);
  Job after;
  after.rec = recording({2, 2}, 600);
  after.run(recognition);
  after.expect_whole(600);
}

TEST(SharedRecognition, IdleRecognisersAreUnloaded) {
  Log log;
  FakeEngine engine(log);
  Recognition recognition(engine, 4, std::chrono::milliseconds(20));
  Job job;
  job.rec = recording(std::vector<double>(8, 5.0), 100);
  job.run(recognition);
  job.expect_whole(100);
  EXPECT_TRUE(eventually([&] { return recognition.loaded() == 0; })) << recognition.loaded() << " still loaded";
  // Silence only: nothing to hear, nothing loaded.
  Job quiet;
  quiet.run(recognition);
  EXPECT_TRUE(quiet.words.empty());
  EXPECT_EQ(recognition.loaded(), 0u);
}
