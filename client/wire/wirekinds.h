#pragma once
// The request kinds that travel after START, and what each one's request and reply look like where
// they differ: the kind's name, whether both end with a trailer block, where the reply's extension
// block lies, and what the reply carries after it.
#include <cstdint>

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

struct KindLayout {
  const char* name;                // the 6 letters at offset 43 of the request
  bool trailer;                    // the request ends with "00000", the reply with a trailer block
  std::int32_t replyExtensionAt;   // offset of the reply's extension block
  ReplyData replyData;
};

inline constexpr KindLayout kKindLayouts[] = {
    {"CSCONS", true, 84, ReplyData::kNone},   {"CSCONR", true, 112, ReplyData::kNone},
    {"CSSEND", false, 49, ReplyData::kNone},  {"CSRECV", false, 49, ReplyData::kRecord},
    {"CSRLSE", false, 49, ReplyData::kNone},  {"CSQRSP", true, 84, ReplyData::kRecord},
    {"DSCONS", true, 84, ReplyData::kNone},   {"DSCRCV", true, 114, ReplyData::kChunk},
    {"DSSRLS", false, 49, ReplyData::kNone},  {"DSRECV", false, 50, ReplyData::kChunk},
    {"DSRCNS", true, 120, ReplyData::kNone},
};

constexpr const KindLayout& LayoutOf(Kind kind) { return kKindLayouts[static_cast<int>(kind)]; }

}  // namespace wire
