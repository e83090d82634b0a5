// Output names and the four output formats, checked by parsing what is written.
#include "outputs.hh"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "test_util.hh"

namespace fs = std::filesystem;
using namespace qv::pipeline;

namespace {

qv::TranscriptResult sample_result() {
  qv::TranscriptResult r;
  r.duration = 3725.5;
  r.model_used = "en-us";
  r.language = "en";
  r.speakers = {"SPEAKER_00", "SPEAKER_01"};
  r.segments = {{0.0, 1.5, "SPEAKER_00", "hello there"},
                {1.25, 2.0, "SPEAKER_01", "Tom & Jerry <b>\"quoted\"</b> it's"},
                {3600.0, 3725.25, "SPEAKER_00", std::string("bell\x07 and bad \xff byte")}};
  return r;
}

}  // namespace

TEST(OutputNames, TemplateVariablesAndSafety) {
  NameContext ctx{"Council Meeting.final.mp4", "2024-03-05T14:07:09Z", 7, "en-us", 2, "job-42"};
  struct Case {
    std::string tmpl, expected;
  } cases[] = {
      {"", "Council Meeting.final"},
      {"{original}", "Council Meeting.final"},
      {"{date}_{time}", "2024-03-05_140709"},
      {"{seq:03d}-{original}", "007-Council Meeting.final"},
      {"{seq}", "7"},
      {"{model}_{speakers}spk_{job_id}", "en-us_2spk_job-42"},
      {"{unknown}-{original", "{unknown}-{original"},
      {"../x", "__x"},
      {"a/b", "a_b"},
      {"..\\..\\etc\\passwd", "____etc_passwd"},
      {"..", "transcript"},
      {"/", "transcript"},
      {"   ", "transcript"},
      {".hidden", "hidden"},
      {"line\nbreak\ttab", "line_break_tab"},
      {"#1 (final)?50%", "_1 (final)_50_"},
      {"a\xc2\x85"
       "b\xc2\xa0"
       "c",
       "a_b\xc2\xa0"
       "c"},  // NEL is a control character, no-break space is not
      {"Заседание 会議 #2", "Заседание 会議 _2"},
  };
  for (const auto& c : cases) EXPECT_EQ(output_base_name(c.tmpl, ctx), c.expected) << "template: " << c.tmpl;

  // Long names are cut on a character boundary, never in the middle of one.
  std::string long_name;
  for (int i = 0; i < 150; ++i) long_name += "\xc3\xa9";  // é, two bytes each
  std::string cut = safe_file_name(long_name);
  EXPECT_LE(cut.size(), 180u);
  EXPECT_EQ(cut.size() % 2, 0u);

  // An original name with a directory part keeps only its last part.
  ctx.original_filename = "../../up/rec.wav";
  EXPECT_EQ(output_base_name("", ctx), "rec");
  ctx.original_filename = "";
  EXPECT_EQ(output_base_name("", ctx), "transcript");
}

TEST(OutputFormats, AllFormatsParseAndNeverCollide) {
  TempDir dir;
  auto r = sample_result();
  auto files = write_outputs(dir.path, {"srt", "json", "txt", "docx", "json"}, "out", r, "Title & <co>");
  ASSERT_EQ(files.size(), 4u);  // the repeated format is written once
  EXPECT_EQ(files[0], (std::pair<std::string, std::string>{"srt", "out.srt"}));
  EXPECT_EQ(files[1].second, "out.json");
  EXPECT_EQ(files[3].second, "out.docx");

  // JSON: parses, carries the segments and speakers; invalid UTF-8 is dropped, not passed on.
  auto j = nlohmann::json::parse(read_file(dir.path + "/out.json"));
  EXPECT_DOUBLE_EQ(j["duration"].get<double>(), 3725.5);
  ASSERT_EQ(j["segments"].size(), 3u);
  EXPECT_EQ(j["segments"][1]["speaker"], "SPEAKER_01");
  EXPECT_EQ(j["speakers"], (nlohmann::json{"SPEAKER_00", "SPEAKER_01"}));

  // SRT: numbered cues with well-formed, non-overlapping times and speaker-prefixed text.
  std::istringstream srt(read_file(dir.path + "/out.srt"));
  std::regex time_re(R"((\d\d):(\d\d):(\d\d),(\d\d\d) --> (\d\d):(\d\d):(\d\d),(\d\d\d))");
  std::string line;
  int cues = 0;
  double last_end = -1;
  while (std::getline(srt, line)) {
    if (line.empty()) continue;
    EXPECT_EQ(line, std::to_string(cues + 1));
    ASSERT_TRUE(std::getline(srt, line));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, time_re)) << line;
    auto secs = [&](int k) {
      return std::stoi(m[k]) * 3600 + std::stoi(m[k + 1]) * 60 + std::stoi(m[k + 2]) + std::stoi(m[k + 3]) / 1000.0;
    };
    EXPECT_GE(secs(1), last_end);
    EXPECT_GT(secs(5), secs(1));
    last_end = secs(5);
    ASSERT_TRUE(std::getline(srt, line));
    EXPECT_EQ(line.rfind("SPEAKER_0", 0), 0u) << line;
    ASSERT_TRUE(std::getline(srt, line));
    EXPECT_EQ(line, "");
    ++cues;
  }
  EXPECT_EQ(cues, 3);
  EXPECT_NEAR(last_end, 3725.25, 1e-6);

  // TXT: one line per segment.
  std::string txt = read_file(dir.path + "/out.txt");
  EXPECT_NE(txt.find("[01:00:00] SPEAKER_00: bell"), std::string::npos);
  EXPECT_EQ(std::count(txt.begin(), txt.end(), '\n'), 3);

  // DOCX: a zip with the parts a word processor needs; the text is escaped and the XML is valid.
  int err = 0;
  zip_t* z = zip_open((dir.path + "/out.docx").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  ASSERT_NE(z, nullptr) << "zip error " << err;
  for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/document.xml"})
    EXPECT_GE(zip_name_locate(z, part, 0), 0) << part;
  zip_close(z);
  std::string doc = unzip_member(dir.path + "/out.docx", "word/document.xml");
  EXPECT_NE(doc.find("Tom &amp; Jerry &lt;b&gt;&quot;quoted&quot;&lt;/b&gt; it&apos;s"), std::string::npos);
  EXPECT_NE(doc.find("Title &amp; &lt;co&gt;"), std::string::npos);
  EXPECT_EQ(doc.find('\x07'), std::string::npos);
  EXPECT_TRUE(xml_well_formed(dir.path + "/out.docx", "word/document.xml"));
}

TEST(OutputFormats, WordProcessorOpensTheDocument) {
  // LibreOffice reads the document back as plain text: the escaped text comes out as written.
  TempDir dir;
  auto files = write_outputs(dir.path, {"docx"}, "doc", sample_result(), "Title & <co>");
  ASSERT_EQ(files.size(), 1u);
  run_tool({"soffice", "--headless", "-env:UserInstallation=file://" + dir.path + "/profile", "--convert-to",
            "txt:Text", "--outdir", dir.path + "/txt", dir.path + "/doc.docx"});
  std::string text = read_file(dir.path + "/txt/doc.txt");
  EXPECT_NE(text.find("Title & <co>"), std::string::npos) << text;
  EXPECT_NE(text.find("Tom & Jerry <b>\"quoted\"</b> it's"), std::string::npos) << text;
  EXPECT_NE(text.find("SPEAKER_01 [00:00:01]"), std::string::npos) << text;
  EXPECT_NE(text.find("bell  and bad  byte"), std::string::npos) << text;
}

TEST(OutputFormats, UnknownFormatIsAnError) {
  TempDir dir;
  EXPECT_THROW(write_outputs(dir.path, {"json", "pdf"}, "out", sample_result(), "t"), qv::PipelineError);
}
