/*
 * Drives the client's plug-in loader, the authentication plug-in wrapper and the user plug-in
 * wrapper against two real shared libraries whose paths come from the build, plus one path that
 * cannot load. The fixture sends log output to the standard error stream; tests capture it, mask
 * its time and source line with Masked, and compare it with lines built by Line. Every test starts
 * and ends with no library loaded and the user plug-in's mode variable unset, so LoadedCount and
 * the plug-in's default behaviour start fresh. The authentication plug-in is steered by the
 * controls string passed to each call, the user plug-in by the kUserMode environment variable.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/memcls.h"
#include "client/include/tarncl.h"
#include "client/include/tarnplugin.h"
#include "client/plugins/clauth.h"
#include "client/plugins/cluser.h"
#include "client/plugins/pluginloader.h"

namespace {

// Both library paths are supplied by the build as macros; kMissingPlugin names a file that is not
// expected to exist, so loading it fails.
constexpr const char kAuthPlugin[] = AUTH_PLUGIN_PATH;
constexpr const char kUserPlugin[] = USER_PLUGIN_PATH;
constexpr const char kMissingPlugin[] = "/nonexistent/libnothing.so";
// Environment variable the user plug-in reads as its mode, such as "fail=init" or "prefix=P:";
// unset or empty gives the default that prepends USER=<name>;.
constexpr const char kUserMode[] = "TARN_EXAMPLE_USER_PLUGIN";

// A log line as it reaches the standard error stream, time and source line masked.
std::string Line(const char* module, const char* tag, const std::string& text) {
  // The format pads or cuts the module to 8 and the tag to 10 characters, so the head is at most
  // 23 characters plus the terminator; ("CLAUTH", "INITERR") gives "E CLAUTH   INITERR    <".
  char head[32];
  std::snprintf(head, sizeof head, "E %-8.8s %-10.10s <", module, tag);
  return "<time> " + std::string(head) + text + "> (<line>)\n";
}

// Replaces a date-and-time stamp to the millisecond with <time> and the numeric source line ending
// each log line with <line>, so captured output can match what Line builds; the regexes are static
// so they compile once.
std::string Masked(const std::string& captured) {
  static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
  static const std::regex line(R"(> \(\d+\)\n)");
  return std::regex_replace(std::regex_replace(captured, stamp, "<time>"), line, "> (<line>)\n");
}

// What one server object keeps for its authentication plug-in.
struct AuthServer {
  // Zero until the plug-in's Init has succeeded for this server object, then 1, after which the
  // wrapper skips Init.
  std::int32_t initialised = 0;
  // Starts as blanks; the plug-in writes its own state here, which a test reads back as "TOKENV1
  // ".
  char context[CLAUTH::kContextSize] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
};

// The security data of a connect request, with the room the request leaves for it.
struct ConnectData {
  // The text must fit in kConDataSize bytes; bytes is already built from its default initialiser
  // here, because it is declared before length.
  explicit ConnectData(const std::string& text) : length(static_cast<std::int32_t>(text.size())) {
    std::memcpy(bytes.data(), text.data(), text.size());
  }
  // Reads only length bytes, so it shows what a plug-in left after changing the length through the
  // pointer it was given.
  std::string Text() const { return std::string(reinterpret_cast<const char*>(bytes.data()), length); }
  // Sized to the full room of a request, not to the text, so a plug-in may lengthen the data up to
  // kConDataSize.
  std::vector<unsigned char> bytes = std::vector<unsigned char>(CLAUTH::kConDataSize);
  std::int32_t length;
};

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LOG::RegisterSystemLog(nullptr);  // messages go to the standard error stream
    // Unloading here makes LoadedCount start at zero in every test, and clearing the variable puts
    // the user plug-in in its default mode.
    PLUGLDR::UnloadAll();
    unsetenv(kUserMode);
  }
  // Repeats the cleanup so a library loaded or a mode set by one test does not reach the next.
  void TearDown() override {
    PLUGLDR::UnloadAll();
    unsetenv(kUserMode);
  }

  // Every connect uses server name "TARNSRV" and password "secret"; the plug-in may rewrite
  // data.bytes and data.length in place, while server.initialised and server.context carry Init's
  // outcome across calls on one server object.
  std::int16_t Connect(AuthServer& server, const char* controls, ConnectData& data,
                       const char* plugin = kAuthPlugin) {
    return CLAUTH::StartConnect(plugin, "TARNSRV", &server.initialised, server.context, "secret",
                                controls, data.bytes.data(), &data.length);
  }
  // The wrapper maps the plug-in's ConRsp result to a return code: 1 gives TARN_RC_SUCCESS, -4
  // gives -TARN_RC_AUTH_REJECT and 0 gives -TARN_RC_AUTH_ERROR.
  std::int16_t Reply(AuthServer& server, const char* controls, const std::string& reply) {
    return CLAUTH::CheckReply(kAuthPlugin, "TARNSRV", server.context, "secret", controls,
                              reinterpret_cast<const unsigned char*>(reply.data()),
                              static_cast<std::int32_t>(reply.size()));
  }
};

std::int32_t CallUserInit(const char* library, int kind = PLUGLDR::kCluser) {
  // Pre-filled so the expectation below proves Call empties the buffer before calling the entry
  // point.
  char message[PLUGLDR::kMessageSize] = "left over";
  std::int32_t one = 1;
  // The single argument word is the address of an integer holding 1, packed by PLUGLDR::Word.
  std::intptr_t argv[TARN_USER_INIT_ARGC] = {PLUGLDR::Word(&one)};
  // Loads the library on first use and returns the entry point's result, or a loader code such as
  // TARN_PLUGIN_NOT_LOADED or TARN_PLUGIN_NO_ENTRY.
  const std::int32_t result = PLUGLDR::Call(kind, library, TARN_USER_INIT, message, TARN_USER_INIT_ARGC, argv);
  EXPECT_STREQ(message, "") << "the message buffer is emptied before the call";
  return result;
}

TEST_F(PluginTest, LoaderLoadsEachNameOnceAndListsEverySpellingApart) {
  EXPECT_EQ(CallUserInit(kUserPlugin), TARN_PLUGIN_OK);
  EXPECT_EQ(CallUserInit(kUserPlugin), TARN_PLUGIN_OK);
  EXPECT_EQ(PLUGLDR::LoadedCount(), 1);
  const std::filesystem::path path(kUserPlugin);
  // The same file reached through "dir/./name" becomes a second entry, so the loader keys entries
  // by the spelling given, not by the file.
  const std::string otherSpelling = (path.parent_path() / "." / path.filename()).string();
  EXPECT_EQ(CallUserInit(otherSpelling.c_str()), TARN_PLUGIN_OK);
  EXPECT_EQ(PLUGLDR::LoadedCount(), 2);
  PLUGLDR::UnloadAll();
  EXPECT_EQ(PLUGLDR::LoadedCount(), 0);
  EXPECT_EQ(CallUserInit(kUserPlugin), TARN_PLUGIN_OK) << "loads again after an unload";
}

TEST_F(PluginTest, LoaderResultsForLibrariesThatCannotServe) {
  struct Case {
    int kind;
    const char* library;
    std::int32_t result;
  };
  // Missing, empty and null names are not loaded; a library that loads but lacks the entry for the
  // kind asked, or a kind of kKindCount or -1, gives TARN_PLUGIN_NO_ENTRY.
  const Case cases[] = {
      {PLUGLDR::kCluser, kMissingPlugin, TARN_PLUGIN_NOT_LOADED},
      {PLUGLDR::kCluser, "", TARN_PLUGIN_NOT_LOADED},
      {PLUGLDR::kCluser, nullptr, TARN_PLUGIN_NOT_LOADED},
      {PLUGLDR::kClauth, kUserPlugin, TARN_PLUGIN_NO_ENTRY},
      {PLUGLDR::kCluser, kAuthPlugin, TARN_PLUGIN_NO_ENTRY},
      {PLUGLDR::kTrnsecpl, kAuthPlugin, TARN_PLUGIN_NO_ENTRY},
      {PLUGLDR::kKindCount, kAuthPlugin, TARN_PLUGIN_NO_ENTRY},
      {-1, kAuthPlugin, TARN_PLUGIN_NO_ENTRY},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CallUserInit(c.library, c.kind), c.result)
        << (c.library != nullptr ? c.library : "null") << " kind " << c.kind;
  }
  // Both real libraries loaded and stay listed though each lacked the entry asked for; the three
  // names that failed to load add nothing.
  EXPECT_EQ(PLUGLDR::LoadedCount(), 2) << "a library without the entry point stays listed";
}

TEST_F(PluginTest, AuthInitRunsOncePerServerObject) {
  AuthServer first;
  AuthServer second;
  testing::internal::CaptureStderr();
  // first is connected twice and second once; Init runs only on the first connect of each server
  // object.
  for (AuthServer* server : {&first, &first, &second}) {
    ConnectData data("");
    // With "note=init" Init returns 1 with a message, which the wrapper logs as INITERR while the
    // connect still succeeds.
    EXPECT_EQ(Connect(*server, "note=init", data), TARN_RC_SUCCESS);
    // Empty data gets the token with no separator, unlike "ABC;TOKEN=secret" when data is present.
    EXPECT_EQ(data.Text(), "TOKEN=secret");
  }
  const std::string noted = Line("CLAUTH", "INITERR",
                                 "Plug-in " + std::string(kAuthPlugin) + ":(Init): rc = 1, msg = 'init noted'");
  // Only two reports, one per server object, so the repeat connect on first skipped Init.
  EXPECT_EQ(Masked(testing::internal::GetCapturedStderr()), noted + noted);
  EXPECT_EQ(first.initialised, 1);
  // The whole context as the plug-in left it, trailing blank included.
  EXPECT_EQ(std::string(first.context, sizeof first.context), "TOKENV1 ");
  EXPECT_EQ(PLUGLDR::LoadedCount(), 1);
}

TEST_F(PluginTest, AuthInitFailureFailsEveryConnectUntilInitSucceeds) {
  AuthServer server;
  ConnectData data("ABC");
  testing::internal::CaptureStderr();
  // A failed Init fails the connect and leaves initialised at 0, so the second connect tries Init
  // again and logs a second report.
  EXPECT_EQ(Connect(server, "fail=init", data), -TARN_RC_AUTH_ERROR);
  EXPECT_EQ(Connect(server, "fail=init", data), -TARN_RC_AUTH_ERROR);
  const std::string refused = Line("CLAUTH", "INITERR",
                                   "Plug-in " + std::string(kAuthPlugin) + ":(Init): rc = 0, msg = 'init refused'");
  EXPECT_EQ(Masked(testing::internal::GetCapturedStderr()), refused + refused);
  EXPECT_EQ(server.initialised, 0);
  EXPECT_EQ(data.Text(), "ABC") << "Con is not called after a failed Init";
  EXPECT_EQ(Connect(server, "", data), TARN_RC_SUCCESS);
  EXPECT_EQ(server.initialised, 1);
}

TEST_F(PluginTest, AuthConRewritesTheSecurityDataOfTheRequest) {
  AuthServer server;
  ConnectData data("ABC");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Connect(server, "", data), TARN_RC_SUCCESS);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Con appends a separator and the token: 3 bytes plus 1 plus 12 gives length 16.
  EXPECT_EQ(data.Text(), "ABC;TOKEN=secret");
  EXPECT_EQ(data.length, 16);
}

TEST_F(PluginTest, AuthFailuresGiveTheirCodesAndReports) {
  struct Case {
    const char* plugin;
    const char* controls;
    std::int16_t code;
    std::string report;
  };
  const std::string auth = std::string("Plug-in ") + kAuthPlugin;
  // A path that does not load reports Init rc -1, a library without the authentication entry rc
  // -2, a refused Con rc 0, and a bad length from Con rc -5; every case returns
  // -TARN_RC_AUTH_ERROR.
  const Case cases[] = {
      {kMissingPlugin, "", -TARN_RC_AUTH_ERROR,
       Line("CLAUTH", "INITERR", std::string("Plug-in ") + kMissingPlugin + ":(Init): rc = -1, msg = ''")},
      {kUserPlugin, "", -TARN_RC_AUTH_ERROR,
       Line("CLAUTH", "INITERR", std::string("Plug-in ") + kUserPlugin + ":(Init): rc = -2, msg = ''")},
      {kAuthPlugin, "fail=con", -TARN_RC_AUTH_ERROR,
       Line("CLAUTH", "CONERR", auth + ":(Con): rc = 0, msg = 'con refused'")},
      // A length beyond the request's room is refused, and the request keeps its own.
      {kAuthPlugin, "fail=length", -TARN_RC_AUTH_ERROR,
       Line("CLAUTH", "CONERR", auth + ":(Con): rc = -5, msg = ''")},
  };
  for (const Case& c : cases) {
    // A fresh server object each time, so Init runs and can be the failing step.
    AuthServer server;
    ConnectData data("ABC");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Connect(server, c.controls, data, c.plugin), c.code) << c.plugin << " " << c.controls;
    EXPECT_EQ(Masked(testing::internal::GetCapturedStderr()), c.report);
    // No failure changes the request's length from the original 3.
    EXPECT_EQ(data.length, 3) << c.controls;
  }
}

TEST_F(PluginTest, AuthReplyCheckAcceptsRejectsOrErrs) {
  struct Case {
    const char* controls;
    std::string reply;
    std::int32_t pluginResult;
    std::int16_t code;
    std::string report;
  };
  const std::string auth = std::string("Plug-in ") + kAuthPlugin;
  // Without an expect control any reply is accepted; with one the reply must match exactly, so one
  // extra byte gives -4.
  const Case cases[] = {
      {"expect=WELCOME", "WELCOME", 1, TARN_RC_SUCCESS, ""},
      {"", "anything", 1, TARN_RC_SUCCESS, ""},
      {"expect=WELCOME", "WELCOMEX", -4, -TARN_RC_AUTH_REJECT,
       Line("CLAUTH", "CONRSPERR", auth + ":(ConRsp): rc = -4, msg = 'unexpected reply'")},
      {"fail=conrsp", "WELCOME", 0, -TARN_RC_AUTH_ERROR,
       Line("CLAUTH", "CONRSPERR", auth + ":(ConRsp): rc = 0, msg = 'conrsp refused'")},
  };
  for (const Case& c : cases) {
    AuthServer server;
    ConnectData data("");
    // Connecting first leaves the context as Init and Con wrote it; this output is not captured.
    ASSERT_EQ(Connect(server, "", data), TARN_RC_SUCCESS);
    testing::internal::CaptureStderr();
    // ConRsp returns the plug-in's raw result and CheckReply the mapped code; each call logs the
    // same report, hence the doubled expectation.
    EXPECT_EQ(CLAUTH::ConRsp(kAuthPlugin, "TARNSRV", server.context, "secret", c.controls,
                             reinterpret_cast<const unsigned char*>(c.reply.data()),
                             static_cast<std::int32_t>(c.reply.size())),
              c.pluginResult)
        << c.controls;
    EXPECT_EQ(Reply(server, c.controls, c.reply), c.code) << c.controls;
    EXPECT_EQ(Masked(testing::internal::GetCapturedStderr()), c.report + c.report);
  }
}

// The sign-in data as the router keeps it: a block of the tracked pool and its length.
struct SignIn {
  // An empty text leaves data null with length 0, which the user plug-in accepts as input.
  explicit SignIn(const std::string& text) : length(static_cast<std::int32_t>(text.size())) {
    if (text.empty()) return;
    // Taken from the tracked pool so MEMCLS::BlockCount shows whether a plug-in that swaps the
    // block frees the old one.
    data = static_cast<unsigned char*>(TARN_ALLOC(static_cast<std::int64_t>(text.size())));
    std::memcpy(data, text.data(), text.size());
  }
  // Frees whatever block data points at by then, which may be one the plug-in put in place of the
  // original.
  ~SignIn() { TARN_FREE(data); }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(data), length); }
  unsigned char* data = nullptr;
  std::int32_t length;
};

TEST_F(PluginTest, UserPlugInRewritesTheSignInDataOnlyWhenItSucceeds) {
  struct Case {
    const char* mode;
    const char* before;
    std::int32_t result;
    const char* after;
    std::string report;
  };
  const std::string user = std::string("Plug-in ") + kUserPlugin;
  // By default SesCon prepends "USER=<name>;", even to empty data; prefix= puts its own text there
  // instead, replace= swaps the whole data, rc 1 with a message is logged but succeeds, and every
  // failure, Init's included, leaves the data as it was.
  const Case cases[] = {
      {"", "SECRET", 1, "USER=fred;SECRET", ""},
      {"", "", 1, "USER=fred;", ""},
      {"prefix=P:", "SECRET", 1, "P:SECRET", ""},
      {"replace=NEW", "SECRET", 1, "NEW", ""},
      {"note=sescon", "SECRET", 1, "USER=fred;SECRET",
       Line("CLUSER", "SESCONERR", user + ":(SesCon): rc = 1, msg = 'sescon noted'")},
      {"fail=sescon", "SECRET", 0, "SECRET",
       Line("CLUSER", "SESCONERR", user + ":(SesCon): rc = 0, msg = 'sescon refused'")},
      {"fail=length", "SECRET", TARN_PLUGIN_BAD_LENGTH, "SECRET",
       Line("CLUSER", "SESCONERR", user + ":(SesCon): rc = -5, msg = ''")},
      {"fail=init", "SECRET", 0, "SECRET",
       Line("CLUSER", "INITERR", user + ":(Init): rc = 0, msg = 'init refused'")},
  };
  // Loading first keeps the loader's own allocations out of the count taken next.
  ASSERT_EQ(CallUserInit(kUserPlugin), TARN_PLUGIN_OK);  // the loader's own blocks are not counted
  const std::int32_t blocksBefore = MEMCLS::BlockCount();
  for (const Case& c : cases) {
    // The loaded plug-in picks up the new mode on each call, so one load serves every case.
    setenv(kUserMode, c.mode, 1);
    std::int32_t initialised = 0;
    {
      // The inner scope destroys signIn, freeing its block, before the block count is compared.
      SignIn signIn(c.before);
      testing::internal::CaptureStderr();
      EXPECT_EQ(CLUSER::SessionStart(kUserPlugin, &initialised, "fred", "pw", &signIn.data, &signIn.length),
                c.result)
          << c.mode;
      EXPECT_EQ(Masked(testing::internal::GetCapturedStderr()), c.report) << c.mode;
      EXPECT_EQ(signIn.Text(), c.after) << c.mode;
    }
    EXPECT_EQ(initialised, std::strcmp(c.mode, "fail=init") != 0 ? 1 : 0) << c.mode;
    // An equal count means neither the original nor any replacement block was leaked.
    EXPECT_EQ(MEMCLS::BlockCount(), blocksBefore) << c.mode;
  }
}

TEST_F(PluginTest, UserInitRunsOncePerServerObjectAndAgainAfterFailing) {
  SignIn signIn("");
  const std::string user = std::string("Plug-in ") + kUserPlugin;
  // One sign-in block serves both modes, so its final text records every SesCon that ran.
  for (const char* mode : {"note=init", "fail=init"}) {
    setenv(kUserMode, mode, 1);
    std::int32_t initialised = 0;
    testing::internal::CaptureStderr();
    CLUSER::SessionStart(kUserPlugin, &initialised, "fred", "pw", &signIn.data, &signIn.length);
    CLUSER::SessionStart(kUserPlugin, &initialised, "fred", "pw", &signIn.data, &signIn.length);
    const std::string captured = Masked(testing::internal::GetCapturedStderr());
    if (std::strcmp(mode, "note=init") == 0) {
      // Only the first call ran Init, since the flag was set by the second.
      EXPECT_EQ(captured, Line("CLUSER", "INITERR", user + ":(Init): rc = 1, msg = 'init noted'"));
    } else {
      const std::string refused = Line("CLUSER", "INITERR", user + ":(Init): rc = 0, msg = 'init refused'");
      // A failing Init runs and logs again on the second call, and SesCon runs on neither.
      EXPECT_EQ(captured, refused + refused);
    }
  }
  // Both note=init calls ran SesCon: "" became "USER=fred;" and then "USER=fred;USER=fred;"; the
  // fail=init calls left it alone.
  EXPECT_EQ(signIn.Text(), "USER=fred;USER=fred;");
}

TEST_F(PluginTest, EmptyPlugInNameLoadsAndCallsNothing) {
  AuthServer server;
  ConnectData data("ABC");
  SignIn signIn("SECRET");
  std::int32_t userInitialised = 0;
  testing::internal::CaptureStderr();
  // An empty or null plug-in name makes each wrapper succeed without loading, logging, touching
  // the data or setting any initialised flag.
  EXPECT_EQ(Connect(server, "", data, ""), TARN_RC_SUCCESS);
  EXPECT_EQ(CLAUTH::CheckReply(nullptr, "TARNSRV", server.context, "", "", nullptr, 0), TARN_RC_SUCCESS);
  EXPECT_EQ(CLUSER::SessionStart("", &userInitialised, "fred", "pw", &signIn.data, &signIn.length), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(data.Text(), "ABC");
  EXPECT_EQ(signIn.Text(), "SECRET");
  EXPECT_EQ(server.initialised + userInitialised, 0);
  EXPECT_EQ(PLUGLDR::LoadedCount(), 0);
}

// Two threads reach the loader at once, as a connection start and a session start on two threads do: both
// libraries load once each, and every call sees its own data.
TEST_F(PluginTest, ConcurrentCallsThroughTheLoader) {
  constexpr int kRounds = 100;
  // The barrier releases both threads together so their first calls reach the loader at the same
  // moment.
  std::barrier start(2);
  auto work = [&](const std::string& name) {
    start.arrive_and_wait();
    for (int round = 0; round < kRounds; ++round) {
      AuthServer server;
      // Each round has its own server object and data, and the thread's name as user name, so a
      // mix-up between threads shows in the texts, such as "USER=first;first".
      ConnectData data(name);
      EXPECT_EQ(Connect(server, "", data), TARN_RC_SUCCESS);
      EXPECT_EQ(data.Text(), name + ";TOKEN=secret");
      SignIn signIn(name);
      std::int32_t initialised = 0;
      EXPECT_EQ(CLUSER::SessionStart(kUserPlugin, &initialised, name.c_str(), "pw", &signIn.data,
                                     &signIn.length),
                1);
      EXPECT_EQ(signIn.Text(), "USER=" + name + ";" + name);
    }
  };
  std::thread first(work, "first");
  std::thread second(work, "second");
  first.join();
  second.join();
  // Despite the races, each library is listed once.
  EXPECT_EQ(PLUGLDR::LoadedCount(), 2);
}

}  // namespace
