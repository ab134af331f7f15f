// The distribution verbs: dscons, dsconr, dssend, dsrecv, dsrlse, dsrcns, dsprls.
#include "client/api/frame.h"
#include "client/api/validate.h"
#include "tarncl.h"

namespace {

// Given as the kind to every Open and WithSession call below, so these verbs work on sessions of
// the distribution kind.
constexpr int kDistribution = TARNSID::kDistribution;

// Records are written only by the side that opened the distribution with dscons, and read only by
// the other: -14 for a verb on the wrong side.
bool OnSide(api::Frame& frame, const TARNSID* session, bool sending) {
  // Example: dssend on a session opened by dsconr. SendingSide() is 0, so (0 != 0) == true is
  // false and Check records -TARN_RC_INVVERB and returns false, so the router is not called. On
  // the right side, TARN_RC_SUCCESS passes and Check returns true.
  return frame.Check((session->SendingSide() != 0) == sending ? static_cast<std::int16_t>(TARN_RC_SUCCESS)
                                                               : static_cast<std::int16_t>(-TARN_RC_INVVERB));
}

}  // namespace

extern "C" void dscons(std::int16_t* rc, char* dsid, const TARNSECUR* secinfo, const std::int32_t* timeout,
                       const char* sendertag, const char* partner, const TARNRECEIPT* receipt, const char* prio,
                       const char* initiator) {
  // receipt has its own trace kind. prio is a one-byte fixed field, and partner and initiator are
  // 8 bytes wide.
  api::RunVerb({"dscons", __FILE__, __LINE__}, rc,
               {{"secinfo", APITRACE::kSecur, secinfo},
                {"timeout", APITRACE::kLong, timeout},
                {"sendertag", APITRACE::kFixed, sendertag, 20},
                {"partner", APITRACE::kFixed, partner, 8},
                {"receipt", APITRACE::kReceipt, receipt},
                {"prio", APITRACE::kFixed, prio, 1},
                {"initiator", APITRACE::kFixed, initiator, 8}},
               {{"dsid", APITRACE::kConversationId, dsid}},
               [&](api::Frame& frame) {
                 // All eight arguments are validated before a session is opened; a failing code
                 // ends the verb with none.
                 if (!frame.Check(
                         api::ValidateDscons(dsid, secinfo, timeout, sendertag, partner, receipt, prio, initiator))) {
                   return;
                 }
                 // Opened as the sending side with 1, the side that OnSide later lets write
                 // records.
                 frame.Open(kDistribution, 1, api::Side::kSending, dsid, [&](TARNSID* session) {
                   frame.Router().Dscons(session, rc, dsid, secinfo, timeout, sendertag, partner, receipt, prio,
                                         initiator);
                 });
               });
}

extern "C" void dsconr(std::int16_t* rc, char* dsid, const TARNSECUR* secinfo, const std::int32_t* timeout,
                       char* sendertag, const char* expediter, char* dstype, char* initiator) {
  // dstype comes back as one byte, along with sendertag and initiator, so all three are traced as
  // outputs.
  api::RunVerb({"dsconr", __FILE__, __LINE__}, rc,
               {{"secinfo", APITRACE::kSecur, secinfo},
                {"timeout", APITRACE::kLong, timeout},
                {"expediter", APITRACE::kFixed, expediter, 8}},
               {{"dsid", APITRACE::kConversationId, dsid},
                {"sendertag", APITRACE::kFixed, sendertag, 20},
                {"dstype", APITRACE::kFixed, dstype, 1},
                {"initiator", APITRACE::kFixed, initiator, 8}},
               [&](api::Frame& frame) {
                 if (!frame.Check(
                         api::ValidateDsconr(dsid, secinfo, timeout, sendertag, expediter, dstype, initiator))) {
                   return;
                 }
                 // Opened as the receiving side with 0, the side that OnSide later lets read.
                 frame.Open(kDistribution, 0, api::Side::kReceiving, dsid, [&](TARNSID* session) {
                   frame.Router().Dsconr(session, rc, dsid, secinfo, timeout, sendertag, expediter, dstype, initiator);
                 });
               });
}

extern "C" void dssend(std::int16_t* rc, const char* dsid, const std::int32_t* len, const void* data) {
  api::RunVerb({"dssend", __FILE__, __LINE__}, rc,
               {{"dsid", APITRACE::kDistributionId, dsid},
                {"len", APITRACE::kLong, len},
                {"data", APITRACE::kData, data, 0, len}},
               {},
               [&](api::Frame& frame) {
                 if (!frame.Check(api::ValidateDssend(dsid, len, data))) return;
                 frame.WithSession(dsid, kDistribution, api::AfterUse::kGiveBack, [&](TARNSID* session) {
                   // The side check needs the found session, so it runs inside the lambda. A
                   // refused dssend still goes through kGiveBack rather than closing the session.
                   if (OnSide(frame, session, true)) frame.Router().Dssend(session, rc, dsid, len, data);
                 });
               });
}

extern "C" void dsrecv(std::int16_t* rc, const char* dsid, const std::int32_t* len_max, std::int32_t* len,
                       void* data) {
  // Unlike csrecv, there is no timeout argument; the data trace length comes from the output len.
  api::RunVerb({"dsrecv", __FILE__, __LINE__}, rc,
               {{"dsid", APITRACE::kDistributionId, dsid}, {"len_max", APITRACE::kLong, len_max}},
               {{"len", APITRACE::kLong, len}, {"data", APITRACE::kData, data, 0, len}},
               [&](api::Frame& frame) {
                 if (!frame.Check(api::ValidateDsrecv(dsid, len_max, len, data))) return;
                 frame.WithSession(dsid, kDistribution, api::AfterUse::kGiveBack, [&](TARNSID* session) {
                   // Only a session whose SendingSide() is 0 may read; on a dscons session this
                   // ends with -TARN_RC_INVVERB.
                   if (OnSide(frame, session, false)) frame.Router().Dsrecv(session, rc, dsid, len_max, len, data);
                 });
               });
}

// The session goes whatever the release gave.
extern "C" void dsrlse(std::int16_t* rc, const char* dsid, const std::int16_t* rvalue) {
  api::RunVerb({"dsrlse", __FILE__, __LINE__}, rc,
               {{"dsid", APITRACE::kDistributionId, dsid}, {"rvalue", APITRACE::kShort, rvalue}}, {},
               [&](api::Frame& frame) {
                 // rvalue is validated together with dsid before the session is looked up.
                 if (!frame.Check(api::ValidateDsrlse(dsid, rvalue))) return;
                 frame.WithSession(dsid, kDistribution, api::AfterUse::kClose,
                                   [&](TARNSID* session) { frame.Router().Dsrlse(session, rc, dsid, rvalue); });
               });
}

// Resumes a distribution by its id. One the process has open already is refused (-85) and left
// as it was.
extern "C" void dsrcns(std::int16_t* rc, char* dsid, const TARNSECUR* secinfo, char* partner, char* initiator) {
  api::RunVerb({"dsrcns", __FILE__, __LINE__}, rc,
               {{"dsid", APITRACE::kDistributionId, dsid},
                {"secinfo", APITRACE::kSecur, secinfo},
                {"partner", APITRACE::kFixed, partner, 8},
                {"initiator", APITRACE::kFixed, initiator, 8}},
               {{"dsid", APITRACE::kDistributionId, dsid},
                {"partner", APITRACE::kFixed, partner, 8},
                {"initiator", APITRACE::kFixed, initiator, 8}},
               [&](api::Frame& frame) {
                 if (!frame.Check(api::ValidateDsrcns(dsid, secinfo, partner, initiator))) return;
                 // The check comes after validation, so a malformed dsid reports its validation
                 // code and not -TARN_RC_SESSION_IN_USE.
                 if (frame.IsOpen(dsid, kDistribution)) {
                   frame.Check(-TARN_RC_SESSION_IN_USE);
                   return;
                 }
                 // Resumed with 1, as dscons passes, but as the receiving side.
                 frame.Open(kDistribution, 1, api::Side::kReceiving, dsid, [&](TARNSID* session) {
                   frame.Router().Dsrcns(session, rc, dsid, secinfo, partner, initiator);
                 });
               });
}

extern "C" void dsprls(std::int16_t* rc, const char* dsid) {
  api::RunVerb({"dsprls", __FILE__, __LINE__}, rc, {{"dsid", APITRACE::kDistributionId, dsid}}, {},
               [&](api::Frame& frame) {
                 if (!frame.Check(api::ValidateDsprls(dsid))) return;
                 // Unlike dsrlse, dsprls uses kGiveBack, so the session stays listed after the
                 // call.
                 frame.WithSession(dsid, kDistribution, api::AfterUse::kGiveBack,
                                   [&](TARNSID* session) { frame.Router().Dsprls(session, rc, dsid); });
               });
}
