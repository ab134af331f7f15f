#pragma once
// The platform file object: a stdio stream over a descriptor that carries the sharing locks.
// The stream's locks belong to its own open file description, so two file objects of one process
// keep each other out just as two processes do.
#include <cstdio>

#include "base/zvfile.h"

class ZVFPOSIX : public ZVFILE {
 public:
  static constexpr const char kClassName[] = "ZVFPOSIX";
  const char* ClassName() const override { return kClassName; }

  static ZVFPOSIX* New(const char* file, int line) { return NewObject<ZVFPOSIX>(file, line); }
  int Init() { return 1; }
  void Destroy() override;

  int Open(const char* name, int flags) override;
  int Close() override;
  std::size_t Read(void* buffer, std::size_t n) override;
  std::size_t Write(const void* buffer, std::size_t n) override;
  std::FILE* Handle() const override { return stream_; }

 private:
  std::FILE* stream_ = nullptr;
};
