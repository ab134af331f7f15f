// The conversation verbs: cscons, csconr, cssend, csrecv, csrlse, csqrsp.
#include "client/api/frame.h"
#include "client/api/validate.h"
#include "tarncl.h"

namespace {

// Given as the kind to every Open, WithSession and OpenAndClose call below, so all six verbs here
// work on sessions of the conversation kind.
constexpr int kConversation = TARNSID::kConversation;

}  // namespace

extern "C" void cscons(std::int16_t* rc, char* csid, const TARNSECUR* secinfo, const std::int32_t* timeout,
                       const char* sendertag, const char* partner, const char* initiator) {
  // The first list holds the traced inputs and the second the traced outputs. csid sits with the
  // outputs because cscons hands it back. Fixed fields are traced at their width: 20 for
  // sendertag, 8 for partner and initiator.
  api::RunVerb({"cscons", __FILE__, __LINE__}, rc,
               {{"secinfo", APITRACE::kSecur, secinfo},
                {"timeout", APITRACE::kLong, timeout},
                {"sendertag", APITRACE::kFixed, sendertag, 20},
                {"partner", APITRACE::kFixed, partner, 8},
                {"initiator", APITRACE::kFixed, initiator, 8}},
               {{"csid", APITRACE::kConversationId, csid}},
               [&](api::Frame& frame) {
                 // Validation runs before any session exists. When it gives a code other than
                 // success, Check keeps that code as the verb's result and returns false, so the
                 // lambda ends with nothing opened.
                 if (!frame.Check(api::ValidateCscons(csid, secinfo, timeout, sendertag, partner, initiator))) return;
                 // The new session is marked as the sending side and given 1. csconr opens the
                 // same kind as the receiving side and gives 0.
                 frame.Open(kConversation, 1, api::Side::kSending, csid, [&](TARNSID* session) {
                   frame.Router().Cscons(session, rc, csid, secinfo, timeout, sendertag, partner, initiator);
                 });
               });
}

extern "C" void csconr(std::int16_t* rc, char* csid, const TARNSECUR* secinfo, const std::int32_t* timeout,
                       char* sendertag, const char* expediter, char* initiator) {
  // Unlike in cscons, sendertag and initiator are written back to the caller here, so they are
  // traced with the outputs. Only expediter is a fixed input.
  api::RunVerb({"csconr", __FILE__, __LINE__}, rc,
               {{"secinfo", APITRACE::kSecur, secinfo},
                {"timeout", APITRACE::kLong, timeout},
                {"expediter", APITRACE::kFixed, expediter, 8}},
               {{"csid", APITRACE::kConversationId, csid},
                {"sendertag", APITRACE::kFixed, sendertag, 20},
                {"initiator", APITRACE::kFixed, initiator, 8}},
               [&](api::Frame& frame) {
                 // Same order as cscons: nothing is opened unless every argument passes.
                 if (!frame.Check(api::ValidateCsconr(csid, secinfo, timeout, sendertag, expediter, initiator))) {
                   return;
                 }
                 frame.Open(kConversation, 0, api::Side::kReceiving, csid, [&](TARNSID* session) {
                   frame.Router().Csconr(session, rc, csid, secinfo, timeout, sendertag, expediter, initiator);
                 });
               });
}

extern "C" void cssend(std::int16_t* rc, const char* csid, const std::int32_t* len, const void* data) {
  // The data trace takes its length from len, so a bad len is traced as given before validation
  // refuses it.
  api::RunVerb({"cssend", __FILE__, __LINE__}, rc,
               {{"csid", APITRACE::kConversationId, csid},
                {"len", APITRACE::kLong, len},
                {"data", APITRACE::kData, data, 0, len}},
               {},
               [&](api::Frame& frame) {
                 if (!frame.Check(api::ValidateCssend(csid, len, data))) return;
                 // kGiveBack keeps the session listed after the send, so later verbs on the same
                 // csid find it. Of the verbs in this file, only csrlse uses kClose.
                 frame.WithSession(csid, kConversation, api::AfterUse::kGiveBack, [&](TARNSID* session) {
                   frame.Router().Cssend(session, rc, csid, len, data);
                 });
               });
}

extern "C" void csrecv(std::int16_t* rc, const char* csid, const std::int32_t* timeout, const std::int32_t* len_max,
                       std::int32_t* len, void* data) {
  // The data trace length comes from the output len and not from len_max, so only the part the
  // router filled is traced.
  api::RunVerb({"csrecv", __FILE__, __LINE__}, rc,
               {{"csid", APITRACE::kConversationId, csid},
                {"timeout", APITRACE::kLong, timeout},
                {"len_max", APITRACE::kLong, len_max}},
               {{"len", APITRACE::kLong, len}, {"data", APITRACE::kData, data, 0, len}},
               [&](api::Frame& frame) {
                 if (!frame.Check(api::ValidateCsrecv(csid, timeout, len_max, len, data))) return;
                 // Like cssend, the session is given back whatever the receive returned.
                 frame.WithSession(csid, kConversation, api::AfterUse::kGiveBack, [&](TARNSID* session) {
                   frame.Router().Csrecv(session, rc, csid, timeout, len_max, len, data);
                 });
               });
}

// The session goes whatever the release gave.
extern "C" void csrlse(std::int16_t* rc, const char* csid) {
  api::RunVerb({"csrlse", __FILE__, __LINE__}, rc, {{"csid", APITRACE::kConversationId, csid}}, {},
               [&](api::Frame& frame) {
                 if (!frame.Check(api::ValidateCsrlse(csid))) return;
                 frame.WithSession(csid, kConversation, api::AfterUse::kClose,
                                   [&](TARNSID* session) { frame.Router().Csrlse(session, rc, csid); });
               });
}

// Opens, sends one block, receives the answer and ends, in one request; never leaves a session.
extern "C" void csqrsp(std::int16_t* rc, char* csid, const TARNSECUR* secur, const std::int32_t* timeout,
                       const char* sendertag, const char* partner, const char* initiator, const std::int32_t* slen,
                       const void* sdata, const std::int32_t* rlen_max, std::int32_t* rlen, void* rdata) {
  // The parameter secur is traced under the name secinfo, as in cscons. csid, rlen and rdata are
  // outputs, and rdata is traced to the length in rlen.
  api::RunVerb({"csqrsp", __FILE__, __LINE__}, rc,
               {{"secinfo", APITRACE::kSecur, secur},
                {"timeout", APITRACE::kLong, timeout},
                {"sendertag", APITRACE::kFixed, sendertag, 20},
                {"partner", APITRACE::kFixed, partner, 8},
                {"initiator", APITRACE::kFixed, initiator, 8},
                {"slen", APITRACE::kLong, slen},
                {"sdata", APITRACE::kData, sdata, 0, slen},
                {"rlen_max", APITRACE::kLong, rlen_max}},
               {{"csid", APITRACE::kConversationId, csid},
                {"rlen", APITRACE::kLong, rlen},
                {"rdata", APITRACE::kData, rdata, 0, rlen}},
               [&](api::Frame& frame) {
                 if (!frame.Check(api::ValidateCsqrsp(csid, secur, timeout, sendertag, partner, initiator, slen, sdata,
                                                      rlen_max, rlen, rdata))) {
                   return;
                 }
                 // Unlike Open, no side and no csid are passed in; csid is only written by the
                 // router call, and the session ends with this call.
                 frame.OpenAndClose(kConversation, 1, [&](TARNSID* session) {
                   frame.Router().Csqrsp(session, rc, csid, secur, timeout, sendertag, partner, initiator, slen, sdata,
                                         rlen_max, rlen, rdata);
                 });
               });
}
