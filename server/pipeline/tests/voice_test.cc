// Speaker features and clustering: synthetic voices must be told apart within a recording and
// recognised again across recordings.
#include "voice.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "fixtures.hh"
#include "media.hh"
#include "pipeline.hh"
#include "turns.hh"
#include "vad.hh"

using namespace qv::pipeline;

namespace {

qv::TranscriptResult transcribe(const std::string& wav, const std::string& out, std::optional<int> speakers = {},
                                bool diarize = true) {
  auto p = qv::make_default_pipeline("");
  qv::JobSpec spec;
  spec.original_filename = "voices.wav";
  spec.num_speakers = speakers;
  spec.diarize = diarize;
  std::atomic<bool> cancel{false};
  return p->run(wav, out, spec, {}, cancel);
}

}  // namespace

TEST(Diarisation, TwoVoicesAlternatingAreToldApart) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> parts;
  std::vector<int> truth;
  for (size_t i = 0; i < kSentences.size(); ++i) {
    parts.push_back({i % 2 ? "en-us+f4" : "en-us+m3", kSentences[i]});
    truth.push_back(int(i % 2));
  }
  VoiceRecording rec = make_voices(dir.path, "two", parts);
  const std::string& wav = rec.path;
  // Which utterance a segment belongs to: the one it overlaps most.
  auto utterance_of = [&](const qv::Segment& s) {
    size_t best = 0;
    double best_overlap = -1;
    for (size_t i = 0; i < rec.spans.size(); ++i) {
      double o = std::min(s.end, rec.spans[i].second) - std::max(s.start, rec.spans[i].first);
      if (o > best_overlap) best_overlap = o, best = i;
    }
    return best;
  };

  for (std::optional<int> given : {std::optional<int>{}, std::optional<int>{2}}) {
    auto r = transcribe(wav, dir.path + "/out", given);
    ASSERT_EQ(r.speakers, (std::vector<std::string>{"SPEAKER_00", "SPEAKER_01"})) << "given: " << given.value_or(0);
    ASSERT_EQ(r.voices.size(), 2u);
    ASSERT_GE(r.segments.size(), 5u);
    // The first utterance is the male voice, so it is SPEAKER_00 and the female SPEAKER_01.
    int right = 0;
    for (const auto& s : r.segments) right += s.speaker == (truth[utterance_of(s)] ? "SPEAKER_01" : "SPEAKER_00");
    EXPECT_GE(right, int(r.segments.size()) - 1);
    EXPECT_LT(qv::voice_similarity(r.voices[0].embedding, r.voices[1].embedding), qv::kVoiceMatchThreshold);
  }

  // With diarisation off, everyone is SPEAKER_00.
  auto off = transcribe(wav, dir.path + "/off", {}, false);
  EXPECT_EQ(off.speakers, std::vector<std::string>{"SPEAKER_00"});
  for (const auto& s : off.segments) EXPECT_EQ(s.speaker, "SPEAKER_00");
}

TEST(Diarisation, RealSpeakersAlternating) {
  // The librivox reader and the speaker of the card recordings, taking turns with pauses.
  TempDir dir;
  std::string pause = dir.path + "/pause.wav";
  run_tool({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", pause, "trim", "0", "0.8"});
  const std::string libri = kTestData + "/librivox/sense_and_sensibility_01_austen_64kb-";
  std::vector<std::string> parts = {
      libri + "0870.wav", kTestData + "/cards/005.wav", libri + "0890.wav", kTestData + "/cards/002.wav",
      libri + "0920.wav", kTestData + "/cards/003.wav", libri + "0930.wav", kTestData + "/cards/004.wav"};
  std::vector<std::string> sox = {"sox"};
  std::vector<std::pair<double, double>> spans;
  double at = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) sox.push_back(pause), at += 0.8;
    sox.push_back(parts[i]);
    double len = seconds_of(parts[i]);
    spans.push_back({at, at + len});
    at += len;
  }
  std::string wav = dir.path + "/turns.wav";
  sox.push_back(wav);
  run_tool(sox);

  auto r = transcribe(wav, dir.path + "/out");
  ASSERT_EQ(r.speakers.size(), 2u);
  int right = 0;
  for (const auto& s : r.segments) {
    size_t part = 0;
    double best = -1;
    for (size_t i = 0; i < spans.size(); ++i) {
      double o = std::min(s.end, spans[i].second) - std::max(s.start, spans[i].first);
      if (o > best) best = o, part = i;
    }
    right += s.speaker == (part % 2 ? "SPEAKER_01" : "SPEAKER_00");
  }
  EXPECT_GE(right, int(r.segments.size()) - 1) << right << " of " << r.segments.size();
}

TEST(Diarisation, SameVoiceMatchesAcrossRecordings) {
  TempDir dir;
  auto voice_of = [&](const std::string& name, const std::string& voice, size_t from) {
    std::vector<std::pair<std::string, std::string>> parts;
    for (size_t i = from; i < from + 3; ++i) parts.push_back({voice, kSentences[i]});
    auto r = transcribe(make_voices(dir.path, name, parts).path, dir.path + "/" + name);
    EXPECT_EQ(r.voices.size(), 1u) << name;
    return r.voices.empty() ? std::vector<float>{} : r.voices[0].embedding;
  };
  // Different words in each recording, so only the voice is shared.
  auto male_a = voice_of("male-a", "en-us+m3", 0);
  auto male_b = voice_of("male-b", "en-us+m3", 3);
  auto female_a = voice_of("female-a", "en-us+f4", 0);
  auto female_b = voice_of("female-b", "en-us+f4", 3);
  auto other_male = voice_of("other-male", "en-us+m1", 3);

  EXPECT_GE(qv::voice_similarity(male_a, male_b), qv::kVoiceMatchThreshold);
  EXPECT_GE(qv::voice_similarity(female_a, female_b), qv::kVoiceMatchThreshold);
  EXPECT_LT(qv::voice_similarity(male_a, female_b), qv::kVoiceMatchThreshold);
  EXPECT_LT(qv::voice_similarity(female_a, male_b), qv::kVoiceMatchThreshold);
  EXPECT_LT(qv::voice_similarity(male_a, other_male), qv::kVoiceMatchThreshold);
  EXPECT_GT(qv::voice_similarity(male_a, male_b), qv::voice_similarity(male_a, other_male));
}

TEST(Turns, AChangeOfVoiceWithoutAPauseCutsTheRow) {
  // Two voices, each speaking two sentences, in both orders; no pause anywhere, so the change
  // lies inside one stretch of speech.
  TempDir dir;
  const std::string male = "en-us+m3", female = "en-us+f4";
  std::vector<std::vector<float>> male_voice, female_voice;
  for (bool male_first : {true, false}) {
    const std::string& first = male_first ? male : female;
    const std::string& second = male_first ? female : male;
    const std::string name = male_first ? "male-female" : "female-male";
    VoiceRecording rec = make_voices(
        dir.path, name,
        {{first, kSentences[0]}, {first, kSentences[1]}, {second, kSentences[2]}, {second, kSentences[3]}}, 0);
    const double change = rec.spans[2].first;
    auto r = transcribe(rec.path, dir.path + "/" + name);
    ASSERT_EQ(r.speakers, (std::vector<std::string>{"SPEAKER_00", "SPEAKER_01"})) << name;
    ASSERT_EQ(r.voices.size(), 2u);
    // Each row lies on one side of the change (give or take a second) and carries that side's
    // speaker; where the speaker changes, the change is.
    std::optional<double> found;
    for (size_t i = 0; i < r.segments.size(); ++i) {
      const auto& s = r.segments[i];
      const bool before = (s.start + s.end) / 2 < change;
      EXPECT_TRUE(before ? s.end < change + 1 : s.start > change - 1) << name << " row " << i;
      EXPECT_EQ(s.speaker, before ? "SPEAKER_00" : "SPEAKER_01") << name << " row " << i;
      if (i > 0 && s.speaker != r.segments[i - 1].speaker) found = (r.segments[i - 1].end + s.start) / 2;
    }
    ASSERT_TRUE(found) << name;
    EXPECT_NEAR(*found, change, 1.0) << name;
    (male_first ? male_voice : female_voice).push_back(r.voices[0].embedding);
    (male_first ? female_voice : male_voice).push_back(r.voices[1].embedding);
  }
  // The voices heard in the two recordings are recognised as the same two.
  EXPECT_GE(qv::voice_similarity(male_voice[0], male_voice[1]), qv::kVoiceMatchThreshold);
  EXPECT_GE(qv::voice_similarity(female_voice[0], female_voice[1]), qv::kVoiceMatchThreshold);
  EXPECT_LT(qv::voice_similarity(male_voice[0], female_voice[1]), qv::kVoiceMatchThreshold);
}

TEST(Turns, ATurnCutForLengthIsJudgedWhole) {
  // Two voices without a pause; the speech is cut for length just after the second voice
  // begins, so the stretch before the cut ends in less of that voice than a turn needs. Judged
  // on its own, that bit went to the first voice; judged with the rest of the turn, it is the
  // second voice's.
  TempDir dir;
  VoiceRecording rec = make_voices(dir.path, "cut",
                                   {{"en-us+m3", kSentences[0]},
                                    {"en-us+m3", kSentences[1]},
                                    {"en-us+f4", kSentences[2]},
                                    {"en-us+f4", kSentences[3]}},
                                   0);
  const std::string raw = dir.path + "/cut.raw";
  std::atomic<bool> cancel{false};
  decode_to_raw(rec.path, raw, 0, {}, cancel);
  Samples samples(raw);
  const double change = rec.spans[2].first, cut = change + 0.9, end = samples.seconds();

  // A word every quarter of a second, as the recogniser would place them.
  auto utterance = [](double from, double to, bool follows) {
    Utterance u{from, to, {}, follows};
    for (double t = from; t + 0.25 <= to; t += 0.25) u.words.push_back({t, t + 0.2, "word"});
    return u;
  };
  const std::vector<Utterance> utterances = {utterance(0, cut, false), utterance(cut, end, true)};
  Turns turns = find_turns(samples.data(), samples.size(), utterances, true, std::nullopt, cancel);
  ASSERT_EQ(turns.speakers.size(), 2u);
  int checked = 0;
  for (const auto& t : turns.turns) {
    EXPECT_LE(t.end, t.start < cut ? cut : end);  // rows still never span a cut
    for (const auto& w : t.words) {
      const double mid = (w.start + w.end) / 2;
      if (std::abs(mid - change) < 0.25) continue;  // the change is placed to a tenth of a second or so
      EXPECT_EQ(t.speaker, mid < change ? 0 : 1) << "word at " << mid << " s; change at " << change << " s";
      checked += mid > change && mid < cut;
    }
  }
  EXPECT_GE(checked, 2);  // the second voice's words before the cut were judged
}

TEST(VoiceActivity, SplitsAtPausesAndCutsLongSpeech) {
  // Noise bursts stand in for speech: 1 s, a 0.6 s pause, 2 s, a 0.2 s gap (too short to split),
  // 1 s, then 40 s without a pause, which must be cut into pieces of at most 15 s.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 3000);
  std::vector<int16_t> s;
  auto burst = [&](double sec) {
    for (int i = 0; i < int(sec * kSampleRate); ++i) s.push_back(int16_t(noise(rng)));
  };
  auto quiet = [&](double sec) {
    for (int i = 0; i < int(sec * kSampleRate); ++i) s.push_back(int16_t(noise(rng) / 300));
  };
  quiet(0.5);
  burst(1);
  quiet(0.6);
  burst(2);
  quiet(0.2);
  burst(1);
  quiet(1);
  burst(40);
  quiet(0.5);
  auto regions = find_speech(s.data(), s.size(), kSampleRate);
  ASSERT_GE(regions.size(), 5u);
  auto sec = [](size_t n) { return double(n) / kSampleRate; };
  EXPECT_NEAR(sec(regions[0].begin), 0.5, 0.15);
  EXPECT_NEAR(sec(regions[0].end), 1.5, 0.15);
  EXPECT_NEAR(sec(regions[1].begin), 2.1, 0.15);
  EXPECT_NEAR(sec(regions[1].end), 5.3, 0.15);  // the 0.2 s gap is bridged
  for (size_t i = 1; i < regions.size(); ++i) EXPECT_GE(regions[i].begin, regions[i - 1].end);
  for (const auto& r : regions) EXPECT_LE(sec(r.end - r.begin), 15.0 + 0.01);
  EXPECT_NEAR(sec(regions.back().end), 46.3 + 0.12, 0.05);  // end of the last burst plus padding

  std::vector<int16_t> silence(kSampleRate * 3, 0);
  EXPECT_TRUE(find_speech(silence.data(), silence.size(), kSampleRate).empty());
}

TEST(VoiceClustering, CountsStopsAndOrdering) {
  // Two tight groups of directions and an utterance too short to judge (empty embedding).
  auto v = [](float a, float b, float c) { return std::vector<float>{a, b, c}; };
  std::vector<ClusterInput> items = {{v(0, 1, 0.1f), 2}, {v(1, 0, 0), 2},    {v(0.1f, 1, 0), 2},
                                     {{}, 0.3},          {v(1, 0.1f, 0), 2}, {v(0.9f, 0, 0.1f), 1}};
  EXPECT_EQ(cluster_speakers(items, std::nullopt, kSpeakerStopDistance), (std::vector<int>{0, 1, 0, 0, 1, 1}));
  EXPECT_EQ(cluster_speakers(items, 1, kSpeakerStopDistance), (std::vector<int>(6, 0)));
  auto three = cluster_speakers(items, 3, kSpeakerStopDistance);
  EXPECT_EQ(*std::max_element(three.begin(), three.end()), 2);
  EXPECT_EQ(three[0], 0);
  // More speakers asked for than utterances: each its own.
  EXPECT_EQ(cluster_speakers({{v(1, 0, 0), 1}, {v(0, 1, 0), 1}}, 5, kSpeakerStopDistance), (std::vector<int>{0, 1}));
  EXPECT_EQ(cluster_speakers({{{}, 1}}, std::nullopt, kSpeakerStopDistance), (std::vector<int>{0}));

  // A long meeting: 1500 noisy utterances of three voices in turn come out as three speakers.
  std::mt19937 rng(3);
  std::normal_distribution<float> jitter(0, 0.1f);
  const std::vector<std::vector<float>> centres = {v(1, 0, 0), v(0, 1, 0), v(0, 0, 1)};
  std::vector<ClusterInput> many;
  std::vector<int> truth;
  for (int i = 0; i < 1500; ++i) {
    int who = (i / 3) % 3;
    auto e = centres[who];
    for (auto& x : e) x += jitter(rng);
    many.push_back({e, 1.0 + (i % 5)});
    truth.push_back(who);
  }
  auto labels = cluster_speakers(many, std::nullopt, kSpeakerStopDistance);
  ASSERT_EQ(labels.size(), truth.size());
  int wrong = 0;
  for (size_t i = 0; i < truth.size(); ++i) wrong += labels[i] != truth[i];
  EXPECT_LE(wrong, 15);  // greedy merging may misplace an outlier or two
  EXPECT_EQ(*std::max_element(labels.begin(), labels.end()), 2);
}
