#pragma once
// Versions of a function for newer x86-64 processors beside its plain one.
//
// Functions with a version for newer x86-64 processors mark their plain
// version so; the program loader picks one for the processor at hand. Not
// under ThreadSanitizer, whose instrumentation of the loader's chooser runs
// before its run-time is set up (the plain versions are used there).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MST_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define MST_THREAD_SANITIZER 1
#endif
#if defined(__x86_64__) && !defined(MST_THREAD_SANITIZER)
#define MST_VERSIONS_BY_PROCESSOR 1
#define PLAIN_VERSION __attribute__((target("default")))
#else
#define MST_VERSIONS_BY_PROCESSOR 0
#define PLAIN_VERSION
#endif
