#pragma once
// A log sink for tests: keeps every message as "MODULE S TAG text", without the source line, so that
// whole sets of messages can be compared.
#include <string>
#include <vector>

#include "base/log.h"

class MessageCollector : public LOGSINK {
 public:
  static constexpr const char kClassName[] = "COLLECT";
  const char* ClassName() const override { return kClassName; }
  void Deliver(const char*, const char* moduleTag, char severity, const char* messageTag,
               const char* text) override {
    std::string line = text;
    line.erase(line.rfind(" ("));
    lines.push_back(std::string(moduleTag) + " " + severity + " " + messageTag + " " + line);
  }
  std::vector<std::string> lines;
};
