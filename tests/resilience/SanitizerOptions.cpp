// Leak reports at exit are left to the unit tests: the run ends with Qt's and the
// library's process-lifetime objects still alive.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "detect_leaks=0"; }
#endif
