/*
 * Builds the HTML of the trace page through three writers: Raw copies layout as it is, Text
 * escapes markup characters, and Number formats one value. InlineList writes each parameter as
 * name=value and reports whether any needs a block below. DetailBlocks then writes hex dumps for
 * data and tables for secur and receipt records. Every dump is bounded twice: the count is clamped
 * to a per-kind maximum, and HexDump stops at the page's data limit. SlotColours depends only on
 * the slot number.
 */
#include "client/apitrace/tracepage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr std::size_t kIdWidth = 34;
constexpr std::size_t kPartnerWidth = 8;
constexpr std::int32_t kRowBytes = 16;
// A data count is dumped before validation has seen it: no verb carries more than 9999 bytes, so a
// larger count is a wrong one and must not make the trace read that far.
constexpr std::int32_t kMaxDataBytes = 9999;
constexpr std::int32_t kMaxSecurBytes = 99;
constexpr std::int32_t kMaxReceiptBytes = 256;

// Byte offsets of the parameter records, packed as the caller lays them out.
constexpr std::size_t kSecurData = 2;
// Receipt: dsid at 0 (34 chars), partner at 34 (8 chars), rc at 42 and len at 44 as 16-bit values,
// data from 46. Secur: a 16-bit usdlen at 0, data from 2.
constexpr std::size_t kReceiptPartner = 34;
constexpr std::size_t kReceiptRc = 42;
constexpr std::size_t kReceiptLength = 44;
constexpr std::size_t kReceiptData = 46;

constexpr const char kBar[] = "<font color=#ff0000>|</font>";
constexpr const char kCellBreak[] = "</tt></td><td><tt>";
constexpr const char kRecordRowBreak[] =
    "</tt></td>\n\t\t\t\t</tr>\n\t\t\t\t<tr>\n\t\t\t\t\t<td>&nbsp;</td><td><tt>";

template <class T>
T ReadAt(const void* address, std::size_t offset) {
  // memcpy reads the value from any byte offset, so fields of packed records need no alignment.
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(address) + offset, sizeof value);
  return value;
}

// Negative counts become 0 and larger ones the maximum; for example, 12000 with 9999 gives 9999.
std::int32_t Clamp(std::int32_t count, std::int32_t most) { return std::clamp(count, 0, most); }

const char* Entity(unsigned char c) {
  switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '"': return "&quot;";
    default: return nullptr;
  }
}

bool IsShownBelow(const APITRACE::Parameter& parameter) {
  const APITRACE::Kind kind = parameter.kind;
  return parameter.address != nullptr &&
         (kind == APITRACE::kData || kind == APITRACE::kReceipt || kind == APITRACE::kSecur);
}

}  // namespace

void TracePage::Header(const char* timestamp, const char* settingsFileName) {
  Raw("<html>\n\n<head>\n\t<title>TARN Client API trace</title>\n</head>\n\n");
  Raw("<body>\n");
  Raw("\t<h1>TARN Client API trace</h1>\n");
  Raw("\t<p><i>The trace started: ");
  Text(timestamp);
  Raw("<br>Data limit is:");
  if (dataLimit_ < 0) {
    Raw("Unlimited");
  } else {
    // Rounded up to whole rows because HexDump writes whole rows while the offset is below the
    // limit: a limit of 20 shows 32 bytes.
    Number("%ld bytes", (static_cast<long>(dataLimit_) + kRowBytes - 1) / kRowBytes * kRowBytes);
  }
  Raw("<br>Settings file: ");
  Text(settingsFileName != nullptr ? settingsFileName : "");
  Raw("<br></i></p>\n\n");
  Raw("\t<table border=1 padding=1>\n");
}

void TracePage::Footer() {
  Raw("\t</table>\n");
  Raw("</body>\n");
}

void TracePage::Raw(const char* layout) { file_.WriteString(layout); }

void TracePage::Number(const char* format, long value) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, format, value);
  // snprintf returns the untruncated length, so the write is clipped to the 63 characters the
  // buffer holds.
  if (length > 0) file_.Write(text, std::min<std::size_t>(length, sizeof text - 1));
}

void TracePage::Text(const char* text) {
  if (text == nullptr) return;
  for (const char* c = text; *c != '\0'; ++c) {
    const char* entity = Entity(static_cast<unsigned char>(*c));
    if (entity != nullptr) {
      Raw(entity);
    } else {
      file_.WriteChar(*c);
    }
  }
}

void TracePage::Flush() {
  if (file_.Handle() != nullptr) std::fflush(file_.Handle());
}

// Characters of a value: blanks that a browser keeps, a dot for what cannot be shown, entities for
// markup. The dump's character column also shows a tab as a blank.
void TracePage::Character(unsigned char c, bool tabAsBlank) {
  const char* entity = Entity(c);
  if (c == ' ' || (tabAsBlank && c == '\t')) {
    Raw("&nbsp;");
  } else if (entity != nullptr) {
    Raw(entity);
  } else {
    // Only 0x20 to 0x7e pass as they are; control characters and bytes from 0x7f up become a dot,
    // and so does a tab in an inline value.
    file_.WriteChar(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.');
  }
}

void TracePage::Value(const char* chars, std::size_t maxCount) {
  for (std::size_t i = 0; i < maxCount && chars[i] != '\0'; ++i) {
    Character(static_cast<unsigned char>(chars[i]), false);
  }
}

void TracePage::QuotedValue(const void* address, std::size_t maxCount) {
  Raw("\"<tt>");
  Value(static_cast<const char*>(address), maxCount);
  Raw("</tt>\"");
}

bool TracePage::InlineList(const APITRACE::Parameter* list) {
  bool anyBelow = false;
  for (const APITRACE::Parameter* parameter = list; parameter->name != nullptr; ++parameter) {
    if (parameter != list) Raw(", ");
    Text(parameter->name);
    Raw("=");
    InlineValue(*parameter);
    anyBelow = anyBelow || IsShownBelow(*parameter);
  }
  return anyBelow;
}

void TracePage::InlineValue(const APITRACE::Parameter& parameter) {
  const void* address = parameter.address;
  // A null address shows Null for every kind but kConstant, which shows an empty italic text
  // instead.
  if (address == nullptr && parameter.kind != APITRACE::kConstant) {
    Raw("<i>Null</i>");
    return;
  }
  constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
  switch (parameter.kind) {
    case APITRACE::kConstant:
      Raw("<i>");
      Value(address != nullptr ? static_cast<const char*>(address) : "", kWhole);
      Raw("</i>");
      return;
    case APITRACE::kString: QuotedValue(address, kWhole); return;
    case APITRACE::kFixed:
      // A negative length gives 0 and so empty quotes; otherwise up to length characters, or fewer
      // if a NUL comes first.
      QuotedValue(address, static_cast<std::size_t>(Clamp(parameter.length, INT32_MAX)));
      return;
    case APITRACE::kShort: Number("%ld", ReadAt<std::int16_t>(address, 0)); return;
    case APITRACE::kLong: Number("%ld", ReadAt<std::int32_t>(address, 0)); return;
    case APITRACE::kData:
    case APITRACE::kReceipt:
    case APITRACE::kSecur: Raw("<i>see below</i>"); return;
    case APITRACE::kConversationId:
    case APITRACE::kDistributionId: QuotedValue(address, kIdWidth); return;
  }
}

void TracePage::DetailBlocks(const APITRACE::Parameter* list) {
  for (const APITRACE::Parameter* parameter = list; parameter->name != nullptr; ++parameter) {
    if (!IsShownBelow(*parameter)) continue;
    if (parameter->kind == APITRACE::kData) {
      HexDump(static_cast<const unsigned char*>(parameter->address),
              Clamp(parameter->length, kMaxDataBytes), parameter->name);
    } else if (parameter->kind == APITRACE::kSecur) {
      SecurBlock(*parameter);
    } else {
      // IsShownBelow passes only data, secur and receipt parameters with an address, so the
      // remaining case is a receipt.
      ReceiptBlock(*parameter);
    }
  }
}

void TracePage::SecurBlock(const APITRACE::Parameter& parameter) {
  // usdlen is read unsigned and clamped to 99, so 300 dumps 99 bytes. The dump has no label, since
  // the .usdata cell names it.
  const std::uint16_t usdlen = ReadAt<std::uint16_t>(parameter.address, 0);
  Raw("\t\t\t<table>\n\t\t\t\t<tr>\n\t\t\t\t\t<td><tt><b>&nbsp;");
  Text(parameter.name);
  Raw("</b></tt></td><td><tt><b>.usdlen</b>");
  Raw(kCellBreak);
  Number("%ld", usdlen);
  Raw("</tt></td>\n\t\t\t\t</tr>\n\t\t\t\t<tr>\n\t\t\t\t\t<td>&nbsp;</td><td><tt><b>.usdata</b>");
  Raw("</tt></td><td>\n");
  HexDump(static_cast<const unsigned char*>(parameter.address) + kSecurData,
          Clamp(usdlen, kMaxSecurBytes), nullptr);
  Raw("</td>\n\t\t\t\t</tr>\n");
  Raw("\t\t\t</table>");
}

void TracePage::ReceiptBlock(const APITRACE::Parameter& parameter) {
  const char* record = static_cast<const char*>(parameter.address);
  // len is signed: 0 or a negative value writes no data row, and a positive one is clamped to 256
  // bytes.
  const std::int16_t length = ReadAt<std::int16_t>(record, kReceiptLength);
  Raw("\t\t\t<table>\n\t\t\t\t<tr>\n\t\t\t\t\t<td><tt><b>&nbsp;");
  Text(parameter.name);
  Raw("</b></tt></td><td><tt><b>.dsid</b>");
  Raw(kCellBreak);
  Value(record, kIdWidth);
  Raw(kRecordRowBreak);
  Raw("<b>.partner</b>");
  Raw(kCellBreak);
  Value(record + kReceiptPartner, kPartnerWidth);
  Raw(kRecordRowBreak);
  Raw("<b>.rc</b>");
  Raw(kCellBreak);
  Number("%ld", ReadAt<std::int16_t>(record, kReceiptRc));
  Raw(kRecordRowBreak);
  Raw("<b>.len</b>");
  Raw(kCellBreak);
  Number("%ld", length);
  if (length > 0) {
    Raw(kRecordRowBreak);
    Raw("<b><i>data</i></b>");
    Raw(kCellBreak);
    HexDump(reinterpret_cast<const unsigned char*>(record) + kReceiptData,
            Clamp(length, kMaxReceiptBytes), "receipt data");
  }
  Raw("</tt></td>\n\t\t\t\t</tr>\n");
  Raw("\t\t\t</table>");
}

void TracePage::HexDump(const unsigned char* data, std::int32_t count, const char* label) {
  // A limit of 0 writes no table at all, not even an empty one.
  if (dataLimit_ == 0) return;
  Raw("\t\t\t<table>\n");
  // With limit 32 and count 40, rows at offsets 0 and 16 are written and offset 32 stops the loop.
  for (std::int32_t offset = 0; offset < count && (dataLimit_ < 0 || offset < dataLimit_);
       offset += kRowBytes) {
    HexRow(data, count, offset, label);
  }
  Raw("\t\t\t</table>");
}

void TracePage::HexRow(const unsigned char* data, std::int32_t count, std::int32_t offset,
                       const char* label) {
  Raw("\t\t\t\t<tr valign=top>\n\t\t\t\t\t<td><tt>");
  // With a label, the first row shows it and later rows an empty cell, keeping the offsets in one
  // column. Without a label, the offset takes the first cell.
  if (label != nullptr && offset == 0) {
    Raw("<b>&nbsp;");
    Text(label);
    Raw("</b></tt></td><td><tt>");
  } else if (label != nullptr) {
    Raw("&nbsp;</tt></td><td><tt>");
  }
  Number("%04lX:", offset);
  Raw(kCellBreak);
  for (std::int32_t column = 0; column < kRowBytes; ++column) {
    // A blank goes before each group of four bytes. Bytes past count are padded with two blanks so
    // the character column lines up; for example, count 20 at offset 16 shows four bytes and
    // twelve pads.
    if (column % 4 == 0) Raw(" ");
    if (offset + column < count) {
      Number("%02lX", data[offset + column]);
    } else {
      Raw("  ");
    }
  }
  Raw(kCellBreak);
  Raw(kBar);
  for (std::int32_t column = 0; column < kRowBytes; ++column) {
    if (offset + column < count) {
      Character(data[offset + column], true);
    } else {
      Raw("&nbsp;");
    }
  }
  Raw(kBar);
  Raw("</tt></td>\n\t\t\t\t</tr>\n");
}

// The slot's bits are spread over the three channels from the top bit down, each channel turning
// to inverted bits after its first 1, so that neighbouring slots get clearly different colours.
void TracePage::SlotColours(int slot, char* background, char* fontColour) {
  // Slots 0 to 7 are spread as they are; higher slots first have bits flipped according to their
  // lowest bits.
  unsigned n = static_cast<unsigned>(slot);
  if (n > 7) {
    if (n % 2 == 1) n ^= 0x38;
    if (n % 4 == 0) n ^= 0x100;
    if (n % 4 == 1) n ^= 0x80;
    if (n % 4 == 2) n ^= 0x40;
  }
  unsigned channel[3] = {0, 0, 0};
  bool inverted[3] = {false, false, false};
  int bit = 0;
  // Bit i of n goes to channel i % 3 at position 7 - i / 3, so 24 bits are used; once a channel
  // has seen a 1, its later zeros set bits. Slot 1 sets bit 7 of channel 0 and then every lower
  // bit, giving 0xff.
  for (int b = 7; b >= 0; --b) {
    for (int k = 0; k < 3; ++k) {
      const bool one = ((n >> bit++) & 1) != 0;
      if (one != inverted[k]) channel[k] |= 1u << b;
      if (one) inverted[k] = true;
    }
  }
  std::swap(channel[0], channel[1]);
  // The channels are inverted and written low byte first: slot 0 gives #ffffff and slot 1 gives
  // #ff00ff.
  const unsigned value = ~(channel[0] + 256 * channel[1] + 65536 * channel[2]);
  const unsigned x0 = value & 0xff, x1 = (value >> 8) & 0xff, x2 = (value >> 16) & 0xff;
  std::snprintf(background, APITRACE::kColourSize, "#%02x%02x%02x", x0, x1, x2);
  // A weighted sum below 765, with the middle byte weighted 3 and the outer ones 2, gets a white
  // font; #ffffff sums to 1785 and gets black.
  std::snprintf(fontColour, APITRACE::kColourSize, "%s",
                3 * x1 + 2 * (x0 + x2) < 765 ? "#ffffff" : "#000000");
}
