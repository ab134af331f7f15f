#pragma once
// Parsing of the messages a client sends: START, and the eleven request kinds, each checked strictly
// against its layout (lengths, literal columns, number fields, blocks that end where the message
// ends). A parsed request holds views into the message, valid until the connection reads the next one.
#include <cstdint>
#include <string>
#include <string_view>

#include "server/kinds.h"

namespace tarnserver {

struct StartRequest {
  std::string_view serverName;  // 8 columns
  int64_t codePage = 0;
  std::string_view authField;  // 8 columns
  std::string_view authData;
};

struct Request {
  Kind kind = Kind::Cscons;
  std::string_view requestId;  // 8 digits
  std::string_view id;         // csid or dsid (34 columns), where the kind carries one
  std::string_view name;       // partner (CSCONS, CSQRSP, DSCONS, DSRCNS) or expediter (CSCONR, DSCRCV)
  std::string_view initiator;  // 8 columns
  std::string_view sendertag;  // 20 columns
  int64_t timeout = 0;
  std::string_view data;  // the one record of CSSEND and CSQRSP
  char prio = 'N';
  bool hasReceipt = false;  // DSCONS with a receipt partner
  int64_t receiptRc = 0;
  std::string_view receiptPartner;
  std::string_view receiptData;
  char last = 'N';           // DSSRLS: 'N' more chunks follow, 'Y' last chunk
  char mode = ' ';           // DSSRLS: ' ' intermediate, 'P' prepare-to-release, 'R' release
  int64_t rvalue = 0;        // DSSRLS with 'R'
  std::string_view records;  // DSSRLS: the packed records
};

// True when the message is shaped as a START (flag "3" and "START " at 6), whatever else it holds.
bool LooksLikeStart(std::string_view message);
// Each returns true and fills the out record, or false with a text that names the faulty field.
bool ParseStart(std::string_view message, StartRequest* start, std::string* error);
bool ParseRequest(std::string_view message, Request* request, std::string* error);
// The 8 columns at offset 30 of a request (blanks when the message is shorter), for error replies.
std::string_view RequestIdOf(std::string_view message);

}  // namespace tarnserver
