#pragma once
// The request kinds that travel after START, and what each one's request and reply look like where
// they differ: the kind's name, whether both end with a trailer block, the columns of the reply from
// its code up to its extension block, and what the reply carries after that block.
#include <cstdint>
#include <span>

#include "client/wire/wirefields.h"

namespace wire {

enum class Kind : std::uint8_t {
  kCscons,
  kCsconr,
  kCssend,
  kCsrecv,
  kCsrlse,
  kCsqrsp,
  kDscons,
  kDscrcv,
  kDssrls,
  kDsrecv,
  kDsrcns,
};

enum class ReplyData : std::uint8_t {
  kNone,    // the reply body ends somewhere after the extension block
  kRecord,  // a data block holding exactly one record ends the body
  kChunk,   // a data block holding a chunk of distribution records ends the body
};

// The columns a reply may carry after its code.
enum class ReplyColumn : std::uint8_t {
  kId,         // the session's csid or dsid
  kInitiator,
  kSendertag,
  kPartner,
  kDstype,
  kLastChunk,  // "Y" when the reply carries the distribution's last chunk
  kNotRead,    // columns the client skips
  kExtension,  // the length of the extension block, which ends every table
};

// One column of a reply's table: the columns follow one another from the end of the reply code on.
struct ReplyField {
  ReplyColumn column;
  std::int32_t width;
};

inline constexpr ReplyField kExtensionField{ReplyColumn::kExtension, kExtensionLengthWidth};

// CSSEND, CSRECV, CSRLSE, DSSRLS: nothing between the code and the extension block.
inline constexpr ReplyField kExtensionOnlyFields[] = {kExtensionField};
// CSCONS, CSQRSP, DSCONS: the new session's id.
inline constexpr ReplyField kOpenReplyFields[] = {
    {ReplyColumn::kId, 34},
    {ReplyColumn::kNotRead, 1},
    kExtensionField,
};
inline constexpr ReplyField kCsconrReplyFields[] = {
    {ReplyColumn::kId, 34},
    {ReplyColumn::kInitiator, 8},
    {ReplyColumn::kSendertag, 20},
    {ReplyColumn::kNotRead, 1},
    kExtensionField,
};
inline constexpr ReplyField kDscrcvReplyFields[] = {
    {ReplyColumn::kId, 34},
    {ReplyColumn::kNotRead, 1},
    {ReplyColumn::kInitiator, 8},
    {ReplyColumn::kSendertag, 20},
    {ReplyColumn::kDstype, 1},
    {ReplyColumn::kLastChunk, 1},
    kExtensionField,
};
inline constexpr ReplyField kDsrecvReplyFields[] = {
    {ReplyColumn::kLastChunk, 1},
    kExtensionField,
};
inline constexpr ReplyField kDsrcnsReplyFields[] = {
    {ReplyColumn::kId, 34},
    {ReplyColumn::kPartner, 8},
    {ReplyColumn::kInitiator, 8},
    {ReplyColumn::kNotRead, 21},
    kExtensionField,
};

struct KindLayout {
  const char* name;                         // the 6 letters at offset 43 of the request
  bool trailer;                             // the request ends with "00000", the reply with a trailer block
  std::span<const ReplyField> replyFields;  // the reply's columns after its code
  ReplyData replyData;
};

inline constexpr KindLayout kKindLayouts[] = {
    {"CSCONS", true, kOpenReplyFields, ReplyData::kNone},
    {"CSCONR", true, kCsconrReplyFields, ReplyData::kNone},
    {"CSSEND", false, kExtensionOnlyFields, ReplyData::kNone},
    {"CSRECV", false, kExtensionOnlyFields, ReplyData::kRecord},
    {"CSRLSE", false, kExtensionOnlyFields, ReplyData::kNone},
    {"CSQRSP", true, kOpenReplyFields, ReplyData::kRecord},
    {"DSCONS", true, kOpenReplyFields, ReplyData::kNone},
    {"DSCRCV", true, kDscrcvReplyFields, ReplyData::kChunk},
    {"DSSRLS", false, kExtensionOnlyFields, ReplyData::kNone},
    {"DSRECV", false, kDsrecvReplyFields, ReplyData::kChunk},
    {"DSRCNS", true, kDsrcnsReplyFields, ReplyData::kNone},
};

constexpr const KindLayout& LayoutOf(Kind kind) { return kKindLayouts[static_cast<int>(kind)]; }

}  // namespace wire
