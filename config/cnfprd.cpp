#include "config/cnfprd.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/strz.h"
#include "base/zvfile.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
// ASCII only, so that the names read do not depend on the locale.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A text collected character by character; characters past its limit are dropped.
template <int kMax>
struct Collected {
  char text[kMax + 1] = {};
  int length = 0;

  void Add(char c) {
    if (length < kMax) text[length++] = c;
  }
  void Clear() { length = 0; text[0] = '\0'; }
  const char* Terminated() {
    text[length] = '\0';
    return text;
  }
  void TrimRight() {
    while (length > 0 && IsBlank(text[length - 1])) --length;
  }
};

}  // namespace

// Walks the characters of one file through the reading states: outside the product, in a header,
// before an item (its name), and the value, which is waited for, quoted, or unquoted.
class CnfScanner {
 public:
  explicit CnfScanner(CNFPRD& product) : product_(product) {}

  void Feed(char c);
  // The end of the file: an unquoted value ends with it, any other unfinished item is dropped.
  void Finish() {
    if (state_ == State::kUnquoted) EndItem();
  }
  bool Found() const { return found_; }
  bool Done() const { return state_ == State::kDone; }

 private:
  enum class State { kOutside, kHeader, kItemName, kBeforeValue, kQuoted, kUnquoted, kDone };

  void Step(char c);
  void EndHeader();
  void EndItem();
  void Store(const char* name, const char* value);
  void StartGroup(const char* name);

  CNFPRD& product_;
  State state_ = State::kOutside;
  bool comment_ = false;
  bool found_ = false;
  Collected<CNFPRD::kProductMax> name_;
  Collected<CNFPRD::kValueMax> value_;
  CNFGRP* current_ = nullptr;
  bool dropping_ = false;  // the latest group could not be kept: its items go nowhere
};

void CnfScanner::Feed(char c) {
  if (state_ == State::kDone) return;
  if (IsLineEnd(c)) {
    comment_ = false;
    if (state_ == State::kUnquoted) EndItem();
    return;
  }
  if (comment_) return;
  if (c == ';') {
    comment_ = true;
    if (state_ == State::kUnquoted) EndItem();
    return;
  }
  if (IsBlank(c) && state_ != State::kQuoted && state_ != State::kUnquoted) return;
  Step(c);
}

void CnfScanner::Step(char c) {
  switch (state_) {
    case State::kOutside:
      if (c == '[') {
        name_.Clear();
        state_ = State::kHeader;
      }
      break;
    case State::kHeader:
      if (c == ']') EndHeader();
      else name_.Add(Upper(c));
      break;
    case State::kItemName:
      if (c == '[') state_ = State::kDone;
      else if (c == '=') state_ = State::kBeforeValue;
      else name_.Add(Upper(c));
      break;
    case State::kBeforeValue:
      // Values are quoted in these files, so a header here ends the product, item unfinished.
      if (c == '[') {
        state_ = State::kDone;
        break;
      }
      value_.Clear();
      if (c != '"') value_.Add(c);
      state_ = c == '"' ? State::kQuoted : State::kUnquoted;
      break;
    case State::kQuoted:
      if (c == '"') EndItem();
      else value_.Add(c);
      break;
    case State::kUnquoted:
      value_.Add(c);
      break;
    case State::kDone:
      break;
  }
}

void CnfScanner::EndHeader() {
  const bool wanted = std::strcmp(name_.Terminated(), product_.product_) == 0;
  name_.Clear();
  state_ = wanted ? State::kItemName : State::kOutside;
  if (!wanted) return;
  found_ = true;
  if (product_.trace_) TARN_MESSAGE(CNFPRD::kModuleTag, 'E', "PRODTRACE", "Trace - Product %.512s found", product_.product_);
}

void CnfScanner::EndItem() {
  if (state_ == State::kUnquoted) value_.TrimRight();
  const char* name = name_.Terminated();
  const char* value = value_.Terminated();
  if (product_.trace_) TARN_MESSAGE(CNFPRD::kModuleTag, 'E', "ITEMTRACE", "Trace - Item %.512s = '%.512s'", name, value);
  Store(name, value);
  name_.Clear();
  value_.Clear();
  state_ = State::kItemName;
}

void CnfScanner::Store(const char* name, const char* value) {
  if (std::strcmp(name, "NAME") == 0) {
    StartGroup(value);
    return;
  }
  if (current_ == nullptr && !dropping_) StartGroup("");
  if (current_ == nullptr) return;
  if (!current_->SetItem(name, value)) {
    TARN_MESSAGE(CNFPRD::kModuleTag, 'E', "NOITEM", "Item %.512s of group %.512s not kept", name, current_->Name());
  }
}

// A name already taken keeps the current group, so that its items go on into it. A group refused
// for want of room drops its items: adding them to another group would change that group.
void CnfScanner::StartGroup(const char* name) {
  CNFGRP* group = nullptr;
  if (product_.AddGroup(name, &group)) {
    current_ = group;
    dropping_ = false;
    return;
  }
  char kept[CNFGRP::kNameMax + 1];
  STRZ::FormatCut(kept, name, CNFGRP::kNameMax);
  if (product_.GetGroup(kept, nullptr)) return;
  TARN_MESSAGE(CNFPRD::kModuleTag, 'E', "NOGROUP", "Group %.512s not kept", name);
  current_ = nullptr;
  dropping_ = true;
}

int CNFGRP::Init(const char* name) {
  if (name == nullptr) return 0;
  STRZ::FormatCut(name_, name, kNameMax);
  items_ = DICT::New(__FILE__, __LINE__, DICT::kTextKeys, CNFPRD::kKeyLength, CNFPRD::kBuckets, kCapacity);
  if (items_ == nullptr) return 0;
  items_->SetOwnership(BASCOLL::kFreePayloads);
  return 1;
}

void CNFGRP::Destroy() {
  DestroyAndClear(items_);
  ZOBJ::Destroy();
}

int CNFGRP::SetItem(const char* name, const char* value) {
  if (name == nullptr || value == nullptr || std::strlen(name) > std::size_t(kNameMax)) return 0;
  const std::size_t size = std::strlen(value) + 1;
  char* copy = static_cast<char*>(MEMCLS::Allocate(std::int64_t(size), __FILE__, __LINE__));
  if (copy == nullptr) return 0;
  std::memcpy(copy, value, size);
  void* old = nullptr;
  const bool replacing = items_->Lookup(name, &old) != 0;
  if (replacing) items_->Remove(name, &old);
  if (items_->Insert(name, copy) == DICT::kSuccess) {
    MEMCLS::Free(old, __FILE__, __LINE__);
    return 1;
  }
  MEMCLS::Free(copy, __FILE__, __LINE__);
  if (replacing) items_->Insert(name, old);
  return 0;
}

int CNFGRP::GetItem(const char* name, char* value) const {
  if (value == nullptr) return 0;
  value[0] = '\0';
  void* found = nullptr;
  if (name == nullptr || !items_->Lookup(name, &found)) return 0;
  STRZ::FormatCut(value, static_cast<const char*>(found), kValueOutSize - 1);
  return 1;
}

int CNFPRD::Init(const char* product, const char* fileName, int trace) {
  if (product == nullptr || fileName == nullptr) return 0;
  STRZ::FormatCut(product_, product, kProductMax);
  trace_ = trace;
  groups_ = DICT::New(__FILE__, __LINE__, DICT::kTextKeys, kKeyLength, kBuckets, kCapacity);
  if (groups_ == nullptr) return 0;
  groups_->SetOwnership(BASCOLL::kDestroyPayloads);
  ZVFILE* file = ZVFILE::Create(__FILE__, __LINE__);
  if (file == nullptr) return 0;
  const int opened = Find(fileName, file);
  if (!opened) TARN_MESSAGE(kModuleTag, 'E', "NOFILE", "Configuration file %.512s not found", fileName);
  const int found = opened && Read(file);
  file->Destroy();
  if (opened && !found) TARN_MESSAGE(kModuleTag, 'E', "NOPROD", "Product %.512s not found", product_);
  return found;
}

void CNFPRD::Destroy() {
  DestroyAndClear(groups_);
  ZOBJ::Destroy();
}

int CNFPRD::AddGroup(const char* name, CNFGRP** group) {
  if (group != nullptr) *group = nullptr;
  if (name == nullptr) return 0;
  CNFGRP* created = CNFGRP::New(__FILE__, __LINE__, name);
  if (created == nullptr) return 0;
  if (groups_->Insert(created->Name(), static_cast<ZOBJ*>(created)) != DICT::kSuccess) {
    created->Destroy();
    return 0;
  }
  if (group != nullptr) *group = created;
  return 1;
}

int CNFPRD::GetGroup(const char* name, CNFGRP** group) const {
  if (group != nullptr) *group = nullptr;
  void* payload = nullptr;
  if (name == nullptr || !groups_->Lookup(name, &payload)) return 0;
  if (group != nullptr) *group = GroupOf(payload);
  return 1;
}

// A name with a '/' names its own place, as a shell would take it; only a bare name is looked for
// along PATH, where an empty element means the current directory.
int CNFPRD::Find(const char* fileName, ZVFILE* file) {
  if (TryOpen(nullptr, fileName, file)) return 1;
  const char* path = std::getenv("PATH");
  if (std::strchr(fileName, '/') != nullptr || path == nullptr) return 0;
  char directory[kPathMax + 1];
  for (const char* start = path;;) {
    const char* end = std::strchr(start, ':');
    const std::size_t length = end != nullptr ? std::size_t(end - start) : std::strlen(start);
    if (length <= std::size_t(kPathMax)) {
      std::memcpy(directory, start, length);
      directory[length] = '\0';
      if (TryOpen(directory, fileName, file)) return 1;
    }
    if (end == nullptr) return 0;
    start = end + 1;
  }
}

// Builds the full path of fileName in directory (null or empty: the current one) and opens it.
// A path that does not fit is never cut to fit: that directory is passed over.
int CNFPRD::TryOpen(const char* directory, const char* fileName, ZVFILE* file) {
  char cwd[kPathMax + 1];
  if (fileName[0] == '/') directory = "";
  else if (directory == nullptr || directory[0] == '\0') directory = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  const std::size_t length = std::strlen(directory);
  const char* separator = length == 0 || directory[length - 1] == '/' ? "" : "/";
  const int written = std::snprintf(path_, sizeof path_, "%s%s%s", directory, separator, fileName);
  if (written < 0 || written > kPathMax) {
    path_[0] = '\0';
    return 0;
  }
  return file->Open(path_, ZVFILE::kRead | ZVFILE::kText);
}

int CNFPRD::Read(ZVFILE* file) {
  if (trace_) TARN_MESSAGE(kModuleTag, 'E', "READTRACE", "Trace - Reading file %.512s", path_);
  CnfScanner scanner(*this);
  char chunk[512];
  std::size_t n = 0;
  while (!scanner.Done() && (n = file->Read(chunk, sizeof chunk)) > 0) {
    for (std::size_t i = 0; i < n; ++i) scanner.Feed(chunk[i]);
  }
  scanner.Finish();
  return scanner.Found() ? 1 : 0;
}
