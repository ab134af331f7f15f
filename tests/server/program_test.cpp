// The program: its first line tells where it listens, it serves, and SIGTERM stops it cleanly.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

#include "server/server_fixture.h"

// Passed to posix_spawn so that the server runs with the test's environment.
extern char** environ;

namespace {

struct Program {
  pid_t pid = -1;
  FILE* output = nullptr;
};

// Starts the server binary with `arguments` and its standard output sent into a pipe. The test
// reads that pipe through `output` and later reaps the child with ExitStatus.
Program Launch(std::vector<std::string> arguments) {
  int pipeEnds[2];
  Program program;
  // If the pipe fails, pid stays -1, which the callers' ASSERT_GT(pid, 0) catches.
  if (pipe(pipeEnds) != 0) return program;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard output becomes the pipe's write end, and the read end is closed there.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  arguments.insert(arguments.begin(), TARNSERVER_PROGRAM);
  std::vector<char*> argv;
  // The argv pointers point into `arguments`, which outlives the posix_spawn call.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn(&program.pid, TARNSERVER_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end, so reading the pipe ends once the child exits.
  close(pipeEnds[1]);
  program.output = fdopen(pipeEnds[0], "r");
  return program;
}

int ExitStatus(const Program& program) {
  int status = 0;
  waitpid(program.pid, &status, 0);
  fclose(program.output);
  // Gives -1 when the child was ended by a signal, so an expected 0 after SIGTERM means the
  // program caught it and exited normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(ProgramTest, PrintsWhereItListensServesAndStopsOnSigterm) {
  // Port 0 leaves the choice of port to the system; the port actually used is read back from the
  // first line of output.
  Program program = Launch({"--port", "0", "--name", "PROGSRV"});
  ASSERT_GT(program.pid, 0);
  char line[200] = {};
  ASSERT_NE(fgets(line, sizeof line, program.output), nullptr);
  unsigned port = 0;
  ASSERT_EQ(std::sscanf(line, "listening on 127.0.0.1:%u\n", &port), 1) << line;

  rawtarn::RawClient client;
  ASSERT_TRUE(client.Connect(static_cast<uint16_t>(port)));
  EXPECT_EQ(client.Call(rawtarn::StartMessage()).Number(12, 5), 1);
  EXPECT_EQ(client.Call(rawtarn::Csqrsp("00000001", "ECHO", 10, "hi")).Id().substr(0, 8), "PROGSRV ");

  kill(program.pid, SIGTERM);
  EXPECT_EQ(ExitStatus(program), 0);
}

TEST(ProgramTest, AuthenticationOptionsAreTakenFromTheCommandLine) {
  Program program = Launch({"--port", "0", "--auth-token", "abc", "--auth-answer", "OK"});
  ASSERT_GT(program.pid, 0);
  char line[200] = {};
  ASSERT_NE(fgets(line, sizeof line, program.output), nullptr);
  unsigned port = 0;
  ASSERT_EQ(std::sscanf(line, "listening on 127.0.0.1:%u\n", &port), 1) << line;
  for (const char* authData : {"TOKEN=wrong", "TOKEN=abc"}) {
    rawtarn::RawClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(port)));
    rawtarn::Reply reply = client.Call(rawtarn::StartMessage("TARNSRV", authData));
    // Index 6 is the first byte after "TOKEN=", which separates "TOKEN=abc" (expect '3') from
    // "TOKEN=wrong" (expect 'E').
    EXPECT_EQ(reply.Flag(), authData[6] == 'a' ? '3' : 'E') << authData;
  }
  kill(program.pid, SIGTERM);
  EXPECT_EQ(ExitStatus(program), 0);
}

TEST(ProgramTest, RefusesArgumentsItDoesNotKnow) {
  // Each set must make the program exit with code 2. The sets include a port above 65535, a --port
  // with no value, an empty token and a token containing ';'.
  for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
           {"--port", "70000"}, {"--message-limit", "100"}, {"--tls-cert", "x.pem"}, {"--bogus", "1"}, {"--port"},
           {"--auth-token", ""}, {"--auth-token", "a;b"}}) {
    Program program = Launch(arguments);
    ASSERT_GT(program.pid, 0);
    EXPECT_EQ(ExitStatus(program), 2) << arguments[0];
  }
}
