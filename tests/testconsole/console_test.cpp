// The console's frame over the verb doubles: start-up, the command loop, help, exit, command files
// with their loops, and the command line.
#include <string>

#include "testconsole/console_fixture.h"

namespace {

// Every run prints this banner first, whether from the keyboard or from a command line file.
const char kBanner[] =
    "\n\nTARNEDU - Interactive test program for the TARN API\n"
    "===================================================\n\n";

// The help text must match byte for byte, tabs and blank lines included.
const char kHelp[] =
    "\n\nConnect/disconnect commands:\n"
    "\tconsrv, discsrv, tarnsi\n\n"
    "Conversation commands:\n"
    "\tcscons, csconr, cssend, csrecv, csrlse, csqrsp\n\n"
    "Distribution commands:\n"
    "\tdscons, dsconr, dssend, dsrecv, dsrlse, dsrcns, dsprls\n\n"
    "Other commands:\n"
    "\t?, help         Show this help text\n"
    "\tshow, list      List all active sessions\n"
    "\texit, quit      Close all sessions and exit program\n\n"
    "At each prompt, a default value is given within parenthesis.\n"
    "You can accept the default value just by pressing return,\n"
    "or you can enter a new value. To enter an empty value, type\n"
    "a space followed by return.\n\n";

// Count finds non-overlapping matches because the search resumes after each one, so "aa" occurs
// twice in "aaaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The prompt shows the last command as its default: empty at first, then "?". Exit with no
// sessions still reports that none are active.
TEST_F(ConsoleTest, StartHelpAndExitWithoutSessions) {
  EXPECT_EQ(RunWith("?\nexit\n"), 0);
  EXPECT_EQ(Output(), std::string(kBanner) + "Type '?' for help\n" + "\nCommand (): " + kHelp + "\nCommand (?): " +
                          "\n\nNo active sessions!\n");
}

// Each word needs its own ConsoleRun, because a run happens once per object. Exactly one "No
// active sessions!" at the very end means the exit's close-all ran and the show after it never
// did.
TEST_F(ConsoleTest, EveryWordBeginningWithEOrQExits) {
  for (const char* word : {"EXIT", "end", "q", "Quit", "endloop"}) {
    ConsoleRun run;
    EXPECT_EQ(run.RunWith(std::string(word) + "\nshow\n"), 0) << word;
    EXPECT_EQ(Count(run.Output(), "No active sessions!"), 1u) << word << ": the show after it never ran";
    EXPECT_TRUE(run.Output().ends_with("\n\nNo active sessions!\n")) << word;
  }
}

// The five dots take every default for cscons. When the keys run out, the console acts as on exit:
// it releases the open call with exactly one csrlse.
TEST_F(ConsoleTest, EndOfKeyboardInputClosesAllAndExits) {
  EXPECT_EQ(RunWith("cscons\n.\n.\n.\n.\n.\n"), 0);
  EXPECT_TRUE(Output().ends_with("\nCommand (cscons): \n\nCSRLSE (session: C1) Call   "
                                 "/TARNSRV /00000001/2026-12-12 12:00:00/0001/  rc: 1\n"))
      << Output();
  EXPECT_EQ(Verbs().CallsOf("csrlse").size(), 1u);
}

// "Help" and "helper" both print the help. The prompt afterwards remembers the command in lower
// case.
TEST_F(ConsoleTest, HelpWordsAndCase) {
  RunWith("Help\nhelper\n");
  EXPECT_EQ(Count(Output(), kHelp), 2u);
  EXPECT_NE(Output().find("\nCommand (helper): "), std::string::npos) << "the command is remembered lowered";
}

// The empty line repeats show, giving the second report, and exit gives the third. The unknown
// 'foo' is not remembered, so the default goes back to empty and the next empty line only prompts
// again.
TEST_F(ConsoleTest, ReturnRepeatsTheLastCommandButNotAnUnknownOne) {
  RunWith("SHOW\n\nfoo\n\n");
  const std::string out = Output();
  EXPECT_EQ(Count(out, "\nNo active sessions!\n"), 3u) << "twice from show, once at exit";
  EXPECT_NE(out.find("\nCommand (show): \nNo active sessions!\n\nCommand (show): \n\nUnknown command 'foo'. Type "
                     "'?' for help.\n\nCommand (): \nCommand (): "),
            std::string::npos)
      << out;
}

// A loop is accepted only inside a command file.
TEST_F(ConsoleTest, LoopTypedAtTheKeyboardIsUnknown) {
  RunWith("loop\n");
  EXPECT_NE(Output().find("\n\nUnknown command 'loop'. Type '?' for help.\n"), std::string::npos);
}

// A name given with the command is lowered, so "Cmds.TCF" opens cmds.tcf. A name asked at the
// prompt is used as typed, so Mixed.TCF opens. The third report of no sessions comes from the exit
// at the end of the keys.
TEST_F(ConsoleTest, FileNameFromTheLoweredCommandOrAsked) {
  scratch_.Write("cmds.tcf", "show\n");
  scratch_.Write("Mixed.TCF", "list\n");
  RunWith("FILE Cmds.TCF\nfile\nMixed.TCF\nfile\nnone.tcf\n");
  const std::string out = Output();
  EXPECT_EQ(Count(out, "\nNo active sessions!\n"), 3u) << out;
  EXPECT_NE(out.find("\nCommand (show): \n  File name: \nNo active sessions!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  File name: \n  Failed to open file 'none.tcf'\n"), std::string::npos) << out;
}

// A command line file runs with no prompts and one result line per verb. The console then releases
// the call and exits with 0, though the keyboard is empty.
TEST_F(ConsoleTest, CommandLineFileQuietThenCloseAll) {
  scratch_.Write("run.tcf", "cscons . . . . .\ncssend . .\nshow\n");
  EXPECT_EQ(RunWith("", {"run.tcf"}), 0);
  EXPECT_EQ(Output(), std::string(kBanner) + "Reading commands from file 'run.tcf'\n" +
                          "CSCONS() = 1, \"TARNSRV 00000001202612121200000001\"\n" + "CSSEND() = 1\n" +
                          "\n\nSess type   sesid\n" +
                          "C1   Call   convid : /TARNSRV /00000001/2026-12-12 12:00:00/0001/\n" +
                          "\n\nCSRLSE (session: C1) Call   /TARNSRV /00000001/2026-12-12 12:00:00/0001/  rc: 1\n");
}

// The file's show output and the final close-all go to out.log. The screen keeps only the banner
// and the two notices.
TEST_F(ConsoleTest, LogFileTakesEverythingAfterItsName) {
  scratch_.Write("run.tcf", "show\n");
  RunWith("", {"run.tcf", "out.log"});
  EXPECT_EQ(Output(), std::string(kBanner) + "Reading commands from file 'run.tcf'\nLogfile is 'out.log'\n\n");
  EXPECT_EQ(scratch_.Read("out.log"), "\nNo active sessions!\n\n\nNo active sessions!\n");
}

// When the log cannot be opened, the failure is reported and the output stays on the screen.
TEST_F(ConsoleTest, LogFileThatCannotBeWrittenLeavesTheOutput) {
  scratch_.Write("run.tcf", "show\n");
  RunWith("", {"run.tcf", "no/such/dir/out.log"});
  EXPECT_NE(Output().find("\n  Failed to open file 'no/such/dir/out.log'\n\nNo active sessions!\n"), std::string::npos);
}

// A missing file is reported, and the run still closes all and exits with 0.
TEST_F(ConsoleTest, MissingCommandLineFile) {
  EXPECT_EQ(RunWith("", {"none.tcf"}), 0);
  EXPECT_TRUE(Output().ends_with("Reading commands from file 'none.tcf'\n\n  Failed to open file 'none.tcf'\n"
                                 "\n\nNo active sessions!\n"));
}

// Counts the cssend calls a command file makes on one open conversation.
struct LoopCase {
  // The name labels the case when it fails.
  const char* name;
  const char* body;
  // The number of cssend calls the verb doubles must record.
  size_t sends;
};

// Every body runs after a cscons, so cssend has a conversation to use. The last case gives 2
// because the first cssend takes two dots as answers, then the third dot as a command repeats
// cssend, which takes the last two.
TEST_F(ConsoleTest, LoopsRepeatNestAndSkip) {
  const LoopCase cases[] = {
      {"three rounds", "loop 3 cssend . . endloop", 3},
      {"nested loops multiply", "loop 2\n loop 3\n  cssend . .\n endloop\nendloop", 6},
      {"after the loop the file goes on", "loop 2 cssend . . endloop cssend . .", 3},
      {"a loop of 0 skips its body", "loop 0 cssend . . endloop cssend . .", 1},
      {"a negative loop skips nested loops too", "loop -1 loop 2 cssend . . endloop cssend . . endloop cssend . .", 1},
      {"a skipped body ignores quoted words", "loop 0 cssend . \"endloop\" endloop cssend . .", 1},
      {"an endloop of no loop ends the file", "cssend . . endloop cssend . .", 1},
      {"endloop as the very last word", "loop 2 cssend . . endloop", 2},
      {"a loop whose file ends", "loop 5 cssend . .", 1},
      {"the last command without a line end", "cssend . .\ncssend", 2},
      {"a dot repeats the remembered command", "cssend . . . . .", 2},
  };
  // Each case gets its own run and scratch folder, so recorded calls never carry over from one
  // case to the next.
  for (const LoopCase& c : cases) {
    ConsoleRun run;
    run.scratch_.Write("loop.tcf", std::string("cscons . . . . .\n") + c.body);
    run.RunWith("", {"loop.tcf"});
    EXPECT_EQ(run.Verbs().CallsOf("cssend").size(), c.sends) << c.name << "\n" << run.Output();
  }
}

// Both payloads are five letters long, hence "|5|". The order of the calls shows the inner file
// runs fully before the outer one goes on.
TEST_F(ConsoleTest, CommandFilesNestAndComeBack) {
  scratch_.Write("outer.tcf", "cscons . . . . .\nfile inner.tcf\ncssend . outer\n");
  scratch_.Write("inner.tcf", "cssend . inner\n");
  RunWith("file outer.tcf\nshow\n");
  const auto sends = Verbs().CallsOf("cssend");
  ASSERT_EQ(sends.size(), 2u) << Output();
  EXPECT_TRUE(sends[0].ends_with("|5|inner"));
  EXPECT_TRUE(sends[1].ends_with("|5|outer"));
  EXPECT_NE(Output().find("\n  File name: CSSEND() = 1\nCSSEND() = 1\n\nCommand (cssend): \n\nSess type"),
            std::string::npos)
      << "quiet while a file is open, verbose again after: " << Output();
}

// The file opening itself fails exactly once, so the nesting stops there instead of going on
// without end.
TEST_F(ConsoleTest, FileThatRunsItselfStops) {
  scratch_.Write("self.tcf", "file self.tcf\n");
  EXPECT_EQ(RunWith("", {"self.tcf"}), 0);
  EXPECT_EQ(Count(Output(), "\n  Failed to open file 'self.tcf'\n"), 1u);
}

// Exit in the inner file also ends the outer file and the keyboard, so only the exit's own report
// appears.
TEST_F(ConsoleTest, ExitInsideANestedFileEndsEverything) {
  scratch_.Write("outer.tcf", "file inner.tcf\nshow\n");
  scratch_.Write("inner.tcf", "exit\nshow\n");
  RunWith("file outer.tcf\nshow\n");
  EXPECT_EQ(Count(Output(), "No active sessions!"), 1u) << Output();
}

}  // namespace
