#pragma once
// The sixteen verb commands: each asks for its verb's inputs, shows what it passes, calls the verb
// and shows the return code and the outputs.
#include <string_view>

namespace tarnedu {

class Answers;
class Output;
class Prompts;
class SessionTable;
struct VerbTable;

// What a verb command works with.
struct CommandContext {
  const VerbTable& verbs;
  Output& out;
  Answers& answers;
  SessionTable& sessions;
  Prompts& prompts;
};

// Runs the verb command of that exact (lower-case) name; false when there is none.
bool RunVerbCommand(CommandContext& c, std::string_view name);

}  // namespace tarnedu
