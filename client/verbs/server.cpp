// The verbs of the library's relation to the server: consrv, discsrv, tarnsi.
#include <cstring>

#include "client/api/fields.h"
#include "client/api/frame.h"
#include "tarncl.h"

// Opens the connection explicitly; the library stays in explicit mode from then on.
extern "C" void consrv(std::int16_t* rc, const char* server) {
  api::RunVerb({"consrv", __FILE__, __LINE__}, rc, {{"server", APITRACE::kString, server}}, {},
               [&](api::Frame& frame) {
                 frame.RemoveSessionsOfLostConnection();
                 if (!frame.Check(frame.SelectServer(server))) return;
                 frame.SetExplicitConnection();
                 frame.Router().Connect(rc);
                 if (frame.Code() != TARN_RC_SUCCESS) frame.Close(nullptr, true);
               });
}

// Closes the connection even with sessions open (they stay listed until the next consrv) and
// forgets the sign-in data and the server selection.
extern "C" void discsrv(std::int16_t* rc, const char* server) {
  api::RunVerb({"discsrv", __FILE__, __LINE__}, rc, {{"server", APITRACE::kString, server}}, {},
               [&](api::Frame& frame) {
                 TARNROT& router = frame.Router();
                 if (!router.Server()->IsConnected()) return;
                 frame.Close(nullptr, true);
                 api::LibraryLock lock(router);
                 router.ResetSignIn();
               });
}

// Stores the sign-in data for later connections; nothing is sent. Written under the library lock,
// so that a connection or a session start on another thread never reads it half written.
extern "C" void tarnsi(std::int16_t* rc, const char* userid, const char* password, const std::int32_t* seclen,
                       const void* secdata) {
  api::RunVerb({"tarnsi", __FILE__, __LINE__}, rc,
               {{"userid", APITRACE::kFixed, userid, api::kUserIdWidth},
                {"password", APITRACE::kConstant, "Hidden"},
                {"seclen", APITRACE::kLong, seclen},
                {"secdata", APITRACE::kData, secdata, 0, seclen}},
               {},
               [&](api::Frame& frame) {
                 TARNROT& router = frame.Router();
                 api::LibraryLock lock(router);
                 router.SetSignIn(userid, password);
                 if (secdata == nullptr) return;
                 const std::int32_t length = api::SecurityDataLength(seclen);
                 if (!router.SetSecurityDataSize(length)) {
                   if (length > 0) frame.Check(-TARN_RC_CL_MALLOC);
                   return;
                 }
                 std::memcpy(router.SecurityData(), secdata, static_cast<std::size_t>(length));
               });
}
