// The editorial merge and captions, the range reader and the watch folder's configuration,
// without a server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "editorial/cast.hh"
#include "editorial/merge.hh"
#include "http/file_response.hh"
#include "support.hh"
#include "watch/watch_config.hh"

namespace {

using qv::editorial::SegmentTranscript;
using qvt::json;
namespace fs = std::filesystem;

// The speaker defaults to SPEAKER_00, so a test names one only where a second voice matters.
json row(double start, double end, const std::string& text, const std::string& speaker = "SPEAKER_00") {
  return json{{"start", start}, {"end", end}, {"speaker", speaker}, {"text", text}};
}

// The cast is one list that cast_voices changes in place. What it returns tells, for each heard
// voice in the order given, which place in the cast it was matched to. Places must stay fixed from
// call to call, as the cases below name them by number.
TEST(EditorialCast, EachVoiceKeepsItsLabelFromSegmentToSegment) {
  using qv::editorial::CastVoice;
  using qv::editorial::HeardVoice;
  // All four have length 1, so their dot products show how alike they are: a and a2 give 0.96, a2
  // and b only 0.28, and a, b and c give 0 with each other.
  const std::vector<float> a = {1, 0, 0, 0}, b = {0, 1, 0, 0}, c = {0, 0, 1, 0}, a2 = {0.96f, 0.28f, 0, 0};
  std::vector<CastVoice> cast;
  // The first segment sets the labels in the order it was heard.
  EXPECT_EQ(qv::editorial::cast_voices(cast, {{"SPEAKER_00", a, 4}, {"SPEAKER_01", b, 2}}).heard_as,
            (std::vector<size_t>{0, 1}));
  // An ASSERT, because the lines below index the cast and a shorter one would be read past its
  // end.
  ASSERT_EQ(cast.size(), 2u);
  EXPECT_EQ(cast[0].label, "SPEAKER_00");
  EXPECT_EQ(cast[1].label, "SPEAKER_01");
  EXPECT_DOUBLE_EQ(cast[0].seconds, 4);

  // A pair in merged is the place that was given up, then the place that took it over. It is empty
  // by default, since only the last case joins two cast voices.
  struct Case {
    const char* what;
    std::vector<HeardVoice> heard;
    std::vector<size_t> heard_as;
    size_t cast_size;
    std::vector<std::pair<size_t, size_t>> merged = {};
  };
  // The order of the cases matters: each starts from the cast the one before it left, so cast_size
  // counts 2, 3, 3, 4, 5, 5. The voice at place 4 begins as (0.6, 0, 0, 0.8), whose dot product
  // with a is 0.6, and gets a place of its own. The last case brings ten more seconds of (0.8, 0,
  // 0, 0.6), which gives 0.8 with a, and place 4 is joined to place 0.
  const std::vector<Case> cases = {
      {"the two in the other order", {{"SPEAKER_00", b, 3}, {"SPEAKER_01", a, 3}}, {1, 0}, 2},
      {"a newcomer takes the next label", {{"SPEAKER_00", c, 2}, {"SPEAKER_01", a, 2}}, {2, 0}, 3},
      // One voice that the segment told apart in two is still the one voice.
      {"one voice split in two", {{"SPEAKER_00", a, 2}, {"SPEAKER_01", a2, 2}}, {0, 0}, 3},
      {"too little speech to tell", {{"SPEAKER_00", {}, 1}}, {3}, 4},
      {"a voice somewhat like the first", {{"SPEAKER_00", {0.6f, 0, 0, 0.8f}, 2}}, {4}, 5},
      // More of it makes it the first voice after all: the two are one, under the first label.
      {"grown alike", {{"SPEAKER_00", {0.8f, 0, 0, 0.6f}, 10}}, {0}, 5, {{4, 0}}},
  };
  for (const auto& k : cases) {
    // The segment's own labels are no guide here: in the first case SPEAKER_00 is b and must come
    // back as place 1.
    auto casting = qv::editorial::cast_voices(cast, k.heard);
    EXPECT_EQ(casting.heard_as, k.heard_as) << k.what;
    EXPECT_EQ(casting.merged, k.merged) << k.what;
    // Joining two voices does not shorten the cast. The given-up place stays in the list, so
    // places handed out for earlier segments still point at the right voice.
    EXPECT_EQ(cast.size(), k.cast_size) << k.what;
  }
  EXPECT_EQ(cast[3].label, "SPEAKER_03");
  EXPECT_TRUE(cast[3].voice.empty());  // nothing heard to compare the next segment with
  EXPECT_TRUE(cast[4].voice.empty());  // joined the first, and its label is not given again
  // In order: the first segment, the swapped order, the newcomer's segment, the two halves of the
  // split voice, then the 2 and 10 seconds that came over from place 4. That makes 25.
  EXPECT_DOUBLE_EQ(cast[0].seconds, 4 + 3 + 2 + 2 + 2 + 2 + 10);
  // Speech from a2 and from the joined voice has been added to the first one, yet it must still be
  // recognisable as a.
  EXPECT_GE(qv::voice_similarity(cast[0].voice, a), 0.8);
  // This voice has nothing in common with a, b or c, so it is new. It goes to place 5 at the end
  // and not into the emptied place 4.
  qv::editorial::cast_voices(cast, {{"SPEAKER_00", {0, 0, 0, 1}, 2}});
  EXPECT_EQ(cast.back().label, "SPEAKER_05");

  // Voices that go by different names stay two, however alike.
  std::vector<CastVoice> named = {{"SPEAKER_00", "Ann", a, 5}, {"SPEAKER_01", "Bea", a2, 5}};
  // With nothing heard, the call still compares the voices of the cast with each other, so this
  // checks the joining alone.
  EXPECT_TRUE(qv::editorial::cast_voices(named, {}).merged.empty());
  // One named and one unnamed voice may be joined. The same pair that was kept apart a moment ago
  // now gives {1, 0}, and the name Ann survives.
  named[1].name.reset();
  auto casting = qv::editorial::cast_voices(named, {});
  EXPECT_EQ(casting.merged, (std::vector<std::pair<size_t, size_t>>{{1, 0}}));
  EXPECT_EQ(named[0].name, "Ann");
}

TEST(EditorialMerge, ShiftsEachSegmentByTheDurationsBefore) {
  // Each part is a segment's length in seconds and its rows, whose times count from the start of
  // that segment.
  std::vector<SegmentTranscript> parts = {
      {10, json::array({row(0, 4, "one two"), row(5, 9.5, "three")})},
      {20, json::array({row(1, 3, "four", "SPEAKER_01")})},
      {5, json::array({row(0.5, 2, "five")})},
  };
  // Without overlap the segments start at 0, 10 and 30, so "four" moves from 1 to 11 and "five"
  // from 0.5 to 30.5.
  auto m = qv::editorial::merge_segments(parts, 0);
  ASSERT_EQ(m.segments.size(), 4u);
  EXPECT_DOUBLE_EQ(m.segments[2].start, 11);
  EXPECT_DOUBLE_EQ(m.segments[2].end, 13);
  EXPECT_EQ(m.segments[2].speaker, "SPEAKER_01");
  EXPECT_DOUBLE_EQ(m.segments[3].start, 30.5);
  // The total is the sum of the segment lengths, 10 + 20 + 5, and not the end of the last row,
  // which is 32.
  EXPECT_DOUBLE_EQ(m.duration, 35);
  // SPEAKER_00 speaks in the first and third segments but is listed once.
  EXPECT_EQ(m.speakers, (std::vector<std::string>{"SPEAKER_00", "SPEAKER_01"}));
}

TEST(EditorialMerge, OverlapIsSubtractedAndItsWordsKeptOnce) {
  // The recording was cut with 4 s of overlap: "seven eight" ends the first segment and begins
  // the second, which starts 10 - 4 = 6 s into the whole.
  std::vector<SegmentTranscript> parts = {
      {10, json::array({row(0, 5, "one two three"), row(6, 10, "seven eight")})},
      {10, json::array({row(0, 4, "seven eight"), row(4.5, 8, "nine ten")})},
  };
  // The shared stretch runs from 6 to 10 s of the whole, and both copies of "seven eight" fill it
  // exactly. Keeping both rows would repeat the words, and dropping one row would ignore the
  // middle, so each row is cut at 8 s: "seven" comes from the first segment and "eight" from the
  // second.
  auto m = qv::editorial::merge_segments(parts, 4);
  std::string all;
  for (const auto& s : m.segments) all += s.text + "|";
  EXPECT_EQ(all, "one two three|seven|eight|nine ten|");
  // Each copy keeps its own side of the overlap's middle (8 s into the whole).
  EXPECT_DOUBLE_EQ(m.segments[1].start, 6);
  // Rows carry no times for single words, so the cut ends are only held to their side of the
  // middle, not to an exact second.
  EXPECT_LE(m.segments[1].end, 8);
  EXPECT_GE(m.segments[2].start, 8);
  EXPECT_LE(m.segments[2].end, 10);
  // Rows outside the overlap are only shifted: 6 + 4.5 = 10.5.
  EXPECT_DOUBLE_EQ(m.segments[3].start, 10.5);
  // The overlap counts once: 10 + 10 - 4 = 16.
  EXPECT_DOUBLE_EQ(m.duration, 16);
}

TEST(EditorialMerge, KeepsRowsAnEditorAddedPastTheEndAndEveryMember) {
  // The second segment starts at 10 - 2 = 8 s, so the overlap is 8 to 10 s with its middle at 9.
  // "end" lies before the middle and stays. The row added by hand starts at 10, where the first
  // segment's sound is over; a rule that dropped everything past the middle would lose it.
  std::vector<SegmentTranscript> parts = {
      {10, json::array({row(8, 8.5, "end"), row(10, 15, "added by hand")})},
      {10, json::array({row(3, 4, "next")})},
  };
  auto m = qv::editorial::merge_segments(parts, 2);
  ASSERT_EQ(m.segments.size(), 3u);
  EXPECT_EQ(m.segments[1].text, "added by hand");
  // 8 + 3 = 11, although the row added by hand runs on to 15: it does not push the next segment
  // back.
  EXPECT_DOUBLE_EQ(m.segments[2].start, 11);
}

TEST(EditorialCaptions, CuesKeepTheirLimits) {
  // The first row is far too long for one cue, the second fits in one, and the third has a time
  // but no words.
  std::vector<qv::Segment> rows = {
      {0, 20, "S",
       "the council heard a long report on the state of the roads and bridges in the northern "
       "district and asked for a plan to repair them before the winter comes"},
      {21, 22, "S", "Thanks."},
      {22.5, 23, "S", ""},
  };
  qv::editorial::CaptionOptions o;
  auto cues = qv::editorial::build_cues(rows, o);
  // At least three cues from the long row and one for "Thanks."
  ASSERT_GE(cues.size(), 4u);
  std::string words;
  for (size_t i = 0; i < cues.size(); ++i) {
    // The small allowance is for rounding when two times are subtracted.
    EXPECT_LE(cues[i].end - cues[i].start, o.max_cue_duration + 1e-9) << i;
    EXPECT_LE(cues[i].lines.size(), size_t(o.max_lines)) << i;
    for (const auto& l : cues[i].lines) {
      EXPECT_LE(l.size(), size_t(o.max_line_length)) << l;
      words += l + " ";
    }
    // A cue may begin exactly when the one before it ends, but not earlier.
    if (i) EXPECT_GE(cues[i].start, cues[i - 1].end);
  }
  // Joining all lines with single spaces must give back the text, which shows that no word was
  // lost, repeated or cut in two.
  EXPECT_EQ(words, std::string(rows[0].text) + " Thanks. ");
  EXPECT_DOUBLE_EQ(cues.front().start, 0);
  EXPECT_DOUBLE_EQ(cues.back().start, 21);
  // The last cue is "Thanks.", so the row without words made no cue.
  EXPECT_DOUBLE_EQ(cues.back().end, 22);
}

TEST(EditorialCaptions, VttAndSrtText) {
  // 3661.001 is one hour, one minute and 1.001 seconds. It has no exact binary form, so the
  // milliseconds have to be rounded; cutting them off could show .000.
  std::vector<qv::editorial::Cue> cues = {{1.5, 3.25, {"a < b & c"}}, {3661.001, 3662, {"two", "lines"}}};
  EXPECT_EQ(
      qv::editorial::render_vtt(cues),
      "WEBVTT\n\n1\n00:00:01.500 --> 00:00:03.250\na &lt; b &amp; c\n\n2\n01:01:01.001 --> 01:01:02.000\ntwo\nlines\n");
  // SRT differs in three ways: a comma before the milliseconds, no escaping of < and &, and a
  // blank line after the last cue too.
  EXPECT_EQ(qv::editorial::render_srt(cues),
            "1\n00:00:01,500 --> 00:00:03,250\na < b & c\n\n2\n01:01:01,001 --> 01:01:02,000\ntwo\nlines\n\n");
}

TEST(EditorialCaptions, OptionsAreChecked) {
  EXPECT_EQ(qv::editorial::caption_options_from_json(json{{"max_lines", 1}}).max_lines, 1);
  // In turn: below the least value, a fraction where a whole number is needed, a number given as
  // text, and a body that is not an object.
  for (const json& bad :
       {json{{"max_lines", 0}}, json{{"max_line_length", 42.5}}, json{{"max_cue_duration", "7"}}, json::array()})
    EXPECT_THROW(qv::editorial::caption_options_from_json(bad), std::invalid_argument) << bad.dump();
}

TEST(RangeHeader, Forms) {
  using qv::RangeRequest;
  struct Case {
    const char* header;
    RangeRequest::Kind kind;
    uint64_t first, last;
  };
  // The file is 1000 bytes long, so its last byte is 999. A suffix such as -100 means the last 100
  // bytes, 900 to 999, and ends past the file are cut back to it. A first byte at or past 1000
  // cannot be met, even when the number is too big for 64 bits. Headers that are malformed, in
  // another unit or with several ranges are ignored, and the whole file is sent.
  const std::vector<Case> cases = {
      {"bytes=0-99", RangeRequest::kPartial, 0, 99},
      {"bytes=100-", RangeRequest::kPartial, 100, 999},
      {"bytes=-100", RangeRequest::kPartial, 900, 999},
      {"bytes=-5000", RangeRequest::kPartial, 0, 999},
      {"bytes=990-5000", RangeRequest::kPartial, 990, 999},
      {"Bytes = 5-5", RangeRequest::kPartial, 5, 5},
      {"bytes=1000-", RangeRequest::kUnsatisfiable, 0, 0},
      {"bytes=99999999999999999999999-", RangeRequest::kUnsatisfiable, 0, 0},
      {"bytes=-0", RangeRequest::kUnsatisfiable, 0, 0},
      {"bytes=5-1", RangeRequest::kWhole, 0, 0},
      {"bytes=0-1,5-6", RangeRequest::kWhole, 0, 0},
      {"items=0-1", RangeRequest::kWhole, 0, 0},
      {"bytes=x-1", RangeRequest::kWhole, 0, 0},
      {"bytes=", RangeRequest::kWhole, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = qv::parse_range(c.header, 1000);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    // The zeros in the other cases are only fillers, so first and last are compared for partial
    // answers alone.
    if (c.kind == RangeRequest::kPartial) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
  // An empty file has no byte 0, so even the widest range cannot be met.
  EXPECT_EQ(qv::parse_range("bytes=0-", 0).kind, RangeRequest::kUnsatisfiable);
}

TEST(WatchConfig, ChangesAreCheckedMemberByMember) {
  std::string base = qvt::make_temp_dir();
  // The data folder and the watch root lie side by side under base. That makes base both a folder
  // that holds the data folder and one outside the root, which the cases below need.
  std::string dir = base + "/data", root = base + "/home";
  fs::create_directories(dir);
  fs::create_directories(root);
  // The two links lie inside the watch root but lead out of it, so a check of the path's text
  // alone would accept them.
  fs::create_directory_symlink("/etc", root + "/to-etc");
  fs::create_directory_symlink(dir, root + "/to-data");
  { std::ofstream(root + "/a-file") << "x"; }
  qv::watch::FolderRules rules(dir, root);
  const qv::watch::Limits limits{dir, rules, {"en-us", "base"}};
  json stored = qv::watch::default_config(dir, "en-us");
  struct Bad {
    json body;
    std::string names;  // what the detail must say
  };
  // Relative paths count from the data folder: "." is that folder itself, and the long row of ".."
  // climbs to the root of the file system and stops there. The text expected for /proc/self ends
  // at /proc/ because the rest is the process number, which changes with each run.
  const std::vector<Bad> bad = {
      {{{"enabled", "yes"}}, "enabled"},
      {{{"poll_interval", 0}}, "poll_interval"},
      {{{"poll_interval", 301}}, "poll_interval"},
      {{{"poll_interval", 2.5}}, "poll_interval"},
      {{{"editorial_overlap_seconds", -1}}, "editorial_overlap_seconds"},
      {{{"editorial_overlap_seconds", 30.5}}, "editorial_overlap_seconds"},
      {{{"default_output_formats", {"json", "pdf"}}}, "default_output_formats"},
      {{{"default_output_formats", json::array()}}, "default_output_formats"},
      {{{"infolder", 3}}, "infolder must be a text"},
      {{{"outfolder", ""}}, "outfolder must name a folder"},
      {{{"infolder", root + "/in\u0001"}}, "infolder must not contain control characters"},
      {json::array(), "object"},
      // Where the folders may be.
      {{{"infolder", "/etc"}}, "infolder: /etc is in the system folder /etc"},
      {{{"outfolder", "/"}}, "outfolder: / is the root of the file system"},
      {{{"video_dir", "/proc/self"}}, "video_dir: /proc/self (which leads to /proc/"},
      {{{"infolder", "/sys/kernel"}}, "system folder /sys"},
      {{{"infolder", "/dev/shm/x"}}, "system folder /dev"},
      {{{"infolder", "../../../../../../../../etc"}}, "system folder /etc"},
      {{{"infolder", root + "/to-etc/ssl"}}, "leads to /etc/ssl"},
      {{{"infolder", dir}}, "infolder: " + dir + " is the server's data folder"},
      {{{"infolder", "."}}, "is the server's data folder"},
      {{{"outfolder", root + "/to-data"}}, "is the server's data folder"},
      {{{"infolder", "minutes"}}, "is inside the server's data folder, where only its watch/ folder"},
      {{{"video_dir", dir + "/jobs/x"}}, "video_dir: " + dir + "/jobs/x is inside the server's data folder"},
      {{{"infolder", base}}, "holds the server's data folder"},
      {{{"outfolder", base + "/elsewhere/deep/tree"}}, "outside the watch root " + root + " (set with --watch-root)"},
      {{{"infolder", root + "/a-file/below"}}, "cannot be created"},
      // Models and names.
      {{{"default_model", "../../x"}},
       "default_model \"../../x\" is not a model of this server (its models: en-us, base)"},
      {{{"default_model", "large-v3"}}, "not a model of this server"},
      {{{"output_name_template", "../../../{original}"}}, "output_name_template must not contain a path separator"},
      {{{"output_name_template", "..{original}"}}, "output_name_template must not contain \"..\""},
      {{{"output_name_template", "a\\{original}"}}, "path separator"},
      {{{"output_name_template", "{original}\n"}}, "output_name_template must not contain control characters"},
  };
  for (const auto& b : bad) {
    try {
      // The result is dropped and stored is passed again each time, so no case depends on another.
      qv::watch::apply_update(stored, b.body, limits);
      // Reached only when nothing was thrown. It marks the test as failed but lets the remaining
      // cases run.
      ADD_FAILURE() << "accepted " << b.body.dump();
    } catch (const qv::watch::InvalidConfig& e) {
      EXPECT_NE(std::string(e.what()).find(b.names), std::string::npos) << b.body.dump() << ": " << e.what();
    }
  }
  // The path must be judged before any folder is created.
  EXPECT_FALSE(fs::exists(base + "/elsewhere")) << "a refused folder was made";

  // Also covered here: "mine" is a member the server does not know and is kept, and the second
  // "srt" is dropped while the first keeps its place.
  json next = qv::watch::apply_update(stored,
                                      json{{"poll_interval", 30},
                                           {"infolder", "watch/drop/here"},
                                           {"outfolder", root + "/out/deep"},
                                           {"default_model", "base"},
                                           {"output_name_template", "{original} {date}"},
                                           {"editorial_overlap_seconds", 0},
                                           {"mine", {1, 2}},
                                           {"default_output_formats", {"srt", "json", "srt"}}},
                                      limits);
  EXPECT_EQ(next["poll_interval"], 30);
  EXPECT_EQ(next["editorial_overlap_seconds"], 0);
  EXPECT_EQ(next["mine"], json({1, 2}));
  EXPECT_EQ(next["default_output_formats"], json({"srt", "json"}));
  // A json type that sorts its keys would put default_model first.
  EXPECT_EQ(next.begin().key(), "enabled");  // members keep their places
  // Accepting the update also creates the folders, with all the levels above them.
  EXPECT_TRUE(fs::is_directory(dir + "/watch/drop/here"));
  EXPECT_TRUE(fs::is_directory(root + "/out/deep"));
  EXPECT_EQ(qv::watch::read_settings(next, dir).infolder, dir + "/watch/drop/here");
  // The defaults stay allowed, and a model kept as stored stays whether or not the server has it.
  json odd = stored;
  // The new body equals what is stored, so the unknown model is no change and is not refused.
  // Otherwise no other setting could be saved once a model was removed.
  odd["default_model"] = "gone";
  EXPECT_NO_THROW(qv::watch::apply_update(odd, odd, limits));
  // Without a root only the data folder's watch/ and the default folders may be used.
  qv::watch::FolderRules no_root(dir, "");
  EXPECT_EQ(no_root.refusal("video_dir", dir + "/videos"), "");
  // A folder under the same root was accepted above, when the rules had been given that root.
  EXPECT_NE(no_root.refusal("infolder", root + "/in").find("no watch root was given"), std::string::npos);
  qvt::remove_dir(base);
}

}  // namespace
