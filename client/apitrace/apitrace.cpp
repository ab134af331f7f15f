/*
 * Holds one process-wide trace state under a lock and writes each traced verb call as a row of an
 * HTML table. Switching on opens the first free trace file, fixes its data limit and writes the
 * header; switching off closes any open row, writes the footer and drops the slot table. A record
 * is filled with AddInput, then Begin takes a slot and stamps the record with the file and row
 * numbers, then AddOutput and End follow, and Destroy gives the slot back. End and Destroy act
 * only while those stamps match the open file.
 */
#include "client/apitrace/apitrace.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "base/log.h"
#include "base/memcls.h"
#include "base/threadsafety.h"
#include "base/zvfile.h"
#include "client/apitrace/tracepage.h"
#include "client/rc/trnrctxt.h"

namespace {

// The trace lock lives as long as the process: a verb may reach Begin, End or Destroy while another
// thread switches the trace off, and must never meet a lock or a file that is gone. File and row
// numbers tell whether a record's slot and row belong to the file now open.
struct TraceState {
  Mutex lock;
  std::atomic<bool> on{false};
  std::int32_t configuredLimit GUARDED_BY(lock) = APITRACE::kUnlimited;
  std::int32_t currentLimit GUARDED_BY(lock) = APITRACE::kUnlimited;
  ZVFILE* file GUARDED_BY(lock) = nullptr;
  std::uint64_t fileNumber GUARDED_BY(lock) = 0;  // counts the files opened
  std::uint64_t lastRow GUARDED_BY(lock) = 0;
  std::uint64_t openRow GUARDED_BY(lock) = 0;  // 0: no row open
  unsigned char* slots GUARDED_BY(lock) = nullptr;
  int capacity GUARDED_BY(lock) = 0;
  int used GUARDED_BY(lock) = 0;
};

// Never destroyed, so that the shutdown's switch-off still finds it after static destructors.
static_assert(std::is_trivially_destructible_v<TraceState>);
constinit TraceState state;

void GrowSlots() REQUIRES(state.lock) {
  // The table grows 0, 99, 199, 399 slots. On a failed reallocation it stays as it was. Only the
  // new tail is zeroed, so slots in use keep their mark.
  const int capacity = std::max(2 * state.capacity + 1, 99);
  void* grown = MEMCLS::Reallocate(state.slots, capacity, __FILE__, __LINE__);
  if (grown == nullptr) return;
  state.slots = static_cast<unsigned char*>(grown);
  std::memset(state.slots + state.capacity, 0, capacity - state.capacity);
  state.capacity = capacity;
}

int TakeSlot() REQUIRES(state.lock) {
  // Grows once four or fewer slots are free, for example at 95 used of 99. The lowest free slot is
  // taken, so slot numbers and their colours are reused. The result is -1 only when growth failed
  // and every slot is taken.
  if (state.used > state.capacity - 5) GrowSlots();
  for (int slot = 0; slot < state.capacity; ++slot) {
    if (state.slots[slot] == 0) {
      state.slots[slot] = 1;
      ++state.used;
      return slot;
    }
  }
  return -1;
}

void ReleaseSlot(int slot) REQUIRES(state.lock) {
  // An out-of-range or already free slot is ignored, so a second release cannot drive the used
  // count down.
  if (slot < 0 || slot >= state.capacity || state.slots[slot] == 0) return;
  state.slots[slot] = 0;
  --state.used;
}

// currentLimit is copied from configuredLimit when a file opens, so a new limit shows only in the
// next file.
TracePage Page() REQUIRES(state.lock) { return TracePage(*state.file, state.currentLimit); }

void CloseFile() REQUIRES(state.lock) {
  if (state.file != nullptr) {
    TracePage page = Page();
    // A row whose End has not come yet is closed before the footer so that the table stays
    // balanced.
    if (state.openRow != 0) page.Raw("\n\t\t</tr>\n");
    page.Footer();
    state.file->Close();
    DestroyAndClear(state.file);
  }
  state.openRow = 0;
  // The slot table goes with the file; records begun in it are kept off the next table by the file
  // number check in Destroy.
  MEMCLS::Free(state.slots, __FILE__, __LINE__);
  state.slots = nullptr;
  state.capacity = 0;
  state.used = 0;
}

// "tarncl_api_trace.html", then "tarncl_api_trace_2.html" ... for the later attempts.
void FileName(int attempt, char* name, std::size_t size) {
  const char* dot = std::strchr(APITRACE::kFileTemplate, '.');
  const int baseLength = static_cast<int>(dot - APITRACE::kFileTemplate);
  if (attempt == 1) {
    std::snprintf(name, size, "%.*s.%s", baseLength, APITRACE::kFileTemplate, dot + 1);
  } else {
    std::snprintf(name, size, "%.*s_%d.%s", baseLength, APITRACE::kFileTemplate, attempt, dot + 1);
  }
}

// Opens the first trace file name that no other opener holds for writing.
ZVFILE* OpenFirstFree(char* name, std::size_t size) {
  ZVFILE* file = ZVFILE::Create(__FILE__, __LINE__);
  if (file == nullptr) return nullptr;
  for (int attempt = 1; attempt <= APITRACE::kFileAttempts; ++attempt) {
    FileName(attempt, name, size);
    if (file->Open(name, ZVFILE::kWrite)) return file;
  }
  file->Destroy();
  return nullptr;
}

void OpenFile(const char* settingsFileName) REQUIRES(state.lock) {
  // Room for the template plus an underscore and a digit: with at most 9 attempts, the longest
  // name ends in "_9.html".
  char name[sizeof APITRACE::kFileTemplate + 8];
  state.file = OpenFirstFree(name, sizeof name);
  // On failure the switch stays on with no file, so Begin writes nothing until the trace is
  // switched off and on again. CloseFile here only drops the slot table.
  if (state.file == nullptr) {
    TARN_MESSAGE(APITRACE::kModuleTag, 'W', "FOPENERR", "Couldn't open the trace file: '%.512s'",
                 APITRACE::kFileTemplate);
    CloseFile();
    return;
  }
  // The file number goes up only for a file that opened, and BegunInOpenFile compares against it.
  ++state.fileNumber;
  state.currentLimit = state.configuredLimit;
  char timestamp[LOG::kTimestampSize];
  LOG::Timestamp(timestamp, sizeof timestamp);
  TracePage page = Page();
  page.Header(timestamp, settingsFileName);
  page.Flush();
  TARN_MESSAGE(APITRACE::kModuleTag, 'I', "APITRCON", "API Trace is started to the file: '%.512s'",
               name);
}

void WriteReturnCode(TracePage& page, std::int16_t code) {
  const char* symbol = nullptr;
  const char* text = nullptr;
  if (TRNRCTXT::SymbolByNumber(code, &symbol) && TRNRCTXT::TextByNumber(code, &text)) {
    page.Raw(" (");
    page.Text(symbol);
    page.Raw(" => ");
    page.Text(text);
    page.Raw(")");
  } else {
    page.Raw("(Unkown return code!)");
  }
}

// The list inline, `afterInline`, and the dumps below when any parameter has one.
void WriteList(TracePage& page, const APITRACE::Parameter* list, const char* afterInline) {
  const bool anyBelow = page.InlineList(list);
  page.Raw(afterInline);
  if (!anyBelow) return;
  page.Raw("<br>\n");
  page.DetailBlocks(list);
}

}  // namespace

void APITRACE::SetDataLimit(std::int32_t limit) {
  MutexLock guard(state.lock);
  // Any negative limit is stored as kUnlimited; for example, -5 becomes -1, the value TracePage
  // treats as unlimited.
  state.configuredLimit = limit < 0 ? kUnlimited : limit;
}

void APITRACE::Switch(bool on, const char* settingsFileName) {
  MutexLock guard(state.lock);
  // The compare and the store happen under the lock, so two concurrent switch-ons open only one
  // file.
  if (on == state.on.load()) return;
  state.on.store(on);
  if (on) {
    OpenFile(settingsFileName);
  } else if (state.file != nullptr) {
    CloseFile();
    TARN_MESSAGE(kModuleTag, 'I', "APITRCOFF", "API Trace is now stopped");
  }
}

void APITRACE::TakeSettings(const TRNCLINI::GeneralRecord& general, const char* settingsFileName) {
  // The limit is set first so that a switch-on in the same call opens its file with it.
  SetDataLimit(general.apiTraceDataLimitInForce != 0 ? general.apiTraceDataLimit : kUnlimited);
  Switch(general.apiTrace != 0, settingsFileName);
}

bool APITRACE::IsOn() { return state.on.load(); }

int APITRACE::AddInput(const char* name, Kind kind, const void* address, std::int32_t length) {
  return Add(inputs_, name, kind, address, length);
}

int APITRACE::AddOutput(const char* name, Kind kind, const void* address, std::int32_t length) {
  return Add(outputs_, name, kind, address, length);
}

int APITRACE::Add(Parameter* list, const char* name, Kind kind, const void* address,
                  std::int32_t length) {
  if (name == nullptr) return 0;
  int count = 0;
  while (list[count].name != nullptr) ++count;
  // The lists start zeroed and index 24 is never filled, so the scan above always finds a null
  // name.
  if (count >= kListSize - 1) return 0;  // the last one stays the terminator
  list[count] = {name, kind, address, length};
  return 1;
}

bool APITRACE::BegunInOpenFile() const REQUIRES(state.lock) {
  // fileNumber_ is nonzero only after a Begin that wrote, and file numbers only grow, so a match
  // means the record's file is still the open one.
  return fileNumber_ != 0 && state.file != nullptr && fileNumber_ == state.fileNumber;
}

void APITRACE::WriteSlotCell() const REQUIRES(state.lock) {
  TracePage page = Page();
  page.Raw("<td bgcolor=");
  page.Raw(background_);
  page.Raw("><font color=");
  page.Raw(fontColour_);
  page.Number(">%ld</font></td>", slot_);
}

void APITRACE::Destroy() {
  {
    MutexLock guard(state.lock);
    // The slot is released only into the table it came from; after a switch-off or a new file,
    // that table was dropped and the slot may belong to another record. The lock is let go before
    // ZOBJ::Destroy frees the record.
    if (BegunInOpenFile()) ReleaseSlot(slot_);
  }
  ZOBJ::Destroy();
}

void APITRACE::Begin(const char* verbName) {
  MutexLock guard(state.lock);
  // A record begins at most once, and only into an open file.
  if (state.file == nullptr || fileNumber_ != 0) return;
  const int slot = TakeSlot();
  if (slot < 0) return;
  slot_ = slot;
  fileNumber_ = state.fileNumber;
  rowNumber_ = ++state.lastRow;
  TracePage::SlotColours(slot_, background_, fontColour_);
  char timestamp[LOG::kTimestampSize];
  LOG::Timestamp(timestamp, sizeof timestamp);

  TracePage page = Page();
  // A row left open by another call's Begin is closed here; that call's End then writes its result
  // in a new row.
  if (state.openRow != 0) page.Raw("\n\t\t</tr>\n");
  page.Raw("\t\t<tr>\n\t\t\t");
  WriteSlotCell();
  page.Raw("<td>");
  page.Text(timestamp);
  page.Raw("</td><td><b>");
  page.Text(verbName);
  page.Raw(" </b>(");
  WriteList(page, inputs_, ")");
  page.Raw("</td>");
  // openRow tells End whether this row is still the last thing written and can take the result
  // cell.
  state.openRow = rowNumber_;
  page.Flush();
}

void APITRACE::End(const std::int16_t* returnCode) {
  MutexLock guard(state.lock);
  if (!BegunInOpenFile()) return;
  TracePage page = Page();
  // Another call wrote in between: this call's result goes into a row of its own.
  if (state.openRow != rowNumber_) {
    if (state.openRow != 0) page.Raw("\n\t\t</tr>\n");
    page.Raw("\t\t<tr>\n\t\t\t");
    WriteSlotCell();
    page.Raw("<td></td><td></td>");
  }
  // A null code counts as success. Any code other than 1 gets the failure colour; for example,
  // rc=0 is shown with its symbol and text and without the outputs.
  const bool success = returnCode == nullptr || *returnCode == 1;
  page.Raw(success ? "<td bgcolor=#F0FFF0>" : "<td bgcolor=#FFF0F0>");
  if (returnCode == nullptr) {
    WriteList(page, outputs_, "");
  } else {
    page.Number("<b>rc=%ld</b>", *returnCode);
    if (*returnCode != 1) {
      WriteReturnCode(page, *returnCode);
    } else if (outputs_[0].name != nullptr) {
      page.Raw(", ");
      WriteList(page, outputs_, "");
    }
  }
  page.Raw("</td>\n\t\t</tr>\n");
  state.openRow = 0;
  page.Flush();
}
