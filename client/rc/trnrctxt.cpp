/*
 * Maps the client's return codes to their symbol names and short English texts through one static
 * table. Each row, built by ROW, pairs a code's value with the spelling of its symbol and a text.
 * FindNumber and FindSymbol search the table front to back, and the four lookups turn the found
 * row, or its absence, into an out value and a 1 or 0 result; each dereferences its out pointer
 * without a check, so that pointer must not be null. RowCount and RowAt expose the table so it can
 * be walked in order.
 */
#include "client/rc/trnrctxt.h"

#include <cstring>

#include "tarncl.h"

namespace {

// The # operator stringizes the argument as written, before macro expansion, so
// ROW(TARN_RC_SUCCESS, ...) puts the value of TARN_RC_SUCCESS in the number field and the literal
// "TARN_RC_SUCCESS" in the symbol field; a symbol and its value therefore cannot drift apart.
#define ROW(symbol, text) {symbol, #symbol, text}

// Rows are searched front to back, so for any number or symbol that appears twice, the earlier row
// is the one every lookup returns. Several texts repeat under different symbols, such as "Node
// name not found" for TARN_RC_NODENOTFOUND and TARN_RC_CL_NODENOTFOUND, so a text alone does not
// identify a row. Adding a code means adding its row here; RowCount follows on its own.
const TRNRCTXT::Row kTable[] = {
    ROW(TARN_RC_SUCCESS, "Success"),
    ROW(TARN_RC_REWIND_DS, "Rewind distribution"),
    ROW(TARN_RC_HOLD_DS, "Hold distribution"),
    ROW(TARN_RC_PARAMS, "Wrong number of parameters"),
    ROW(TARN_RC_INVTIMEOUT, "Timeout not specified or invalid"),
    ROW(TARN_RC_NOPARTNER, "Partner not specified"),
    ROW(TARN_RC_NOEXPEDITER, "Expediter not specified"),
    ROW(TARN_RC_CSID, "Invalid CSID"),
    ROW(TARN_RC_INVLEN, "Length not specified or invalid"),
    ROW(TARN_RC_INVMAXLEN, "Maxlen not specified or invalid"),
    ROW(TARN_RC_INVRCP, "Invalid receipt"),
    ROW(TARN_RC_INVPRIO, "Invalid priority"),
    ROW(TARN_RC_NODSID, "DSID not specified"),
    ROW(TARN_RC_INVRCPLEN, "Invalid receipt length"),
    ROW(TARN_RC_INVVERB, "Invalid context for verb"),
    ROW(TARN_RC_DS_SIZE, "Max distribution size exceeded"),
    ROW(TARN_RC_DS_RECORDS, "Max number of distribution records exceeded"),
    ROW(TARN_RC_INVSECURLEN, "Invalid secur data length"),
    ROW(TARN_RC_LENEXCEEDED, "Max data length exceeded"),
    ROW(TARN_RC_INVRVALUE, "Invalid rvalue"),
    ROW(TARN_RC_PARTNER, "Partner not found"),
    ROW(TARN_RC_EXPEDITER, "Expediter not found"),
    ROW(TARN_RC_SESSION, "Session not found"),
    ROW(TARN_RC_RECP_PARTNER, "Receipt partner not found"),
    ROW(TARN_RC_INITIATOR, "Initiator not found"),
    ROW(TARN_RC_DSID, "Invalid DSID"),
    ROW(TARN_RC_INVSECDATA, "Invalid characters in secur data"),
    ROW(TARN_RC_INVSENDERTAG, "Invalid characters in sendertag"),
    ROW(TARN_RC_MAX_SESSIONS, "Exceeded max sessions"),
    ROW(TARN_RC_TIMEOUT, "Timeout detected"),
    ROW(TARN_RC_DISP, "Failed to start expediter"),
    ROW(TARN_RC_SECDATAFAULT, "Secur data validation fault"),
    ROW(TARN_RC_RLSE_SESS, "Counterpart released session"),
    ROW(TARN_RC_LINK_OFFLINE, "Link is offline"),
    ROW(TARN_RC_DAO, "Data overrun, buffer to small"),
    ROW(TARN_RC_DS_OPEN, "Failed to open dsfile"),
    ROW(TARN_RC_NODISTR, "No distribution found"),
    ROW(TARN_RC_DS_FULL, "Dsfile full"),
    ROW(TARN_RC_DS_WRITE, "Write error on dsfile"),
    ROW(TARN_RC_DS_READ, "Read error on dsfile"),
    ROW(TARN_RC_DB_EOF, "End of file"),
    ROW(TARN_RC_CLOSERR, "Failed to close file"),
    ROW(TARN_RC_REM_DS_OPEN, "Failed to allocate dsfile at remote node"),
    ROW(TARN_RC_PROTERR, "Protocol error"),
    ROW(TARN_RC_INTERR, "TARN internal error"),
    ROW(TARN_RC_DS_REJECT, "DS rejected"),
    ROW(TARN_RC_DSHOLD_RECEIVE, "DS put into HOLD by recv. prog"),
    ROW(TARN_RC_DSSTAT, "DS received in wrong status"),
    ROW(TARN_RC_DS_COMMIT, "DS not committed"),
    ROW(TARN_RC_WRONG_VER, "Wrong version of TARN"),
    ROW(TARN_RC_TRERR, "Translation error"),
    ROW(TARN_RC_ROUTE, "Routing not possible"),
    ROW(TARN_RC_ERRDELETE, "Failed to delete file"),
    ROW(TARN_RC_CS_DEADLOCK, "CS deadlock detected"),
    ROW(TARN_RC_DSDELETE_MAN, "DS manually deleted"),
    ROW(TARN_RC_DENIED_HOLD, "First DS in sequence on hold"),
    ROW(TARN_RC_DENIED_ACTIVE, "First DS in sequence active"),
    ROW(TARN_RC_MSGID, "Message ID not zero"),
    ROW(TARN_RC_REMOVED, "DS removed but not deleted"),
    ROW(TARN_RC_NORESTART, "No DS meets restart criteria"),
    ROW(TARN_RC_INVNETWORK, "Network invalid or not specified"),
    ROW(TARN_RC_INVNODE, "Node invalid or not specified"),
    ROW(TARN_RC_ID_NOTFOUND, "Session ID not found"),
    ROW(TARN_RC_ID_EXISTS, "Session ID already exists"),
    ROW(TARN_RC_INVCMDLEN, "Invalid command length"),
    ROW(TARN_RC_REJECT_FULL, "Too many DS on queue"),
    ROW(TARN_RC_NODATA, "Data buffer not specified"),
    ROW(TARN_RC_NORECTYPE, "Receive type not specified"),
    ROW(TARN_RC_AUTH_ERROR, "Authentication plug-in error"),
    ROW(TARN_RC_AUTH_REJECT, "Authentication plug-in reject"),
    ROW(TARN_RC_ENCR_ERROR, "Encryption plug-in error"),
    ROW(TARN_RC_USER_ERROR, "User plug-in error"),
    ROW(TARN_RC_USER_REJECT, "User plug-in reject"),
    ROW(TARN_RC_DS_STATUS_REJECT, "Changing to status not allowed"),
    ROW(TARN_RC_UID_MISSING, "User Id missing"),
    ROW(TARN_RC_UID_FAULT, "User Id does not match"),
    ROW(TARN_RC_SESSION_IN_USE, "Session is used by another thread"),
    ROW(TARN_RC_DISCONNECT, "Disconnect failed due to active session(s)"),
    ROW(TARN_RC_NO_DISCONNECT, "Disconnect failed, the server is not connected"),
    ROW(TARN_RC_INV_PARTNER_LEN, "Invalid partner length"),
    ROW(TARN_RC_INV_EXPED_LEN, "Invalid expediter length"),
    ROW(TARN_RC_INV_INITOR_LEN, "Invalid initiator length"),
    ROW(TARN_RC_INV_RCPPARTNER_LEN, "Invalid receipt partner length"),
    ROW(TARN_RC_INV_USERSEC_LEN, "Invalid user security length"),
    ROW(TARN_RC_LENCR_ERROR, "Line Encryption plug-in error"),
    ROW(TARN_RC_JOBST_ERROR, "Jobstart plug-in error"),
    ROW(TARN_RC_JOBST_REJECT, "Jobstart plug-in reject"),
    ROW(TARN_RC_MALLOC, "Failed to allocate memory"),
    ROW(TARN_RC_INVTYPE, "Invalid type in DSCONN"),
    ROW(TARN_RC_LINK_ONLINE, "Link is online"),
    ROW(TARN_RC_TARN_SHUT, "TARN not started"),
    ROW(TARN_RC_API_DISABLED, "API disabled, exit program"),
    ROW(TARN_RC_Q_NOSPACE, "No queue space available"),
    ROW(TARN_RC_Q_NOT_FOUND, "Queue not found"),
    ROW(TARN_RC_Q_EMPTY, "Queue empty"),
    ROW(TARN_RC_Q_MAPFAIL, "Failed to map queue system"),
    ROW(TARN_RC_NODENOTFOUND, "Node name not found"),
    ROW(TARN_RC_NETWNOTFOUND, "Network name not found"),
    ROW(TARN_RC_RECV_TYPE, "Received DS is wrong type"),
    ROW(TARN_RC_CMDERR, "Incorrect command"),
    ROW(TARN_RC_SPODACC, "Spooler denies access"),
    ROW(TARN_RC_M_MAP, "Failed to map TARN memory"),
    ROW(TARN_RC_M_ALO, "Failed to allocate TARN memory"),
    ROW(TARN_RC_LINK_ERROR, "Link error"),
    ROW(TARN_RC_NORECVDATA, "No data received"),
    ROW(TARN_RC_C_ALO, "Failed to allocate SCBLCB"),
    ROW(TARN_RC_ROAD, "Version 1 route not found"),
    ROW(TARN_RC_GWNODE, "Gateway node not found"),
    ROW(TARN_RC_C_MAP, "Failed to map CSPOOL"),
    ROW(TARN_RC_DB_ERROR, "Universal DB error"),
    ROW(TARN_RC_DB_NOTFOUND, "DB record not found"),
    ROW(TARN_RC_DB_EXIST, "DB record already exists"),
    ROW(TARN_RC_SEQERR, "CS packet sequence error"),
    ROW(TARN_RC_COUNTERPART_TMO, "Partner timeout during connect"),
    ROW(TARN_RC_UPD_PARTNER, "Failed to update partner"),
    ROW(TARN_RC_IN_PROGRESS, "Request not completed"),
    ROW(TARN_RC_ASYNC_STATUS, "Wrong status in async request"),
    ROW(TARN_RC_FAILOVER, "Failover routing not possible"),
    ROW(TARN_RC_REENT_NOT_SUPP, "Reentrant calls not supported"),
    ROW(TARN_RC_TRC_ERROR, "Tracing not possible"),
    ROW(TARN_RC_TRC_OFF, "Tracing off"),
    ROW(TARN_RC_TRC_DMP_OPENERR, "Can't open trace file"),
    ROW(TARN_RC_APINOTPM, "Req not permitted in this state"),
    ROW(TARN_RC_APIZPARM, "Parmlist contains zero address"),
    ROW(TARN_RC_APIFPLTH, "Invalid param size, Fortran only"),
    ROW(TARN_RC_APINMORE, "No more sessions allowed"),
    ROW(TARN_RC_APINOACB, "API server ACB not found"),
    ROW(TARN_RC_APIACBOP, "ACB open error"),
    ROW(TARN_RC_APISETLG, "Setlogon error"),
    ROW(TARN_RC_APIREQSS, "Reqsess failed"),
    ROW(TARN_RC_APIEXDRV, "LOSTERMNSTPEND exit driven"),
    ROW(TARN_RC_APIOPNSC, "Opnsec failed"),
    ROW(TARN_RC_APIEXSCP, "Scipexit, but not bind or sdt"),
    ROW(TARN_RC_APITIME1, "Time expired during VTAM set up"),
    ROW(TARN_RC_APIVRECV, "VTAM receive failed"),
    ROW(TARN_RC_APIVSEND, "VTAM send failed"),
    ROW(TARN_RC_APITERMS, "VTAM termsess failed"),
    ROW(TARN_RC_APINOSES, "VTAM session not active"),
    ROW(TARN_RC_APINOTRD, "Unfinished conversation at finit"),
    ROW(TARN_RC_VSDACONN, "Session already connected"),
    ROW(TARN_RC_VSDINVRQ, "Invalid request"),
    ROW(TARN_RC_VSDSEQER, "Requestresponse sequence error"),
    ROW(TARN_RC_VSDVSAME, "VSAM error"),
    ROW(TARN_RC_VSDDIST, "Failed to start next DS phase"),
    ROW(TARN_RC_VSDNCONN, "No session or close pending"),
    ROW(TARN_RC_VSDABORT, "Session aborted"),
    ROW(TARN_RC_VSDRLSFL, "Release failed"),
    ROW(TARN_RC_VDDDSHLD, "Distr put in hold status"),
    ROW(TARN_RC_TRNNOVCB, "VCB creation failed for conv"),
    ROW(TARN_RC_TRNINCSP, "Invalid converastion start req"),
    ROW(TARN_RC_TRNNOVCT, "No space left in conv table"),
    ROW(TARN_RC_TRNNOVCA, "VCA WORKQ locked (VCA INACT)"),
    ROW(TARN_RC_VCDTRMOK, "OK termination of conversation"),
    ROW(TARN_RC_VCDINVND, "Unable to locate expediter node"),
    ROW(TARN_RC_VCDRCRMT, "Remote call for remote expediter"),
    ROW(TARN_RC_VCDLEXER, "Local exp answered remote rcvr"),
    ROW(TARN_RC_VCDLCDST, "Local exp found for dist conv"),
    ROW(TARN_RC_VCDSTDST, "Start of dist request failed"),
    ROW(TARN_RC_VCDSEQER, "Received buffer out of sequence"),
    ROW(TARN_RC_VCDLNKER, "Node communication has failed"),
    ROW(TARN_RC_VCDSYSER, "Unspecified error"),
    ROW(TARN_RC_VNMCSINA, "CS not active for recv buffer"),
    ROW(TARN_RC_CICS_INTER1, "Internal error in the CICS API"),
    ROW(TARN_RC_CICS_CINFER, "Cntl info error between CICS and Server"),
    ROW(TARN_RC_CICS_CONER1, "Connection error between CICS and Server"),
    ROW(TARN_RC_CICS_CONER2, "Connection error between CICS and Server"),
    ROW(TARN_RC_CICS_LINFER, "Local cntl information error"),
    ROW(TARN_RC_CICS_CAREAER, "The comm area is in error"),
    ROW(TARN_RC_CICS_DISCER, "Disconnect error"),
    ROW(TARN_RC_CICS_NOSESS, "Connect error, no session availible"),
    ROW(TARN_RC_CICS_CONER3, "Connection error between CICS and Server"),
    ROW(TARN_RC_CICS_LINKERC, "Link error during connect"),
    ROW(TARN_RC_CICS_LINKERS, "Link error during send, recv, rlse"),
    ROW(TARN_RC_CICS_INTCON, "Internal error at connect"),
    ROW(TARN_RC_CICS_INTREAD1, "Internal read error"),
    ROW(TARN_RC_CICS_NOTERM, "Not enough internal TARN terminals"),
    ROW(TARN_RC_CICS_TEMPQUE, "Error writing to temporary storage queue"),
    ROW(TARN_RC_CICS_STARTER, "Start of connect failed"),
    ROW(TARN_RC_CICS_INTTEMP, "Error writing to temporary storage queue"),
    ROW(TARN_RC_CICS_INTSEND, "Error at send, receive, release"),
    ROW(TARN_RC_CICS_INTER2, "Internal error in the CICS API"),
    ROW(TARN_RC_CICS_NODATA, "Data missing in send or receive"),
    ROW(TARN_RC_CICS_NOTQUE, "Temporary storage queue name not found"),
    ROW(TARN_RC_CICS_INTREAD2, "Internal read error"),
    ROW(TARN_RC_CICS_INTAPI, "Internal API error"),
    ROW(TARN_RC_CICS_COMER, "VTAM communication failed"),
    ROW(TARN_RC_CICS_VERBER, "Unknown verb"),
    ROW(TARN_RC_CICS_ERRRC, "Error code from EXEC CICS call"),
    ROW(TARN_RC_CL_DAO, "Data overrun, rcvbuff to small"),
    ROW(TARN_RC_CL_MALLOC, "Failed to allocate memory"),
    ROW(TARN_RC_CL_NONET_AVAIL, "Network is not started"),
    ROW(TARN_RC_CL_REJECT, "Partner rejected connect"),
    ROW(TARN_RC_CL_NET_SHUT, "NET is shutting down"),
    ROW(TARN_RC_CL_SERVER, "Server not defined"),
    ROW(TARN_RC_CL_NODENOTFOUND, "Node name not found"),
    ROW(TARN_RC_CL_TIMEOUT, "Time out detected"),
    ROW(TARN_RC_CL_CONNECT_FAIL, "TCP/IP connect failed"),
    ROW(TARN_RC_CL_LINK_OFFLINE, "Link is offline"),
    ROW(TARN_RC_CL_LINK_ERROR, "Link error"),
    ROW(TARN_RC_CL_NOTIMPL, "Function not implemented"),
    ROW(TARN_RC_CL_SESSION, "Session not found"),
    ROW(TARN_RC_CL_RLSE_SESS, "Counterpart released session"),
    ROW(TARN_RC_CL_SSL, "SSL-error"),
    ROW(TARN_RC_CL_NO_RESOURCES, "Local resources exhausted"),
    ROW(TARN_RC_CL_DLLNOTFOUND, "DLL not found"),
    ROW(TARN_RC_CL_DLLNOENTRY, "DLL entry point not found"),
    ROW(TARN_RC_CL_CONFIG, "Config file or product not found"),
    ROW(TARN_RC_CL_CONFIGKEYW, "Config error, undefined keyword"),
    ROW(TARN_RC_CL_CONFIGVALUE, "Config error, invalid value"),
    ROW(TARN_RC_CL_INTERRUPTED, "Function call was interrupted"),
    ROW(TARN_RC_CL_INTERNAL, "TARN-Client, internal error"),
};

#undef ROW

// Looks a code up by its absolute value, so a code and its negation find the same row; a result
// can be passed as either sign.
const TRNRCTXT::Row* FindNumber(std::int32_t code) {
  // Widened to 64 bits before negating, so the most negative 32-bit value becomes 2147483648
  // instead of overflowing, and it matches only a row holding that number.
  const std::int64_t wanted = code < 0 ? -static_cast<std::int64_t>(code) : code;
  // The first row whose number equals the wanted value wins.
  for (const TRNRCTXT::Row& row : kTable) {
    if (row.number == wanted) return &row;
  }
  // No row matched; each public lookup turns this into its own empty or null out value and a
  // result of 0.
  return nullptr;
}

// Matches the whole symbol exactly and case-sensitively: "TARN_RC_SUCCESS" finds its row, while
// "tarn_rc_success" or "SUCCESS" do not. A null symbol counts as unknown and is never passed to
// strcmp.
const TRNRCTXT::Row* FindSymbol(const char* symbol) {
  if (symbol == nullptr) return nullptr;
  for (const TRNRCTXT::Row& row : kTable) {
    if (std::strcmp(row.symbol, symbol) == 0) return &row;
  }
  return nullptr;
}

}  // namespace

// On a hit stores the row's text and returns 1; on a miss stores an empty string and returns 0.
// Either way *text points to a string literal with static storage, so the pointer stays valid for
// the life of the program.
int TRNRCTXT::TextByNumber(std::int32_t code, const char** text) {
  const Row* row = FindNumber(code);
  *text = row != nullptr ? row->text : "";
  // The pointer comparison converts to exactly 1 or 0.
  return row != nullptr;
}

// A miss, including a null symbol, stores 0 and returns 0, so only the return value tells a miss
// apart from a row whose number is 0.
int TRNRCTXT::NumberBySymbol(const char* symbol, std::int32_t* number) {
  const Row* row = FindSymbol(symbol);
  *number = row != nullptr ? row->number : 0;
  return row != nullptr;
}

// Because FindNumber ignores the sign, passing -N or N gives the symbol of the row numbered N;
// feeding that symbol back through NumberBySymbol yields N, never -N.
int TRNRCTXT::SymbolByNumber(std::int32_t code, const char** symbol) {
  const Row* row = FindNumber(code);
  *symbol = row != nullptr ? row->symbol : "";
  return row != nullptr;
}

// Unlike TextByNumber, a miss stores null rather than an empty string, so the return value or the
// pointer must be checked before *text is used.
int TRNRCTXT::TextBySymbol(const char* symbol, const char** text) {
  const Row* row = FindSymbol(symbol);
  *text = row != nullptr ? row->text : nullptr;
  return row != nullptr;
}

// Computed at compile time from the array's size, so it follows rows that are added or removed,
// with no separate count to maintain.
std::size_t TRNRCTXT::RowCount() { return sizeof kTable / sizeof kTable[0]; }

// The index is unchecked and must be below RowCount(). Rows come back in table order, so walking 0
// to RowCount() - 1 visits every row, duplicates included; the reference points to static storage.
const TRNRCTXT::Row& TRNRCTXT::RowAt(std::size_t index) { return kTable[index]; }
