/*
 * Test doubles for the library's verbs, all sharing the one VerbDoubles instance. Each double
 * turns its arguments into one text line ("verb field|field|...") and passes it to Record, then
 * takes its result from a per-verb queue filled by Script; Next hands out a default ScriptedResult
 * once the queue is empty. Connecting doubles write a scripted or freshly counted 34-character id
 * into the caller's buffer on rc 1, and receiving doubles copy scripted data after checking it
 * against the caller's maximum. Table hands the doubles to the console, and Reset clears the
 * recorded calls, the queues and the id counter between tests.
 */
#include "testconsole/verb_doubles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

VerbDoubles& D() { return VerbDoubles::Instance(); }

// A fixed-width input as the library reads it: up to the width or a NUL.
std::string Field(const char* field, size_t width) {
  if (field == nullptr) return "(null)";
  return std::string(field, strnlen(field, width));
}

std::string Number(const int32_t* value) { return value == nullptr ? "(null)" : std::to_string(*value); }

std::string Secur(const TARNSECUR* secur) {
  if (secur == nullptr) return "(null)";
  // Logs the length, a colon and at most 99 bytes of data: usdlen 3 with "abc" gives "3:abc".
  return std::to_string(secur->usdlen) + ":" + std::string(secur->usdata, std::min<size_t>(secur->usdlen, 99));
}

std::string Bytes(const void* data, const int32_t* length) {
  if (data == nullptr || length == nullptr || *length < 0) return "(null)";
  // Copies exactly *length bytes, NULs included, so "AB\0CD" with length 5 logs all five bytes.
  return std::string(static_cast<const char*>(data), static_cast<size_t>(*length));
}

// An output field the library writes blank-padded, without a terminator.
void PutField(char* field, size_t width, const std::string& value) {
  if (field == nullptr) return;
  // Blank-fills the whole width first, then copies at most width bytes: "TARN_RC_X" in 24 gives 9
  // letters and 15 blanks, and a longer value is cut off.
  std::memset(field, ' ', width);
  std::memcpy(field, value.data(), std::min(width, value.size()));
}

// Writes the scripted id into a connecting verb's id on success.
int16_t Connect(const std::string& verb, char* id) {
  // Takes one scripted result; on any rc but 1 the id buffer is left as the caller passed it.
  ScriptedResult r = D().Next(verb);
  // The counter moves only when no id is scripted, so a scripted id leaves the next fresh id
  // unchanged.
  if (r.rc == 1) PutField(id, 34, r.id.empty() ? D().FreshId() : r.id);
  return r.rc;
}

// Writes the scripted data of a receiving verb, as much as len_max allows.
int16_t Receive(const std::string& verb, const int32_t* lenMax, int32_t* len, void* data) {
  ScriptedResult r = D().Next(verb);
  if (r.rc != 1) return r.rc;
  const size_t size = r.data.size();
  *len = static_cast<int32_t>(size);
  if (static_cast<int64_t>(size) > *lenMax) return -TARN_RC_DAO;
  std::memcpy(data, r.data.data(), size);
  return r.rc;
}

void Consrv(int16_t* rc, const char* server) {
  D().Record("consrv " + Field(server, 100));
  *rc = D().Next("consrv").rc;
}

void Discsrv(int16_t* rc, const char* server) {
  D().Record("discsrv " + Field(server, 100));
  *rc = D().Next("discsrv").rc;
}

void Tarnsi(int16_t* rc, const char* userid, const char* password, const int32_t* seclen, const void* secdata) {
  D().Record("tarnsi " + Field(userid, 24) + "|" + Field(password, 16) + "|" + Number(seclen) + "|" +
             Bytes(secdata, seclen));
  *rc = D().Next("tarnsi").rc;
}

// Neither records nor takes a scripted result; rc -23 gives the description "text -23", padded to
// 48.
void Tarnrc(int16_t* rc, char* symbol, char* descr) {
  PutField(symbol, 24, "TARN_RC_X");
  PutField(descr, 48, "text " + std::to_string(*rc));
}

void Cscons(int16_t* rc, char* csid, const TARNSECUR* secinfo, const int32_t* timeout, const char* sendertag,
            const char* partner, const char* initiator) {
  D().Record("cscons " + Secur(secinfo) + "|" + Number(timeout) + "|" + Field(sendertag, 20) + "|" +
             Field(partner, 8) + "|" + Field(initiator, 8));
  *rc = Connect("cscons", csid);
}

void Csconr(int16_t* rc, char* csid, const TARNSECUR* secinfo, const int32_t* timeout, char* sendertag,
            const char* expediter, char* initiator) {
  // Only the inputs are logged; sendertag and initiator are outputs, filled from the script on
  // success.
  D().Record("csconr " + Secur(secinfo) + "|" + Number(timeout) + "|" + Field(expediter, 8));
  ScriptedResult r = D().Next("csconr");
  *rc = r.rc;
  if (r.rc != 1) return;
  PutField(csid, 34, r.id.empty() ? D().FreshId() : r.id);
  // An empty scripted string leaves the field all blanks.
  PutField(sendertag, 20, r.sendertag);
  PutField(initiator, 8, r.initiator);
}

void Cssend(int16_t* rc, const char* csid, const int32_t* len, const void* data) {
  D().Record("cssend " + Field(csid, 34) + "|" + Number(len) + "|" + Bytes(data, len));
  *rc = D().Next("cssend").rc;
}

void Csrecv(int16_t* rc, const char* csid, const int32_t* timeout, const int32_t* lenMax, int32_t* len, void* data) {
  D().Record("csrecv " + Field(csid, 34) + "|" + Number(timeout) + "|" + Number(lenMax));
  *rc = Receive("csrecv", lenMax, len, data);
}

void Csrlse(int16_t* rc, const char* csid) {
  D().Record("csrlse " + Field(csid, 34));
  *rc = D().Next("csrlse").rc;
}

void Csqrsp(int16_t* rc, char* csid, const TARNSECUR* secur, const int32_t* timeout, const char* sendertag,
            const char* partner, const char* initiator, const int32_t* slen, const void* sdata,
            const int32_t* rlenMax, int32_t* rlen, void* rdata) {
  D().Record("csqrsp " + Secur(secur) + "|" + Number(timeout) + "|" + Field(sendertag, 20) + "|" +
             Field(partner, 8) + "|" + Field(initiator, 8) + "|" + Number(slen) + "|" + Bytes(sdata, slen) + "|" +
             Number(rlenMax));
  *rc = Connect("csqrsp", csid);
  // Takes a second queue of its own for the answer, separate from the connect result.
  if (*rc != 1) return;
  // Without a scripted answer the partner echoes the question, which already lies in the buffer.
  ScriptedResult answer = D().Next("csqrsp-answer");
  if (answer.data.empty()) {
    // memmove because the answer buffer may hold the question already; the copy is cut to rlenMax.
    std::memmove(rdata, sdata, static_cast<size_t>(std::min(*slen, *rlenMax)));
    *rlen = std::min(*slen, *rlenMax);
    return;
  }
  // The answer is handed back so that Receive applies its rc and the length check.
  D().Script("csqrsp-answer", answer);
  *rc = Receive("csqrsp-answer", rlenMax, rlen, rdata);
}

void Dscons(int16_t* rc, char* dsid, const TARNSECUR* secinfo, const int32_t* timeout, const char* sendertag,
            const char* partner, const TARNRECEIPT* receipt, const char* prio, const char* initiator) {
  std::string shown = "(null)";
  if (receipt != nullptr) {
    // The receipt data logged is clamped to 0 through 256 bytes: length 300 logs 256, and -5 logs
    // none.
    shown = Field(receipt->partner, 8) + "/" + std::to_string(receipt->rc) + "/" + std::to_string(receipt->length) +
            "/" + std::string(receipt->data, std::clamp<int>(receipt->length, 0, 256));
  }
  D().Record("dscons " + Secur(secinfo) + "|" + Number(timeout) + "|" + Field(sendertag, 20) + "|" +
             Field(partner, 8) + "|" + shown + "|" + Field(prio, 1) + "|" + Field(initiator, 8));
  *rc = Connect("dscons", dsid);
}

void Dsconr(int16_t* rc, char* dsid, const TARNSECUR* secinfo, const int32_t* timeout, char* sendertag,
            const char* expediter, char* dstype, char* initiator) {
  D().Record("dsconr " + Secur(secinfo) + "|" + Number(timeout) + "|" + Field(expediter, 8));
  ScriptedResult r = D().Next("dsconr");
  *rc = r.rc;
  if (r.rc != 1) return;
  PutField(dsid, 34, r.id.empty() ? D().FreshId() : r.id);
  PutField(sendertag, 20, r.sendertag);
  PutField(initiator, 8, r.initiator);
  *dstype = r.rectype;
}

void Dssend(int16_t* rc, const char* dsid, const int32_t* len, const void* data) {
  D().Record("dssend " + Field(dsid, 34) + "|" + Number(len) + "|" + Bytes(data, len));
  *rc = D().Next("dssend").rc;
}

void Dsrecv(int16_t* rc, const char* dsid, const int32_t* lenMax, int32_t* len, void* data) {
  D().Record("dsrecv " + Field(dsid, 34) + "|" + Number(lenMax));
  *rc = Receive("dsrecv", lenMax, len, data);
}

void Dsrlse(int16_t* rc, const char* dsid, const int16_t* rvalue) {
  // The release value is logged after the id, as in "dsrlse <id>|1".
  D().Record("dsrlse " + Field(dsid, 34) + "|" + std::to_string(*rvalue));
  *rc = D().Next("dsrlse").rc;
}

void Dsrcns(int16_t* rc, char* dsid, const TARNSECUR* secinfo, char* partner, char* initiator) {
  D().Record("dsrcns " + Field(dsid, 34) + "|" + Secur(secinfo) + "|" + Field(partner, 8) + "|" +
             Field(initiator, 8));
  ScriptedResult r = D().Next("dsrcns");
  *rc = r.rc;
  // The id is both input and output: with no scripted id it stays as passed in, and no fresh id is
  // drawn.
  if (r.rc == 1 && !r.id.empty()) PutField(dsid, 34, r.id);
}

void Dsprls(int16_t* rc, const char* dsid) {
  D().Record("dsprls " + Field(dsid, 34));
  *rc = D().Next("dsprls").rc;
}

int16_t Dmptarn(const char*) { return 1; }

void Gettarnver(const char** version) { *version = "3.1.0"; }

}  // namespace

VerbDoubles& VerbDoubles::Instance() {
  // A function-local static, so every double and every test in the process share this one state.
  static VerbDoubles doubles;
  return doubles;
}

tarnedu::VerbTable VerbDoubles::Table() {
  // The initialisation is positional, so the order must follow VerbTable's declaration.
  return {Consrv, Discsrv, Tarnsi, Tarnrc, Cscons, Csconr, Cssend, Csrecv, Csrlse, Csqrsp,
          Dscons, Dsconr, Dssend, Dsrecv, Dsrlse, Dsrcns, Dsprls, Dmptarn, Gettarnver};
}

void VerbDoubles::Reset() {
  calls.clear();
  scripts_.clear();
  // Resetting the counter makes the first connect of a test get id 1, which the tests expect as
  // RawId(1).
  idCounter_ = 0;
}

ScriptedResult VerbDoubles::Next(const std::string& verb) {
  auto it = scripts_.find(verb);
  // A verb with no queue, or an emptied one, yields a default ScriptedResult.
  if (it == scripts_.end() || it->second.empty()) return {};
  ScriptedResult r = it->second.front();
  it->second.pop_front();
  return r;
}

std::string VerbDoubles::FreshId() {
  char id[64];
  ++idCounter_;
  // The modulos keep each number within its width: 8 bytes "TARNSRV ", 8 digits, 14 fixed digits
  // and 4 digits make 34; counter 12345 ends in "2345".
  std::snprintf(id, sizeof id, "TARNSRV %08d20261212120000%04d", idCounter_ % 100000000, idCounter_ % 10000);
  return std::string(id, 34);
}

std::vector<std::string> VerbDoubles::CallsOf(const std::string& verb) const {
  std::vector<std::string> found;
  for (const std::string& call : calls) {
    // The verb must be followed by a blank, so CallsOf("cs") matches none of the "cssend ..."
    // lines.
    if (call.compare(0, verb.size() + 1, verb + " ") == 0) found.push_back(call);
  }
  return found;
}
