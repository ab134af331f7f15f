/*
 * Turns the applet's file filter text, written as "Description|patterns|...||", into Qt name
 * filters. QtNameFilters splits the text on "|" into description and pattern fields, and
 * QtPatterns rewrites each pattern list. Trimmed tidies both.
 */
#include "applet/view/filefilter.h"

namespace tarnapplet {
namespace {

// Strips spaces only, not tabs. Empty or all-space text gives "".
std::string Trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "*.pem;*.cer" -> "*.pem *.cer"; "*.*" -> "*".
std::string QtPatterns(const std::string& patterns) {
  std::string result;
  std::size_t start = 0;
  // "<=" makes the text after the last ";" a segment too. With "*.a;" the pass at start == size
  // yields "", which is skipped.
  while (start <= patterns.size()) {
    std::size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    std::string pattern = Trimmed(patterns.substr(start, end - start));
    if (pattern == "*.*") pattern = "*";
    if (!pattern.empty()) {
      if (!result.empty()) result += ' ';
      result += pattern;
    }
    start = end + 1;
  }
  return result;
}

}  // namespace

std::vector<std::string> QtNameFilters(const std::string& filter) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < filter.size()) {
    std::size_t end = filter.find('|', start);
    if (end == std::string::npos) end = filter.size();
    // Fields are never empty, so description.back() below always has a character. "a|b||c" yields
    // only "a" and "b".
    if (end == start) break;  // "||": the end of the list
    fields.push_back(filter.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> filters;
  // Fields are read in pairs; an unpaired trailing description is dropped. Example: "Certificate
  // (*.pem;*.cer)" loses its "(...)" tail and becomes "Certificate (*.pem *.cer)".
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    std::string patterns = QtPatterns(fields[i + 1]);
    if (patterns.empty()) continue;
    std::string description = fields[i];
    std::size_t bracket = description.rfind('(');
    if (bracket != std::string::npos && description.back() == ')') description.erase(bracket);
    description = Trimmed(description);
    filters.push_back(description.empty() ? patterns : description + " (" + patterns + ")");
  }
  return filters;
}

}  // namespace tarnapplet
