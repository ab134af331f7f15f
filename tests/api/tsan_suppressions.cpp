// ThreadSanitizer cannot see the lock inside the C library that guards its time-zone state, so two
// threads setting up local time at once (tzset(), which the log and the API trace call for every
// timestamp) look like a race on that state. This program tells it so; nothing else is suppressed.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() { return "race:tzset_internal\n"; }
#endif
