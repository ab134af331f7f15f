/*
 * Builds each id from the server name, the number, the local date and time, and a per-call
 * counter.
 */
#include "server/ids.h"

#include <cstdio>
#include <ctime>

namespace tarnserver {

Id IdMaker::Make(uint32_t number) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The counter runs from 1 to 9999 and then wraps to 0, so it always fits four digits.
  counter_ = (counter_ + 1) % 10000;
  char text[96];
  std::snprintf(text, sizeof text, "%.8s%08u%04d%02d%02d%02d%02d%02d%04u", name_.data(), number % 100000000u,
                (local.tm_year + 1900) % 10000, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, counter_);
  return Fixed<34>(text);
}

}  // namespace tarnserver
