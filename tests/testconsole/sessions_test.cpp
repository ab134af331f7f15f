// The session table: choosing a session at the prompt, the limit of 49, the list, and the release
// of everything at the end.
#include <string>

#include "testconsole/console_fixture.h"

namespace {


// Seven conversations and then distributions 8 and 9, opened by a command file.
void OpenSessions(ConsoleRun& run) {
  // Session numbers are shared by both kinds, so the two distributions take 8 and 9 after the
  // seven conversations.
  run.scratch_.Write("open.tcf", "loop 7 cscons . . . . . endloop\nloop 2 dscons . . . . . . . endloop\n");
}

TEST_F(ConsoleTest, SessionPromptTakesANumberWithOrWithoutItsLetter) {
  // Even the wrong letter x must pick session 7: only the number decides.
  for (const char* answer : {"c7", "C7", "7", "x7"}) {
    ConsoleRun run;
    OpenSessions(run);
    // The empty line after the answer takes the default data, 32 bytes long.
    run.RunWith(std::string("file open.tcf\ncssend\n") + answer + "\n\n");
    const auto sends = run.Verbs().CallsOf("cssend");
    ASSERT_EQ(sends.size(), 1u) << answer;
    // The seventh connect drew the seventh fresh id.
    EXPECT_EQ(sends[0], "cssend " + RawId(7) + "|32|This is a data string to be sent") << answer;
    EXPECT_EQ(run.Sessions().Current(), 7) << answer;
  }
}

TEST_F(ConsoleTest, SessionPromptProposesTheCurrentSessionOrTheLowestOfTheKind) {
  OpenSessions(*this);
  // After the file the current session is distribution 9: a conversation command proposes C1.
  // csrlse frees C1 while it stays current: the next proposal falls back to the lowest, C2.
  RunWith("file open.tcf\ncsrlse\n\ncssend\n\n\ncssend\n4\n\ncssend\n\n\n");
  const std::string out = Output();
  EXPECT_NE(out.find("\nCSRLSE(?)\n  convid(sessnr), 0 is break. (C1): "), std::string::npos) << out;
  EXPECT_NE(out.find("\nCSSEND(?)\n  convid(sessnr), 0 is break. (C2): "), std::string::npos) << out;
  EXPECT_NE(out.find("\nCSSEND(?)\n  convid(sessnr), 0 is break. (C4): "), std::string::npos)
      << "the session chosen last is proposed next: " << out;
}

TEST_F(ConsoleTest, SessionPromptZeroAbandonsAndWrongNumbersAskAgain) {
  OpenSessions(*this);
  // D9 is current, so C1 is proposed first; each rejected answer, even 12, -3 or 60, becomes the
  // next proposal.
  RunWith("file open.tcf\ncssend\n8\n12\n-3\n60\nc\n");
  const std::string out = Output();
  EXPECT_NE(out.find("  convid(sessnr), 0 is break. (C1): \n  Session 8 is not a conversation!\n"
                     "  convid(sessnr), 0 is break. (C8): \n  Session 12 is not in use!\n"
                     "  convid(sessnr), 0 is break. (C12): \n  Session -3 is not in use!\n"
                     "  convid(sessnr), 0 is break. (C-3): \n  Session 60 is not in use!\n"
                     "  convid(sessnr), 0 is break. (C60): \nCommand (cssend): "),
            std::string::npos)
      << "a lone letter reads as 0 and abandons: " << out;
  // Abandoning the prompt makes no call at all.
  EXPECT_TRUE(Verbs().CallsOf("cssend").empty());
}

TEST_F(ConsoleTest, SessionPromptOfTheOtherKind) {
  OpenSessions(*this);
  // The refused c3 is proposed again as D3, with the letter of the kind asked for; the empty line
  // after 9 takes release value 1.
  RunWith("file open.tcf\ndsrlse\nc3\n9\n\n");
  EXPECT_NE(Output().find("(D9): \n  Session 3 is not a distribution!\n  distid(sessnr), 0 is break. (D3): "),
            std::string::npos)
      << Output();
  const auto releases = Verbs().CallsOf("dsrlse");
  // D8 is still open, so the release at the end adds a later dsrlse call and only the first is
  // checked.
  ASSERT_FALSE(releases.empty());
  EXPECT_EQ(releases[0], "dsrlse " + RawId(9) + "|1");
}

TEST_F(ConsoleTest, NoSessionOfTheKind) {
  // With no session of the kind, the notice is shown and nothing is asked.
  RunWith("cssend\ndsprls\n");
  EXPECT_NE(Output().find("\nCSSEND(?)\n\n  There are no active conversations!\n"), std::string::npos);
  EXPECT_NE(Output().find("\nDSPRLS(?)\n\n  There are no active distributions!\n"), std::string::npos);
}

TEST_F(ConsoleTest, CommandFileEndingWhileTheSessionPromptRepeats) {
  // The last answer names a free session and the file ends while the prompt repeats, so the
  // command is dropped and the release at the end follows.
  scratch_.Write("run.tcf", "cscons . . . . .\ncssend 7");
  RunWith("", {"run.tcf"});
  EXPECT_NE(Output().find("\n  Session 7 is not in use!\n\n\nCSRLSE"), std::string::npos) << Output();
  EXPECT_TRUE(Verbs().CallsOf("cssend").empty());
}

TEST_F(ConsoleTest, FortyNineSessionsThenTheLimitAndTheLowestFreeNumberAgain) {
  // Only 49 of the 50 connects fit; after csrlse 5 the next connect reuses the lowest free number,
  // 5.
  scratch_.Write("many.tcf", "loop 50 cscons . . . . . endloop\ncsrlse 5\ncscons . . . . .\nshow\n");
  RunWith("", {"many.tcf"});
  const std::string out = Output();
  // The refused connect never reaches the verb.
  EXPECT_EQ(Verbs().CallsOf("cscons").size(), 50u) << "49, then one more after a release";
  // The refusal has no newline, so the quiet report of csrlse 5 follows on the same line.
  EXPECT_NE(out.find("\n  You have 49 active sessions, you can't get more!CSRLSE() = 1\n"), std::string::npos);
  // C5 now holds the fiftieth fresh id, while C49 keeps id 49.
  EXPECT_NE(out.find("C5   Call   convid : " + IdShown(50) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("C49  Call   convid : " + IdShown(49) + "\n"), std::string::npos) << out;
}

TEST_F(ConsoleTest, ListAndReleaseEveryKindAndDirection) {
  scratch_.Write("open.tcf",
                 "cscons . . . . .\ncsconr . . .\ndscons . . . . . . .\ndsconr . . .\n"
                 "loop 6 cscons . . . . . endloop\n");
  // A scripted id draws no fresh one, so D3, D4 and C5 get ids 2, 3 and 4.
  Verbs().Script("csconr", ScriptedResult().WithId(RawId(77)));
  RunWith("file open.tcf\nshow\n");
  const std::string out = Output();
  EXPECT_NE(out.find("\nCommand (cscons): \n\nSess type   sesid\n"
                     "C1   Call   convid : " + IdShown(1) + "\n"
                     "C2   Answer convid : " + IdShown(77) + "\n"
                     "D3   Send   distid : " + IdShown(2) + "\n"
                     "D4   Receiv distid : " + IdShown(3) + "\n"
                     "C5   Call   convid : " + IdShown(4) + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("C10  Call   convid : " + IdShown(9) + "\n\nCommand (show): "), std::string::npos) << out;
  // At the end the sessions are released in number order, each with its kind's verb.
  EXPECT_NE(out.find("\n\nCSRLSE (session: C1) Call   " + IdShown(1) + "  rc: 1\n"
                     "CSRLSE (session: C2) Answer " + IdShown(77) + "  rc: 1\n"
                     "DSRLSE (session: D3) Send   " + IdShown(2) + "  rc: 1\n"
                     "DSRLSE (session: D4) Receiv " + IdShown(3) + "  rc: 1\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Verbs().CallsOf("dsrlse"), (std::vector<std::string>{"dsrlse " + RawId(2) + "|1", "dsrlse " + RawId(3) + "|1"}));
  for (int n = 1; n < tarnedu::kSessionCount; ++n) EXPECT_FALSE(Sessions().Entry(n).inUse);
}

TEST_F(ConsoleTest, ReleaseAtExitShowsEachRc) {
  Verbs().Script("csrlse", ScriptedResult().WithRc(-23));
  scratch_.Write("open.tcf", "cscons . . . . .\n");
  RunWith("", {"open.tcf"});
  // The rc -23 is shown, and this line is the last output.
  EXPECT_TRUE(Output().ends_with("\n\nCSRLSE (session: C1) Call   " + IdShown(1) + "  rc: -23\n"));
}

TEST_F(ConsoleTest, BlankIdShowsAsEmptyText) {
  // The id keeps its length but starts with a blank, and the list then shows nothing after the
  // label.
  Verbs().Script("cscons", ScriptedResult().WithId(" " + RawId(1).substr(1)));
  scratch_.Write("open.tcf", "cscons . . . . .\nshow\n");
  RunWith("", {"open.tcf"});
  EXPECT_NE(Output().find("C1   Call   convid : \n"), std::string::npos);
}

}  // namespace
