// Helpers shared by the pipeline tests: temporary folders, files, fixtures made with real tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process.hh"

struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-pipeline-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a tool and fails the test when it does not succeed.
inline void run_tool(const std::vector<std::string>& argv) {
  auto r = qv::pipeline::run_process(argv);
  ASSERT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err_tail;
}

inline std::string unzip_member(const std::string& zip, const std::string& member) {
  auto r = qv::pipeline::run_process({"unzip", "-p", zip, member});
  return r.exit_code == 0 ? r.out : std::string();
}

// Parses the member with Python's XML parser (part of every python3).
inline bool xml_well_formed(const std::string& zip, const std::string& member) {
  auto r = qv::pipeline::run_process(
      {"python3", "-c",
       "import sys, zipfile, xml.dom.minidom as m; m.parseString(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))", zip,
       member});
  return r.exit_code == 0;
}

inline const std::string kTestData = "/usr/share/pocketsphinx/test/data";
