// The whole pipeline on real recordings: decoding, recognition, speakers, outputs, cancel.
#include "pipeline.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "engine.hh"
#include "fixtures.hh"

namespace fs = std::filesystem;

namespace {

// Keeps what a run returned together with its progress calls in the order they arrived, so a test
// can check the sequence once the run is over.
struct Outcome {
  qv::TranscriptResult result;
  std::vector<std::pair<double, std::string>> progress;
};

// Builds a job with a fixed id and creation time, so nothing in the outputs depends on the clock.
// The name template is left at its default, which names the files after `original`: "Council
// meeting.ogg" gives "Council meeting.json".
qv::JobSpec spec_for(const std::string& original, std::vector<std::string> formats = {"json"}) {
  qv::JobSpec s;
  s.job_id = "job-1";
  s.original_filename = original;
  s.output_formats = std::move(formats);
  s.created_at = "2025-01-02T03:04:05Z";
  return s;
}

// Runs one job that is never cancelled, as the flag is local and stays false. The callback appends
// without a lock, so it relies on progress not being reported from two threads at once. A
// PipelineError passes through to the caller.
Outcome run(qv::Pipeline& p, const std::string& input, const std::string& out_dir, const qv::JobSpec& spec) {
  std::atomic<bool> cancel{false};
  Outcome r;
  r.result = p.run(
      input, out_dir, spec,
      [&](double f, const std::string& stage) {
        r.progress.push_back({f, stage});
      },
      cancel);
  return r;
}

// Builds a pipeline for this single run, so nothing is shared with other runs. Tests that need a
// shared recogniser or a second run on the same pipeline make their own and use the overload above
// or call it directly.
Outcome run(const std::string& input, const std::string& out_dir, const qv::JobSpec& spec,
            const std::string& models_dir = "") {
  return run(*qv::make_default_pipeline(models_dir), input, out_dir, spec);
}

// The space after each segment keeps its last word from fusing with the first word of the next,
// which would hide both from words_of.
std::string all_text(const qv::TranscriptResult& r) {
  std::string t;
  for (const auto& s : r.segments) t += s.text + " ";
  return t;
}

// Splits on whitespace only, so words must match exactly, case included. A repeated word is kept
// once, which makes count() give 0 or 1.
std::set<std::string> words_of(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

}  // namespace

TEST(PipelineRun, RealSpeechThroughCompressedFileWithAwkwardName) {
  TempDir dir;
  // Two librivox sentences, joined with a pause, encoded as Ogg Vorbis under a name full of
  // shell syntax: the tools are started without a shell, so nothing of it is run.
  std::string wav = dir.path + "/joined.wav";
  run_tool({"sox", kTestData + "/librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
            kTestData + "/librivox/sense_and_sensibility_01_austen_64kb-0930.wav", wav});
  std::string input = dir.path + "/-rec $(touch pwned); 'x' & y.ogg";
  // The "file:" prefix makes ffmpeg take the rest as a plain path instead of looking for a
  // protocol in it.
  run_tool({"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "libvorbis", "file:" + input});
  std::string out = dir.path + "/out";

  Outcome r = run(input, out, spec_for("Council meeting.ogg", {"json", "txt", "srt", "docx"}));

  // `touch pwned` would create its file in the working directory of whatever shell ran it, so both
  // the test's folder and the current one are checked.
  EXPECT_FALSE(fs::exists(dir.path + "/pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_NEAR(r.result.duration, 6.05 + 3.29, 0.1);
  EXPECT_EQ(r.result.model_used, "en-us");
  EXPECT_EQ(r.result.language, "en");
  // The reference: "had he married a more amiable woman he might have been made still more
  // respectable than he was" / "he might even have been made amiable himself".
  auto got = words_of(all_text(r.result));
  int hits = 0;
  // Each word adds at most 1, so six of the eight must be recognised. Two may be misheard without
  // failing the test.
  for (const char* w : {"married", "amiable", "woman", "might", "made", "respectable", "himself", "even"})
    hits += got.count(w);
  EXPECT_GE(hits, 6) << all_text(r.result);
  ASSERT_GE(r.result.segments.size(), 2u);
  double last = 0;
  // A segment may begin exactly where the previous one ended but not before it, and the last may
  // pass the measured duration by 0.01 s at most.
  for (const auto& s : r.result.segments) {
    EXPECT_GE(s.start, last);
    EXPECT_GT(s.end, s.start);
    EXPECT_LE(s.end, r.result.duration + 0.01);
    last = s.end;
  }
  // One reader: one speaker, with a voice for enrolment.
  EXPECT_EQ(r.result.speakers, std::vector<std::string>{"SPEAKER_00"});
  ASSERT_EQ(r.result.voices.size(), 1u);
  EXPECT_EQ(r.result.voices[0].embedding.size(), 40u);
  // With a single speaker, every segment counts as an utterance of that one voice.
  EXPECT_EQ(r.result.voices[0].utterances, int(r.result.segments.size()));

  // Progress: the four stages in order, fractions never going back and never reaching 1.
  std::vector<std::string> stages;
  double prev = -1;
  for (const auto& [f, stage] : r.progress) {
    EXPECT_GE(f, prev);
    EXPECT_LT(f, 1.0);
    prev = f;
    // Only a change of stage is recorded, so any number of calls within a stage leaves one entry.
    // Going back to an earlier stage would add it a second time and fail the comparison below.
    if (stages.empty() || stages.back() != stage) stages.push_back(stage);
  }
  EXPECT_EQ(stages,
            (std::vector<std::string>{"Decoding audio", "Transcribing", "Identifying speakers", "Writing outputs"}));
  // At least six calls must come from recognition, so progress moves during the longest stage and
  // not just at its start and end.
  EXPECT_GT(std::count_if(r.progress.begin(), r.progress.end(), [](auto& p) { return p.second == "Transcribing"; }), 5);

  // Outputs under the default name, the scratch folder gone.
  ASSERT_EQ(r.result.output_files.size(), 4u);
  for (const auto& [format, name] : r.result.output_files) {
    EXPECT_EQ(name, "Council meeting." + format);
    EXPECT_TRUE(fs::exists(out + "/" + name)) << name;
  }
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_EQ(e.path().filename().string().find(".decode"), std::string::npos);
  auto j = nlohmann::json::parse(read_file(out + "/Council meeting.json"));
  EXPECT_EQ(j["segments"].size(), r.result.segments.size());
  EXPECT_NE(unzip_member(out + "/Council meeting.docx", "word/document.xml").find("amiable"), std::string::npos);
}

TEST(PipelineRun, VideoInputAndConcurrentRuns) {
  TempDir dir;
  std::string wav = make_goforward(dir.path);
  std::string video = dir.path + "/clip.mp4";
  // The test picture has no end of its own; -shortest stops the video when the speech does, and
  // without it ffmpeg would not finish.
  run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-i", wav, "-shortest",
            "-c:v", "mpeg4", "-c:a", "aac", video});
  // Two jobs at once sharing one recogniser: both must come out whole.
  auto p = qv::make_default_pipeline("", 1);
  Outcome a, b;
  // Each thread has its own Outcome and its own output folder, so only the pipeline is shared. The
  // results are read after both joins.
  std::thread ta([&] { a = run(*p, video, dir.path + "/a", spec_for("clip.mp4")); });
  std::thread tb([&] { b = run(*p, wav, dir.path + "/b", spec_for("goforward.wav")); });
  ta.join();
  tb.join();
  for (const Outcome* r : {&a, &b}) {
    auto got = words_of(all_text(r->result));
    EXPECT_TRUE(got.count("forward") && got.count("meters")) << all_text(r->result);
    EXPECT_NEAR(r->result.duration, 2.79, 0.15);
  }
}

TEST(PipelineRun, UndecodableInputsFailClearly) {
  TempDir dir;
  std::string text = dir.path + "/notes.mp3";
  { std::ofstream(text) << "this is not audio\n"; }
  std::string silent_video = dir.path + "/silent.mp4";
  // One second of picture with no audio stream: the container is valid, so the failure must come
  // from the missing track.
  run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "1", "-c:v",
            "mpeg4", silent_video});
  std::string playlist = dir.path + "/list.m3u8";
  {
    // The entry names a real, decodable recording, so a decoder that followed the playlist would
    // succeed and the case would fail. The temporary stream is closed at the end of the statement,
    // before the file is used.
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n"
                            << make_goforward(dir.path) << "\n#EXT-X-ENDLIST\n";
  }
  struct Case {
    std::string path, expected_reason;
  } cases[] = {
      {text, ""},
      {silent_video, "the file has no audio track"},
      {dir.path + "/missing.wav", "No such file or directory"},
      {playlist, ""},
  };
  for (const auto& c : cases) {
    try {
      run(c.path, dir.path + "/out", spec_for("x"));
      // Records the failure and goes on, so one input that is wrongly accepted does not hide the
      // results of the others.
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const qv::PipelineError& e) {
      std::string msg = e.what();
      // rfind with position 0 can match only at the start, so this is a prefix test. The next
      // check needs something after the prefix: a message without a reason fails.
      EXPECT_EQ(msg.rfind("Could not decode audio: ", 0), 0u) << msg;
      EXPECT_GT(msg.size(), std::string("Could not decode audio: ").size()) << msg;
      EXPECT_NE(msg.find(c.expected_reason), std::string::npos) << msg;
      EXPECT_EQ(msg.find(dir.path), std::string::npos) << "server path leaked: " << msg;
    }
  }
}

TEST(PipelineRun, CancelStopsARun) {
  TempDir dir;
  std::string wav = dir.path + "/long.wav";
  run_tool({"sox", kTestData + "/librivox/sense_and_sensibility_01_austen_64kb-0870.wav",
            kTestData + "/librivox/sense_and_sensibility_01_austen_64kb-0890.wav", wav});
  auto p = qv::make_default_pipeline("");
  // Both rounds use the same pipeline, so a cancelled run must leave it fit for the next one. The
  // flag is made anew each round, since a flag still set would stop the second run before its
  // stage.
  for (const std::string stop_at : {"Decoding audio", "Transcribing"}) {
    std::atomic<bool> cancel{false};
    // Gives "out-Dec" and "out-Tra", so files left by one round cannot be mistaken for the
    // other's.
    std::string out = dir.path + "/out-" + stop_at.substr(0, 3);
    double last = 0;
    try {
      p->run(
          wav, out, spec_for("long.wav", {"json", "srt"}),
          [&](double f, const std::string& stage) {
            // Cancel is set from inside the callback, at the first report of the chosen stage.
            // More reports from that same stage are allowed, as work under way may still finish,
            // but any report from another stage means the run carried on.
            EXPECT_FALSE(cancel.load() && stage != stop_at) << "went on to " << stage << " after cancel";
            if (stage == stop_at) cancel = true;
            last = f;
          },
          cancel);
      ADD_FAILURE() << "not cancelled at " << stop_at;
    } catch (const qv::PipelineError& e) {
      EXPECT_STREQ(e.what(), "cancelled");
    }
    EXPECT_LT(last, 0.82);
    // Cancelling may come before or after the output folder is made, so a missing folder and an
    // empty one are both accepted.
    if (fs::exists(out)) EXPECT_TRUE(fs::is_empty(out)) << "outputs or scratch files left behind";
  }
}

TEST(PipelineEngine, WordTimesCountFromEachUtterance) {
  // Two utterances in one piece, the channel measured over both first: each one's words lie
  // within it, counted from its own first sample.
  std::string raw = read_file(kTestData + "/goforward.raw");
  // The raw file holds 16-bit samples, two bytes each. They are copied into an int16_t buffer
  // rather than read through a cast pointer, which keeps alignment and aliasing correct.
  std::vector<int16_t> speech(raw.size() / 2);
  std::memcpy(speech.data(), raw.data(), speech.size() * 2);
  const double seconds = double(speech.size()) / 16000;
  auto engine = qv::pipeline::make_pocketsphinx_engine("");
  auto rec = engine->open(engine->installed_models().at(0));
  rec->start_piece({{speech.data(), speech.size()}, {speech.data(), speech.size()}});
  // The calls must keep this order: start_piece once, then begin, feed and end for each utterance.
  // If times ran on from the start of the piece, the second round's first word would begin about
  // `seconds` in and break the limit of 1.0.
  for (int utterance = 0; utterance < 2; ++utterance) {
    rec->begin_utterance();
    rec->feed(speech.data(), speech.size());
    auto words = rec->end_utterance();
    ASSERT_FALSE(words.empty()) << utterance;
    EXPECT_GE(words.front().start, 0) << utterance;
    EXPECT_LT(words.front().start, 1.0) << utterance;
    EXPECT_LE(words.back().end, seconds + 0.05) << utterance;
    EXPECT_GT(words.back().end, seconds - 1.0) << utterance;
  }
}

TEST(PipelineModels, ListingDownloadAndFallback) {
  TempDir dir;
  // A model unpacked by hand into the models folder is found and runnable.
  std::string models = dir.path + "/models";
  fs::create_directories(models + "/en-us-copy");
  const std::string sys = "/usr/share/pocketsphinx/model/en-us";
  // A model folder holds the acoustic model in a subfolder, with the dictionary and language model
  // beside it. Links to the installed model avoid copying it.
  fs::create_directory_symlink(sys + "/en-us", models + "/en-us-copy/acoustic");
  fs::create_symlink(sys + "/cmudict-en-us.dict", models + "/en-us-copy/words.dict");
  fs::create_symlink(sys + "/en-us.lm.bin", models + "/en-us-copy/words.lm.bin");
  fs::create_directories(models + "/incomplete");  // not a model: no files

  auto p = qv::make_default_pipeline(models);
  auto list = p->models();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "en-us");
  EXPECT_EQ(list[1].name, "en-us-copy");
  for (const auto& m : list) {
    EXPECT_TRUE(m.downloaded);
    EXPECT_EQ(m.engine, "pocketsphinx");
    // The copy is made of links, so its size falls in this range only if the files they point to
    // are measured, not the links themselves.
    EXPECT_GT(m.size_mb, 30);
    EXPECT_LT(m.size_mb, 60);
  }
  EXPECT_EQ(p->default_model(), "en-us");

  // Asking for a model that is already installed succeeds.
  EXPECT_NO_THROW(p->download_model("en-us"));
  // A known model that cannot be fetched must be told apart from an unknown name. The UnknownModel
  // handler stands first so that it wins if the PipelineError one would match too.
  try {
    p->download_model("de-de");
    ADD_FAILURE();
  } catch (const qv::UnknownModel&) {
    ADD_FAILURE() << "a known model reported as unknown";
  } catch (const qv::PipelineError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot be downloaded: this server has no network access"), std::string::npos)
        << e.what();
  }
  EXPECT_THROW(p->download_model("no-such-model"), qv::UnknownModel);

  TempDir work;
  std::string wav = make_goforward(work.path);
  std::atomic<bool> cancel{false};
  for (const auto& [asked, used] : std::vector<std::pair<std::string, std::string>>{
           {"large-v3", "en-us"}, {"", "en-us"}, {"en-us-copy", "en-us-copy"}}) {
    auto spec = spec_for("goforward.wav", {"json"});
    spec.requested_model = asked;
    // The name must show the model that was used, not the one asked for: "large-v3" falls back and
    // gives "en-us.json". Runs that share a name share a folder too, so an output from an earlier
    // run must not change the name.
    spec.output_name_template = "{model}";
    // No progress callback is given, which the run must accept.
    auto r = p->run(wav, work.path + "/out", spec, {}, cancel);
    EXPECT_EQ(r.model_used, used) << asked;
    EXPECT_EQ(r.output_files.at(0).second, used + ".json");
    EXPECT_NE(all_text(r).find("forward"), std::string::npos);
  }
}

TEST(PipelineRun, NeverOverwritesTheRecording) {
  TempDir dir;
  // A recording kept in the output folder under the very name the template gives (ffmpeg reads
  // the content, not the extension).
  std::string input = dir.path + "/talk.json";
  fs::copy_file(make_goforward(dir.path), input);
  auto before = read_file(input);
  auto spec = spec_for("talk.json", {"json", "txt"});
  auto r = run(input, dir.path, spec).result;
  EXPECT_EQ(read_file(input), before);
  // Only the JSON name collides with the input, yet the text file gets the suffix too, so all
  // outputs of a job keep one base name.
  EXPECT_EQ(r.output_files.at(0).second, "talk-transcript.json");
  EXPECT_EQ(r.output_files.at(1).second, "talk-transcript.txt");
}

TEST(PipelineRun, LongRecordingSharedAmongRecognizers) {
  // Over a minute of speech is cut into pieces heard by several recognisers; the pieces must come
  // back in order, with times that belong to the whole recording, and their words must not depend
  // on which recogniser heard which piece.
  TempDir dir;
  std::vector<std::string> sox = {"sox"};
  std::string pause = dir.path + "/pause.wav";
  // sox joins only inputs with the same sample rate and channel count, so the pause is made in the
  // format of the clips.
  run_tool({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", pause, "trim", "0", "1"});
  for (int copy = 0; copy < 3; ++copy) {
    if (copy > 0) sox.push_back(pause);  // so no utterance spans two copies
    for (const char* n : {"0870", "0880", "0890", "0920", "0930"})
      sox.push_back(kTestData + "/librivox/sense_and_sensibility_01_austen_64kb-" + n + ".wav");
  }
  std::string wav = dir.path + "/long.wav";
  // sox takes the last name as its output, so this must be added after all the inputs.
  sox.push_back(wav);
  run_tool(sox);
  auto r = run(wav, dir.path + "/out", spec_for("long.wav")).result;
  // The five clips last 24.73 s and a pause adds 1 s. Three copies have only two pauses between
  // them, hence the 1 taken off below: 3 * 25.73 - 1 = 76.19 s.
  const double copy_len = 24.73 + 1;
  EXPECT_NEAR(r.duration, 3 * copy_len - 1, 0.2);
  ASSERT_GE(r.segments.size(), 6u);
  double last = 0;
  for (const auto& s : r.segments) {
    EXPECT_GE(s.start, last);
    EXPECT_GT(s.end, s.start);
    last = s.end;
  }
  EXPECT_LE(last, r.duration + 0.01);
  // Each copy is heard in its own third of the recording, its utterances where the first
  // copy's are, shifted by the copy's start (within 0.1 s: the recording's first utterance is
  // taken to start at 0).
  std::vector<std::vector<qv::Segment>> thirds(3);
  // The quotient is cut to a whole number: a start at 30 s gives 1.16, so copy 1. The cap keeps a
  // late start inside the vector. An utterance timed before its copy's start would land in the
  // previous third and upset the counts compared below.
  for (const auto& s : r.segments) thirds[std::min(2, int(s.start / copy_len))].push_back(s);
  for (int copy = 0; copy < 3; ++copy) {
    std::string third;
    for (const auto& s : thirds[size_t(copy)]) third += s.text + " ";
    for (const char* w : {"amiable", "selfish", "leisure"})
      EXPECT_NE(third.find(w), std::string::npos) << "copy " << copy << " lacks " << w << ": " << third;
    // Must stop the test on a mismatch, because the loop below indexes both thirds by the same i.
    ASSERT_EQ(thirds[size_t(copy)].size(), thirds[0].size()) << third;
    for (size_t i = 0; i < thirds[0].size(); ++i) {
      // An utterance at 5.0 s in the first copy is expected at 30.73 s in the second and 56.46 s
      // in the third.
      EXPECT_NEAR(thirds[size_t(copy)][i].start, thirds[0][i].start + copy * copy_len, 0.1) << third;
      EXPECT_NEAR(thirds[size_t(copy)][i].end, thirds[0][i].end + copy * copy_len, 0.1) << third;
    }
  }
  EXPECT_EQ(r.speakers, std::vector<std::string>{"SPEAKER_00"});

  // One recogniser hearing every piece in turn gives the very same transcript.
  auto one = run(*qv::make_default_pipeline("", 1), wav, dir.path + "/one", spec_for("long.wav")).result;
  ASSERT_EQ(one.segments.size(), r.segments.size());
  for (size_t i = 0; i < r.segments.size(); ++i) {
    // Times are compared exactly, without a tolerance: the same piece must give identical results
    // whichever recogniser hears it and whatever that one heard before.
    EXPECT_EQ(one.segments[i].text, r.segments[i].text) << "segment " << i;
    EXPECT_EQ(one.segments[i].start, r.segments[i].start) << "segment " << i;
    EXPECT_EQ(one.segments[i].end, r.segments[i].end) << "segment " << i;
  }
}

TEST(PipelineRun, SilenceGivesAnEmptyTranscript) {
  TempDir dir;
  std::string wav = dir.path + "/quiet.wav";
  // Generates 2.5 s of stereo silence at 44.1 kHz, so the duration must also survive the
  // conversion from another rate and channel count.
  run_tool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "trim", "0", "2.5"});
  auto r = run(wav, dir.path + "/out", spec_for("quiet.wav", {"json", "srt", "txt", "docx"})).result;
  EXPECT_NEAR(r.duration, 2.5, 0.01);
  EXPECT_TRUE(r.segments.empty());
  EXPECT_TRUE(r.speakers.empty());
  EXPECT_TRUE(r.voices.empty());
  // Having no speech is not an error: all four formats are still written, the subtitle file with
  // no cues and the document still as valid XML.
  ASSERT_EQ(r.output_files.size(), 4u);
  auto j = nlohmann::json::parse(read_file(dir.path + "/out/quiet.json"));
  EXPECT_TRUE(j["segments"].empty());
  EXPECT_EQ(read_file(dir.path + "/out/quiet.srt"), "");
  EXPECT_TRUE(xml_well_formed(dir.path + "/out/quiet.docx", "word/document.xml"));
}
