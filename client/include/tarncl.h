#ifndef TARNCL_H
#define TARNCL_H
/* TARN client library: the exported verbs and their return codes.
 *
 * Every verb writes a 16-bit return code into its first parameter. TARN_RC_SUCCESS (+1) is the only
 * value that means the call did its work. A failure found by the client library itself comes back as
 * the negative of its code (a missing conversation id gives -TARN_RC_CSID, that is -7); codes that the
 * server reports arrive as it sends them. Codes whose absolute value lies in 700 to 799 are failures
 * of the client side or of the link. tarnrc() gives the symbol and text of any code. */
#include <stdint.h>

/* Return codes, in the order of the library's table (the constants are the positive table numbers). */
#define TARN_RC_SUCCESS            1
#define TARN_RC_REWIND_DS          1111
#define TARN_RC_HOLD_DS            2
#define TARN_RC_PARAMS             3
#define TARN_RC_INVTIMEOUT         4
#define TARN_RC_NOPARTNER          5
#define TARN_RC_NOEXPEDITER        6
#define TARN_RC_CSID               7
#define TARN_RC_INVLEN             8
#define TARN_RC_INVMAXLEN          9
#define TARN_RC_INVRCP             10
#define TARN_RC_INVPRIO            11
#define TARN_RC_NODSID             12
#define TARN_RC_INVRCPLEN          13
#define TARN_RC_INVVERB            14
#define TARN_RC_DS_SIZE            15
#define TARN_RC_DS_RECORDS         16
#define TARN_RC_INVSECURLEN        17
#define TARN_RC_LENEXCEEDED        18
#define TARN_RC_INVRVALUE          19
#define TARN_RC_PARTNER            20
#define TARN_RC_EXPEDITER          22
#define TARN_RC_SESSION            23
#define TARN_RC_RECP_PARTNER       24
#define TARN_RC_INITIATOR          25
#define TARN_RC_DSID               26
#define TARN_RC_INVSECDATA         27
#define TARN_RC_INVSENDERTAG       28
#define TARN_RC_MAX_SESSIONS       30
#define TARN_RC_TIMEOUT            31
#define TARN_RC_DISP               33
#define TARN_RC_SECDATAFAULT       34
#define TARN_RC_RLSE_SESS          35
#define TARN_RC_LINK_OFFLINE       36
#define TARN_RC_DAO                38
#define TARN_RC_DS_OPEN            40
#define TARN_RC_NODISTR            41
#define TARN_RC_DS_FULL            42
#define TARN_RC_DS_WRITE           43
#define TARN_RC_DS_READ            44
#define TARN_RC_DB_EOF             45
#define TARN_RC_CLOSERR            46
#define TARN_RC_REM_DS_OPEN        47
#define TARN_RC_PROTERR            52
#define TARN_RC_INTERR             53
#define TARN_RC_DS_REJECT          54
#define TARN_RC_DSHOLD_RECEIVE     55
#define TARN_RC_DSSTAT             56
#define TARN_RC_DS_COMMIT          57
#define TARN_RC_WRONG_VER          58
#define TARN_RC_TRERR              59
#define TARN_RC_ROUTE              60
#define TARN_RC_ERRDELETE          61
#define TARN_RC_CS_DEADLOCK        62
#define TARN_RC_DSDELETE_MAN       63
#define TARN_RC_DENIED_HOLD        64
#define TARN_RC_DENIED_ACTIVE      65
#define TARN_RC_MSGID              66
#define TARN_RC_REMOVED            67
#define TARN_RC_NORESTART          68
#define TARN_RC_INVNETWORK         69
#define TARN_RC_INVNODE            70
#define TARN_RC_ID_NOTFOUND        71
#define TARN_RC_ID_EXISTS          72
#define TARN_RC_INVCMDLEN          73
#define TARN_RC_REJECT_FULL        74
#define TARN_RC_NODATA             75
#define TARN_RC_NORECTYPE          76
#define TARN_RC_AUTH_ERROR         77
#define TARN_RC_AUTH_REJECT        78
#define TARN_RC_ENCR_ERROR         79
#define TARN_RC_USER_ERROR         80
#define TARN_RC_USER_REJECT        81
#define TARN_RC_DS_STATUS_REJECT   82
#define TARN_RC_UID_MISSING        83
#define TARN_RC_UID_FAULT          84
#define TARN_RC_SESSION_IN_USE     85
#define TARN_RC_DISCONNECT         86
#define TARN_RC_NO_DISCONNECT      87
#define TARN_RC_INV_PARTNER_LEN    88
#define TARN_RC_INV_EXPED_LEN      89
#define TARN_RC_INV_INITOR_LEN     90
#define TARN_RC_INV_RCPPARTNER_LEN 91
#define TARN_RC_INV_USERSEC_LEN    92
#define TARN_RC_LENCR_ERROR        93
#define TARN_RC_JOBST_ERROR        94
#define TARN_RC_JOBST_REJECT       95
#define TARN_RC_MALLOC             100
#define TARN_RC_INVTYPE            101
#define TARN_RC_LINK_ONLINE        105
#define TARN_RC_TARN_SHUT          106
#define TARN_RC_API_DISABLED       107
#define TARN_RC_Q_NOSPACE          109
#define TARN_RC_Q_NOT_FOUND        110
#define TARN_RC_Q_EMPTY            111
#define TARN_RC_Q_MAPFAIL          112
#define TARN_RC_NODENOTFOUND       116
#define TARN_RC_NETWNOTFOUND       117
#define TARN_RC_RECV_TYPE          122
#define TARN_RC_CMDERR             123
#define TARN_RC_SPODACC            124
#define TARN_RC_M_MAP              125
#define TARN_RC_M_ALO              127
#define TARN_RC_LINK_ERROR         128
#define TARN_RC_NORECVDATA         130
#define TARN_RC_C_ALO              131
#define TARN_RC_ROAD               132
#define TARN_RC_GWNODE             133
#define TARN_RC_C_MAP              135
#define TARN_RC_DB_ERROR           136
#define TARN_RC_DB_NOTFOUND        137
#define TARN_RC_DB_EXIST           138
#define TARN_RC_SEQERR             140
#define TARN_RC_COUNTERPART_TMO    141
#define TARN_RC_UPD_PARTNER        142
#define TARN_RC_IN_PROGRESS        145
#define TARN_RC_ASYNC_STATUS       146
#define TARN_RC_FAILOVER           147
#define TARN_RC_REENT_NOT_SUPP     148
#define TARN_RC_TRC_ERROR          149
#define TARN_RC_TRC_OFF            150
#define TARN_RC_TRC_DMP_OPENERR    151
#define TARN_RC_APINOTPM           501
#define TARN_RC_APIZPARM           502
#define TARN_RC_APIFPLTH           503
#define TARN_RC_APINMORE           504
#define TARN_RC_APINOACB           505
#define TARN_RC_APIACBOP           521
#define TARN_RC_APISETLG           522
#define TARN_RC_APIREQSS           523
#define TARN_RC_APIEXDRV           524
#define TARN_RC_APIOPNSC           525
#define TARN_RC_APIEXSCP           526
#define TARN_RC_APITIME1           527
#define TARN_RC_APIVRECV           528
#define TARN_RC_APIVSEND           529
#define TARN_RC_APITERMS           530
#define TARN_RC_APINOSES           531
#define TARN_RC_APINOTRD           540
#define TARN_RC_VSDACONN           601
#define TARN_RC_VSDINVRQ           602
#define TARN_RC_VSDSEQER           603
#define TARN_RC_VSDVSAME           604
#define TARN_RC_VSDDIST            605
#define TARN_RC_VSDNCONN           606
#define TARN_RC_VSDABORT           607
#define TARN_RC_VSDRLSFL           608
#define TARN_RC_VDDDSHLD           615
#define TARN_RC_TRNNOVCB           620
#define TARN_RC_TRNINCSP           621
#define TARN_RC_TRNNOVCT           622
#define TARN_RC_TRNNOVCA           623
#define TARN_RC_VCDTRMOK           630
#define TARN_RC_VCDINVND           631
#define TARN_RC_VCDRCRMT           633
#define TARN_RC_VCDLEXER           634
#define TARN_RC_VCDLCDST           635
#define TARN_RC_VCDSTDST           636
#define TARN_RC_VCDSEQER           638
#define TARN_RC_VCDLNKER           639
#define TARN_RC_VCDSYSER           640
#define TARN_RC_VNMCSINA           650
#define TARN_RC_CICS_INTER1        651
#define TARN_RC_CICS_CINFER        652
#define TARN_RC_CICS_CONER1        653
#define TARN_RC_CICS_CONER2        654
#define TARN_RC_CICS_LINFER        655
#define TARN_RC_CICS_CAREAER       656
#define TARN_RC_CICS_DISCER        657
#define TARN_RC_CICS_NOSESS        658
#define TARN_RC_CICS_CONER3        659
#define TARN_RC_CICS_LINKERC       670
#define TARN_RC_CICS_LINKERS       671
#define TARN_RC_CICS_INTCON        672
#define TARN_RC_CICS_INTREAD1      673
#define TARN_RC_CICS_NOTERM        674
#define TARN_RC_CICS_TEMPQUE       675
#define TARN_RC_CICS_STARTER       676
#define TARN_RC_CICS_INTTEMP       677
#define TARN_RC_CICS_INTSEND       678
#define TARN_RC_CICS_INTER2        679
#define TARN_RC_CICS_NODATA        680
#define TARN_RC_CICS_NOTQUE        681
#define TARN_RC_CICS_INTREAD2      682
#define TARN_RC_CICS_INTAPI        683
#define TARN_RC_CICS_COMER         684
#define TARN_RC_CICS_VERBER        685
#define TARN_RC_CICS_ERRRC         686
#define TARN_RC_CL_DAO             700
#define TARN_RC_CL_MALLOC          701
#define TARN_RC_CL_NONET_AVAIL     702
#define TARN_RC_CL_REJECT          706
#define TARN_RC_CL_NET_SHUT        714
#define TARN_RC_CL_SERVER          719
#define TARN_RC_CL_NODENOTFOUND    728
#define TARN_RC_CL_TIMEOUT         734
#define TARN_RC_CL_CONNECT_FAIL    740
#define TARN_RC_CL_LINK_OFFLINE    748
#define TARN_RC_CL_LINK_ERROR      749
#define TARN_RC_CL_NOTIMPL         752
#define TARN_RC_CL_SESSION         754
#define TARN_RC_CL_RLSE_SESS       757
#define TARN_RC_CL_SSL             760
#define TARN_RC_CL_NO_RESOURCES    770
#define TARN_RC_CL_DLLNOTFOUND     773
#define TARN_RC_CL_DLLNOENTRY      774
#define TARN_RC_CL_CONFIG          777
#define TARN_RC_CL_CONFIGKEYW      778
#define TARN_RC_CL_CONFIGVALUE     779
#define TARN_RC_CL_INTERRUPTED     780
#define TARN_RC_CL_INTERNAL        781

/* Parameter conventions of the verbs.
 * - Every parameter is passed by address. Counts and time-outs are int32_t; time-outs are seconds,
 *   at most 31536000, any negative value for no limit; data blocks are 1 to 9999 bytes.
 * - Fixed-width text fields: partner, expediter and initiator 8 characters, sendertag 20, userid 24,
 *   password 16, prio and dstype 1, csid and dsid 34. An input field ends at its width or at a NUL,
 *   whichever comes first. An output field is written blank-padded to its full width and is NEVER
 *   NUL-terminated: bound the length when printing it ("%.34s").
 * - Nothing the library allocates reaches the caller, except the constant text of gettarnver. */

#ifdef __cplusplus
extern "C" {
#endif

#define TARNCL_API __attribute__((visibility("default")))

#pragma pack(push, 1)
/* Security data handed to the partner: usdlen bytes of usdata, usdlen at most 99. */
typedef struct TARNSECUR {
  uint16_t usdlen;
  char usdata[99];
} TARNSECUR;

/* A receipt asked for by dscons, and the layout of the one record of a received distribution of
 * dstype 'R' (rc and length little-endian there). distid is not sent by dscons. A partner beginning
 * with a blank names no receipt partner. length is 0 to 256. */
typedef struct TARNRECEIPT {
  char distid[34];
  char partner[8];
  int16_t rc;
  int16_t length;
  char data[256];
} TARNRECEIPT;
#pragma pack(pop)

/* Server connection, sign-in, return-code texts. */

/* Opens the connection explicitly; from then on the library never connects or disconnects by itself.
 * server in: NUL-terminated name of at most 8 characters; null, empty or blank-led selects "TARNSRV". */
TARNCL_API void consrv(int16_t *rc, const char *server);
/* Closes the connection (even with sessions open) and forgets the sign-in data. server: not used. */
TARNCL_API void discsrv(int16_t *rc, const char *server);
/* Stores sign-in data for later connections; nothing is sent. userid in [24], password in [16]
 * (null: empty); seclen in; secdata in, seclen bytes, at most 1024 kept (null: kept as it was). */
TARNCL_API void tarnsi(int16_t *rc, const char *userid, const char *password, const int32_t *seclen,
                       const void *secdata);
/* rc in/out: the code to describe, left as it is. symbol out [24], descr out [48]: blank-padded, no
 * terminator; either may be null. */
TARNCL_API void tarnrc(int16_t *rc, char *symbol, char *descr);

/* Conversations. csid [34]: out from the connecting verbs, in for the others. */

/* Calls partner. secinfo in (may be null), timeout in, sendertag in [20], partner in [8],
 * initiator in [8] (may be null). */
TARNCL_API void cscons(int16_t *rc, char *csid, const TARNSECUR *secinfo, const int32_t *timeout,
                       const char *sendertag, const char *partner, const char *initiator);
/* Waits to be called as expediter. secinfo in, timeout in, expediter in [8]; sendertag out [20] and
 * initiator out [8], either may be null. */
TARNCL_API void csconr(int16_t *rc, char *csid, const TARNSECUR *secinfo, const int32_t *timeout,
                       char *sendertag, const char *expediter, char *initiator);
/* Sends len bytes of data. */
TARNCL_API void cssend(int16_t *rc, const char *csid, const int32_t *len, const void *data);
/* Receives one block of at most len_max bytes into data; len out is the block's length, also when
 * it did not fit (rc -TARN_RC_DAO, data untouched). */
TARNCL_API void csrecv(int16_t *rc, const char *csid, const int32_t *timeout, const int32_t *len_max,
                       int32_t *len, void *data);
/* Ends the conversation; the csid is gone whatever the result. */
TARNCL_API void csrlse(int16_t *rc, const char *csid);
/* Question and answer in one call: calls partner, sends slen bytes of sdata, receives at most
 * rlen_max bytes into rdata (rlen out) and ends. csid out [34]; other inputs as for cscons. sdata
 * and rdata may be the same buffer. */
TARNCL_API void csqrsp(int16_t *rc, char *csid, const TARNSECUR *secur, const int32_t *timeout,
                       const char *sendertag, const char *partner, const char *initiator,
                       const int32_t *slen, const void *sdata, const int32_t *rlen_max, int32_t *rlen,
                       void *rdata);

/* Distributions. dsid [34]: out from dscons and dsconr, in/out for dsrcns, in for the others. */

/* Opens a distribution to partner. secinfo in, timeout in, sendertag in [20], partner in [8],
 * receipt in (may be null), prio in [1] (blank, 'N' or 'E'; null sends 'N'), initiator in [8]. */
TARNCL_API void dscons(int16_t *rc, char *dsid, const TARNSECUR *secinfo, const int32_t *timeout,
                       const char *sendertag, const char *partner, const TARNRECEIPT *receipt,
                       const char *prio, const char *initiator);
/* Waits for a distribution to expediter in [8]. secinfo in, timeout in; dstype out [1] ('D' data,
 * 'R' receipt); sendertag out [20] and initiator out [8], either may be null. */
TARNCL_API void dsconr(int16_t *rc, char *dsid, const TARNSECUR *secinfo, const int32_t *timeout,
                       char *sendertag, const char *expediter, char *dstype, char *initiator);
/* Writes one record of len bytes. */
TARNCL_API void dssend(int16_t *rc, const char *dsid, const int32_t *len, const void *data);
/* Reads the next record, at most len_max bytes, into data; len out is its length. A record that did
 * not fit (rc -TARN_RC_DAO) stays next in line; -TARN_RC_DB_EOF ends the records. */
TARNCL_API void dsrecv(int16_t *rc, const char *dsid, const int32_t *len_max, int32_t *len, void *data);
/* Ends the distribution with the release value rvalue in; the dsid is gone whatever the result. */
TARNCL_API void dsrlse(int16_t *rc, const char *dsid, const int16_t *rvalue);
/* Resumes the distribution dsid in/out [34]. secinfo in; partner in/out [8], initiator in/out [8]. */
TARNCL_API void dsrcns(int16_t *rc, char *dsid, const TARNSECUR *secinfo, char *partner, char *initiator);
/* Sends the prepare-to-release step; the distribution stays open for dsrlse. */
TARNCL_API void dsprls(int16_t *rc, const char *dsid);

/* Version and identification. */

/* Appends the library's identification to the file filename (NUL-terminated). Returns 1 done,
 * 0 not done, -TARN_RC_CL_MALLOC when the library cannot start. */
TARNCL_API int16_t dmptarn(const char *filename);
/* Sets *version to the constant text "3.1.0" (NUL-terminated, owned by the library). Needs no
 * other call first. */
TARNCL_API void gettarnver(const char **version);

#ifdef __cplusplus
}
#endif

#endif /* TARNCL_H */
