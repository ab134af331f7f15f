/*
 * Builds each verb's check as a list of (failed, code) pairs in the verb's order and lets
 * FirstFailure pick the first failed one. Shared field rules sit in small predicates, and the
 * codes used by several verbs sit in named constants.
 */
#include "client/api/validate.h"

#include <initializer_list>

namespace api {
namespace {

// One check of a verb: whether it failed, and the code it then gives.
struct Check {
  bool failed;
  std::int16_t code;
};

// Every check guards its own pointers, so all are evaluated; the first failure in order wins.
std::int16_t FirstFailure(std::initializer_list<Check> checks) {
  // With csid null and len 0, ValidateCssend returns kNoCsid, not kLength, because the csid pair
  // comes first.
  for (const Check& check : checks) {
    if (check.failed) return check.code;
  }
  return TARN_RC_SUCCESS;
}

// A null record passes; usdlen is compared with 99, so 99 passes and 100 fails.
bool SecurTooLong(const TARNSECUR* secur) { return secur != nullptr && secur->usdlen > kMaxSecurLength; }

// Only the upper bound is checked: 31536000 passes, 31536001 fails, and a null pointer fails.
bool BadTimeout(const std::int32_t* timeout) { return timeout == nullptr || *timeout > kMaxTimeout; }

bool BadBlockLength(const std::int32_t* length) {
  // Both ends are inclusive: 1 and 9999 pass, 0 and 10000 fail, and a null pointer fails.
  return length == nullptr || *length < kMinBlockLength || *length > kMaxBlockLength;
}

// A receipt partner beginning with a blank names no partner, and the length is then not checked.
// A negative length is as unusable as one above the data area.
bool BadReceiptLength(const TARNRECEIPT* receipt) {
  // With a named partner, a length of 256 passes while 257 or -1 fails; a null receipt passes.
  return receipt != nullptr && receipt->partner[0] != ' ' &&
         (receipt->length < 0 || receipt->length > kMaxReceiptLength);
}

// An empty field (a NUL first) reaches the server as the blank it is filled with.
bool BadPriority(const char* prio) {
  // Besides blank and NUL only 'N' and 'E' pass; 'X' fails, and a null pointer passes.
  return prio != nullptr && *prio != ' ' && *prio != 'N' && *prio != 'E' && *prio != '\0';
}

// The codes several verbs share, negated as every failure code here is.
constexpr std::int16_t kNoCsid = -TARN_RC_CSID;
constexpr std::int16_t kNoDsid = -TARN_RC_DSID;
constexpr std::int16_t kSecurLength = -TARN_RC_INVSECURLEN;
constexpr std::int16_t kTimeout = -TARN_RC_INVTIMEOUT;
constexpr std::int16_t kLength = -TARN_RC_INVLEN;
constexpr std::int16_t kNoData = -TARN_RC_NODATA;

}  // namespace

std::int16_t ValidateCscons(const char* csid, const TARNSECUR* secinfo, const std::int32_t* timeout,
                            const char* /*sendertag*/, const char* partner, const char* /*initiator*/) {
  // sendertag and initiator are left unchecked; a null partner is reported only after csid,
  // security and timeout pass.
  return FirstFailure({{csid == nullptr, kNoCsid},
                       {SecurTooLong(secinfo), kSecurLength},
                       {BadTimeout(timeout), kTimeout},
                       {partner == nullptr, -TARN_RC_NOPARTNER}});
}

std::int16_t ValidateCsconr(const char* csid, const TARNSECUR* secinfo, const std::int32_t* timeout,
                            const char* /*sendertag*/, const char* expediter, const char* /*initiator*/) {
  return FirstFailure({{csid == nullptr, kNoCsid},
                       {SecurTooLong(secinfo), kSecurLength},
                       {BadTimeout(timeout), kTimeout},
                       {expediter == nullptr, -TARN_RC_NOEXPEDITER}});
}

std::int16_t ValidateCssend(const char* csid, const std::int32_t* len, const void* data) {
  // The same three checks as dssend, differing only in the identifier's code.
  return FirstFailure({{csid == nullptr, kNoCsid}, {BadBlockLength(len), kLength}, {data == nullptr, kNoData}});
}

std::int16_t ValidateCsrecv(const char* csid, const std::int32_t* timeout, const std::int32_t* len_max,
                            const std::int32_t* len, const void* data) {
  // len is only null-checked and len_max range-checked, and both report kLength.
  return FirstFailure({{csid == nullptr, kNoCsid},
                       {BadTimeout(timeout), kTimeout},
                       {len == nullptr || BadBlockLength(len_max), kLength},
                       {data == nullptr, kNoData}});
}

std::int16_t ValidateCsrlse(const char* csid) { return FirstFailure({{csid == nullptr, kNoCsid}}); }

std::int16_t ValidateCsqrsp(const char* csid, const TARNSECUR* secur, const std::int32_t* timeout,
                            const char* /*sendertag*/, const char* partner, const char* /*initiator*/,
                            const std::int32_t* slen, const void* sdata, const std::int32_t* rlen_max,
                            const std::int32_t* rlen, const void* rdata) {
  // The send pair (slen, sdata) is checked before the receive pair, so a null sdata wins over a
  // bad rlen_max.
  return FirstFailure({{csid == nullptr, kNoCsid},
                       {SecurTooLong(secur), kSecurLength},
                       {BadTimeout(timeout), kTimeout},
                       {partner == nullptr, -TARN_RC_NOPARTNER},
                       {BadBlockLength(slen), kLength},
                       {sdata == nullptr, kNoData},
                       {rlen == nullptr || BadBlockLength(rlen_max), kLength},
                       {rdata == nullptr, kNoData}});
}

std::int16_t ValidateDscons(const char* dsid, const TARNSECUR* secinfo, const std::int32_t* timeout,
                            const char* /*sendertag*/, const char* partner, const TARNRECEIPT* receipt,
                            const char* prio, const char* /*initiator*/) {
  // Receipt and priority come last, and each fails only for a record that is present.
  return FirstFailure({{dsid == nullptr, kNoDsid},
                       {SecurTooLong(secinfo), kSecurLength},
                       {BadTimeout(timeout), kTimeout},
                       {partner == nullptr, -TARN_RC_NOPARTNER},
                       {BadReceiptLength(receipt), -TARN_RC_INVRCPLEN},
                       {BadPriority(prio), -TARN_RC_INVPRIO}});
}

std::int16_t ValidateDsconr(const char* dsid, const TARNSECUR* secinfo, const std::int32_t* timeout,
                            const char* /*sendertag*/, const char* expediter, const char* dstype,
                            const char* /*initiator*/) {
  // A null dstype is the last check, reported only after a non-null expediter.
  return FirstFailure({{dsid == nullptr, kNoDsid},
                       {SecurTooLong(secinfo), kSecurLength},
                       {BadTimeout(timeout), kTimeout},
                       {expediter == nullptr, -TARN_RC_NOEXPEDITER},
                       {dstype == nullptr, -TARN_RC_NORECTYPE}});
}

std::int16_t ValidateDssend(const char* dsid, const std::int32_t* len, const void* data) {
  return FirstFailure({{dsid == nullptr, kNoDsid}, {BadBlockLength(len), kLength}, {data == nullptr, kNoData}});
}

std::int16_t ValidateDsrecv(const char* dsid, const std::int32_t* len_max, const std::int32_t* len,
                            const void* data) {
  // Unlike csrecv there is no timeout check, and a bad len_max gets its own code instead of
  // kLength.
  return FirstFailure({{dsid == nullptr, kNoDsid},
                       {len == nullptr, kLength},
                       {BadBlockLength(len_max), -TARN_RC_INVMAXLEN},
                       {data == nullptr, kNoData}});
}

std::int16_t ValidateDsrlse(const char* dsid, const std::int16_t* rvalue) {
  // rvalue is only checked for null; its value is not examined here.
  return FirstFailure({{dsid == nullptr, kNoDsid}, {rvalue == nullptr, -TARN_RC_INVRVALUE}});
}

std::int16_t ValidateDsrcns(const char* dsid, const TARNSECUR* secinfo, const char* /*partner*/,
                            const char* /*initiator*/) {
  // Only the identifier and the security length are checked; partner and initiator are not.
  return FirstFailure({{dsid == nullptr, kNoDsid}, {SecurTooLong(secinfo), kSecurLength}});
}

std::int16_t ValidateDsprls(const char* dsid) { return FirstFailure({{dsid == nullptr, kNoDsid}}); }

}  // namespace api
