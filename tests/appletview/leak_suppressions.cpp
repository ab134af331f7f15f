// Fontconfig keeps a cache for the life of the process that Qt's font database never hands back;
// the leak checker is told so, and nothing of our own is suppressed.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
