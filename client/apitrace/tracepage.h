#pragma once
// Writes the pieces of the API trace page into its file: the header and footer, parameter lists
// inline and as detail blocks, hex dumps, and the colours of a slot.
//
// Every text that comes from outside the layout (values, names, the settings file name, return-code
// texts) is written with "<", ">", "&" and '"' as entities, so that it can neither break the page
// nor add markup. The page does not own the file and takes no lock: the trace lock is held by the
// caller.
#include <cstddef>
#include <cstdint>

#include "base/zvfile.h"
#include "client/apitrace/apitrace.h"

class TracePage {
 public:
  // `dataLimit` is the byte count the dumps show, rounded up to whole rows; -1 for unlimited.
  TracePage(ZVFILE& file, std::int32_t dataLimit) : file_(file), dataLimit_(dataLimit) {}

  void Header(const char* timestamp, const char* settingsFileName);
  void Footer();
  // Layout text, written as it is.
  void Raw(const char* layout);
  void Number(const char* format, long value);
  // Text with the markup characters escaped.
  void Text(const char* text);

  // Writes the list inline; true when any parameter is shown "see below".
  bool InlineList(const APITRACE::Parameter* list);
  // The dumps of the parameters that InlineList showed "see below", in list order.
  void DetailBlocks(const APITRACE::Parameter* list);
  // Rows of 16 bytes, as far as the data limit allows; `label` may be null.
  void HexDump(const unsigned char* data, std::int32_t count, const char* label);

  void Flush();

  // Background and font colour ("#rrggbb") of a slot; a slot always has the same colours.
  static void SlotColours(int slot, char* background, char* fontColour);

 private:
  void Value(const char* chars, std::size_t maxCount);
  void Character(unsigned char c, bool tabAsBlank);
  void InlineValue(const APITRACE::Parameter& parameter);
  void QuotedValue(const void* address, std::size_t maxCount);
  void SecurBlock(const APITRACE::Parameter& parameter);
  void ReceiptBlock(const APITRACE::Parameter& parameter);
  void HexRow(const unsigned char* data, std::int32_t count, std::int32_t offset,
              const char* label);

  ZVFILE& file_;
  std::int32_t dataLimit_;
};
