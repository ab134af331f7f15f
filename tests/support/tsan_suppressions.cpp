// What ThreadSanitizer reports that is not a race, for every test program (each links this file).
// Nothing else is suppressed; keep each entry narrow and say why it is not one.
//
// - tzset_internal: the C library guards its time-zone state with a lock of its own that
//   ThreadSanitizer cannot see, so two threads setting up local time at once (the log and the API
//   trace do for every timestamp) look like a race on that state.
// - libQt6 (Core, Gui, Widgets): Qt's mutexes, wait conditions and atomics are its own code over
//   futexes, in libraries built without the sanitizer, so the order they give between Qt's worker
//   threads (the file dialog's directory watcher, the thread pool that draws images) and the main
//   thread is invisible to it. Our applet code runs on the main thread alone.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:tzset_internal\n"
         "race:libQt6\n";
}
#endif
