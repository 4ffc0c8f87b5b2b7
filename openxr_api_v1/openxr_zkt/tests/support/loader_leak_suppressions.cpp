// The Khronos loader (1.0.20) keeps per-instance records that it never frees; the leak
// checker of the sanitizer builds is told so through its hook.
extern "C" const char* __lsan_default_suppressions() { return "leak:libopenxr_loader.so\n"; }
