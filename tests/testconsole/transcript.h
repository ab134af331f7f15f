#pragma once
// Console transcripts as test oracles: what changes from run to run (the ids the server gives and
// the seconds a call took) is masked, and the rest is compared whole with a file under
// tests/testconsole/transcripts/. With TARN_UPDATE_TRANSCRIPTS set, a differing file is rewritten
// instead (to be read over before it is committed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "api/process_output.h"

namespace transcript {

// Ids are the server name (8), a session number (8), the date (8), the time (6) and a counter (4).
inline std::string Masked(const std::string& text) {
  static const std::regex kIdText("/TARNSRV /[0-9]{8}/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}/[0-9]{4}/");
  static const std::regex kRawId("TARNSRV [0-9]{26}");
  static const std::regex kSeconds("     [0-9]+ sec\n");
  std::string masked = std::regex_replace(text, kIdText, "/<id>/");
  masked = std::regex_replace(masked, kRawId, "<raw id>");
  return std::regex_replace(masked, kSeconds, "     <t> sec\n");
}

// The raw ids of a transcript, in order.
inline std::vector<std::string> RawIds(const std::string& text) {
  static const std::regex kRawId("TARNSRV [0-9]{26}");
  std::vector<std::string> ids;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kRawId); it != std::sregex_iterator(); ++it) {
    ids.push_back(it->str());
  }
  return ids;
}

inline void ExpectTranscript(const std::string& name, const std::string& output) {
  const std::string path = std::string(TRANSCRIPTS_DIR) + "/" + name + ".txt";
  const std::string actual = Masked(output);
  std::ifstream in(path, std::ios::binary);
  const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (actual == expected) return;
  if (std::getenv("TARN_UPDATE_TRANSCRIPTS") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  ADD_FAILURE() << "transcript " << name << " differs; this run gave:\n" << actual;
}

// What scripts/demo-console.sh prints for a tree (a build tree or an installed one), run with the
// environment given (e.g. "env NAME=value"), with the server's port and the source folder masked.
inline std::string DemoTranscript(const std::string& tree, const std::string& environment = "") {
  const ProcessOutput run =
      RunCommand(environment + " bash '" TARN_SOURCE_DIR "/scripts/demo-console.sh' '" + tree + "'");
  EXPECT_EQ(run.status, 0) << run.text;
  std::string text = std::regex_replace(run.text, std::regex("127\\.0\\.0\\.1:[0-9]+"), "127.0.0.1:<port>");
  for (size_t at = text.find(TARN_SOURCE_DIR); at != std::string::npos; at = text.find(TARN_SOURCE_DIR)) {
    text.replace(at, std::string(TARN_SOURCE_DIR).size(), "<source>");
  }
  return text;
}

}  // namespace transcript
