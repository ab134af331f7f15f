#pragma once
// The API trace: an HTML page with one table row per traced verb call (tarncl_api_trace.html in the
// current directory), switched by the "API Trace" setting and limited by "API Trace Data Limit".
//
// A verb traces one call like this, only while IsOn() (its own copy of the switch) is true:
//
//   APITRACE* trace = APITRACE::New(__FILE__, __LINE__);     // null: the verb goes on untraced
//   if (trace != nullptr) {
//     trace->AddInput("csid", APITRACE::kConversationId, csid);
//     trace->AddInput("len", APITRACE::kLong, len);
//     trace->AddInput("data", APITRACE::kData, data, APITRACE::CountAt(len));
//     trace->Begin("cssend");
//   }
//   ... validation and work ...
//   if (trace != nullptr) {
//     trace->AddOutput(...);          // outputs are filled after the work
//     trace->End(rc);                 // End(nullptr) for a verb without a return code (tarnrc)
//     trace->Destroy();
//   }
//
// Begin reads what the inputs point at and End what the outputs point at, so those addresses (and
// the names) must stay valid until then. A data count may come from an unchecked parameter: dumps
// never read more than 9999 bytes of data, 99 of a secur record's or 256 of a receipt's.
//
// Process-wide state: the switch, the configured and current data limit, the open file, the open
// row and the slot table (each concurrent call holds a slot, which gives its number and colour).
// One trace lock, alive for the whole process, guards all of it except the switch (atomic); Begin,
// End, Destroy, Switch and SetDataLimit take it. It is taken inside the library lock and the
// settings lock and takes only the log's lock inside itself.
#include <cstddef>
#include <cstdint>

#include "base/zobj.h"
#include "config/trnclini.h"

class APITRACE : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "APITRACE";
  static constexpr const char kModuleTag[] = "APITRACE";
  static constexpr const char kFileTemplate[] = "tarncl_api_trace.html";
  static constexpr int kFileAttempts = 9;
  static constexpr int kListSize = 25;  // descriptors per list, the terminating one included
  static constexpr std::int32_t kUnlimited = -1;
  static constexpr std::size_t kColourSize = 8;  // "#rrggbb" and the terminator

  // What a descriptor's address points at, and how the page shows it.
  enum Kind {
    kConstant = 0,        // a constant text shown in place of the value ("Hidden")
    kString = 1,          // NUL-terminated text
    kFixed = 2,           // `length` characters, or fewer up to a NUL
    kShort = 3,           // 16-bit signed value
    kLong = 4,            // 32-bit signed value
    kData = 5,            // `length` bytes, dumped below the call
    kConversationId = 6,  // 34 characters
    kDistributionId = 7,  // 34 characters
    kReceipt = 8,         // receipt record, dumped below the call
    kSecur = 9,           // secur record, dumped below the call
  };

  // A list ends at the first descriptor whose name is null.
  struct Parameter {
    const char* name;
    Kind kind;
    const void* address;
    std::int32_t length;
  };

  // Null when the tracked memory pool has no room.
  static APITRACE* New(const char* file, int line) { return NewObject<APITRACE>(file, line); }
  int Init() { return 1; }

  const char* ClassName() const override { return kClassName; }
  // Gives the slot back (under the trace lock) and frees the record.
  void Destroy() override;
  // Takes a slot and writes the row's slot, time, verb and input cells. Nothing without a file.
  virtual void Begin(const char* verbName);
  // Writes the result cell: the return code (null: none, the outputs in the success colour) with
  // its symbol and text, or the outputs. Only a record begun in the open file writes.
  virtual void End(const std::int16_t* returnCode);

  // Appends a descriptor; 0 when the list is full or the name is null. `name` and, for kConstant,
  // the text are kept by address: pass constants.
  int AddInput(const char* name, Kind kind, const void* address, std::int32_t length = 0);
  int AddOutput(const char* name, Kind kind, const void* address, std::int32_t length = 0);
  // The byte count of a data descriptor from the verb's count parameter: 0 when that is null.
  static std::int32_t CountAt(const std::int32_t* count) { return count != nullptr ? *count : 0; }

  // The limit the next switch-on takes: a byte count, or any negative value for unlimited.
  static void SetDataLimit(std::int32_t limit);
  // Acts only on a change: on opens a new page (the settings file name goes into its header; null
  // is shown empty), off closes it. On with no file to be had stays on with nothing traced.
  static void Switch(bool on, const char* settingsFileName);
  // Hands over the general settings: the limit (-1 when not in force), then the switch.
  static void TakeSettings(const TRNCLINI::GeneralRecord& general, const char* settingsFileName);
  static bool IsOn();

 private:
  static int Add(Parameter* list, const char* name, Kind kind, const void* address,
                 std::int32_t length);
  bool BegunInOpenFile() const;
  void WriteSlotCell() const;

  Parameter inputs_[kListSize] = {};
  Parameter outputs_[kListSize] = {};
  int slot_ = -1;
  std::uint64_t fileNumber_ = 0;  // the file its Begin wrote into; 0 before Begin
  // Tells this record's row apart from every other, even from a later record at the same address.
  std::uint64_t rowNumber_ = 0;
  char background_[kColourSize] = "";
  char fontColour_[kColourSize] = "";
};
