#include "testconsole/console.h"

#include <cstdlib>
#include <vector>

namespace tarnedu {
namespace {

constexpr size_t kCommandMax = 99;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

Console::Console(const VerbTable& verbs, FILE* out, LineReader& keyboard)
    : verbs_(verbs),
      out_(out),
      answers_(keyboard, out_),
      prompts_(out_, answers_, verbs_),
      context_{verbs_, out_, answers_, sessions_, prompts_} {}

int Console::Main(int argc, const char* const* argv) {
  out_.Print("\n\nTARNEDU - Interactive test program for the TARN API\n");
  out_.Print("===================================================\n\n");
  if (argc > 1) {
    out_.Print("Reading commands from file '%s'\n", argv[1]);
    if (argc > 2) {
      out_.Print("Logfile is '%s'\n\n", argv[2]);
      // A log file that cannot be written leaves the output where it is.
      if (!out_.RedirectTo(argv[2])) out_.Print("\n  Failed to open file '%s'\n", argv[2]);
    }
    const std::string name = argv[1];
    FileCommand(&name);
  } else {
    out_.Print("Type '?' for help\n");
    while (!Stopped()) Round();
  }
  sessions_.CloseAll(out_, verbs_);
  out_.Flush();
  return 0;
}

void Console::Round() {
  out_.Verbose("\nCommand (%s): ", command_.c_str());
  std::string answer;
  if (!answers_.Read(&answer)) return;
  // A command ends at a NUL, as any text answer does.
  if (!answer.empty()) command_ = Lower(std::string_view(answer.c_str()).substr(0, kCommandMax));
  if (RunVerbCommand(context_, command_)) return;
  if (command_ == "show" || command_ == "list") return sessions_.List(out_);
  if (command_.empty()) return;
  switch (command_[0]) {
    case 'e':
    case 'q':
      exitRequested_ = true;
      return;
    case 'h':
    case '?':
      return Help();
  }
  if (command_.starts_with("file")) {
    if (command_.size() == 4) return FileCommand(nullptr);
    const std::string name = command_.substr(5);
    return FileCommand(&name);
  }
  out_.Print("\n\nUnknown command '%s'. Type '?' for help.\n", command_.c_str());
  command_.clear();
}

void Console::Help() {
  static const char* const kLines[] = {
      "\n\nConnect/disconnect commands:\n",
      "\tconsrv, discsrv, tarnsi\n\n",
      "Conversation commands:\n",
      "\tcscons, csconr, cssend, csrecv, csrlse, csqrsp\n\n",
      "Distribution commands:\n",
      "\tdscons, dsconr, dssend, dsrecv, dsrlse, dsrcns, dsprls\n\n",
      "Other commands:\n",
      "\t?, help         Show this help text\n",
      "\tshow, list      List all active sessions\n",
      "\texit, quit      Close all sessions and exit program\n\n",
      "At each prompt, a default value is given within parenthesis.\n",
      "You can accept the default value just by pressing return,\n",
      "or you can enter a new value. To enter an empty value, type\n",
      "a space followed by return.\n\n",
  };
  for (const char* line : kLines) out_.Print("%s", line);
}

void Console::FileCommand(const std::string* name) {
  std::string asked;
  if (name == nullptr) {
    out_.Print("\n  File name: ");
    if (!answers_.Read(&asked)) return;
    name = &asked;
  }
  if (!answers_.Open(name->c_str())) {
    out_.Print("\n  Failed to open file '%s'\n", name->c_str());
    return;
  }
  RunBody(*answers_.File());
  answers_.Close();
}

// A loop runs its body count times from the position after its count; each endloop ends one pass.
// The loops being run are kept in a list rather than on the call stack, so that no depth of nesting
// can exhaust it.
void Console::RunBody(CommandFile& file) {
  struct Loop {
    size_t start;
    long count;
    long done;
  };
  std::vector<Loop> loops;
  std::string word;
  std::string count;
  while (!Stopped()) {
    const size_t position = file.Position();
    if (!file.ReadWord(&word)) return;
    if (word == "loop") {
      file.ReadWord(&count);
      const long times = std::strtol(count.c_str(), nullptr, 10);
      if (times <= 0) {
        SkipLoop(file);
      } else {
        loops.push_back({file.Position(), times, 0});
      }
    } else if (word == "endloop") {
      if (loops.empty()) return;
      Loop& loop = loops.back();
      if (++loop.done < loop.count) {
        file.Seek(loop.start);
      } else {
        // Reading goes on after this endloop, which may have been the file's last word.
        file.Seek(file.Position());
        loops.pop_back();
      }
    } else {
      // The command's round reads the word again. A last command with no line end after it
      // still runs.
      file.Seek(position);
      Round();
    }
  }
}

void Console::SkipLoop(CommandFile& file) {
  int depth = 1;
  std::string word;
  bool quoted = false;
  while (depth > 0 && file.ReadWord(&word, &quoted)) {
    if (quoted) continue;
    if (word == "loop") ++depth;
    if (word == "endloop") --depth;
  }
}

}  // namespace tarnedu
