/*
 * Sends each annotation through one switch macro, so that locking rules can be checked at compile
 * time; the macros take no lock themselves.
 */
#pragma once
// Clang's thread-safety attributes, for `-Wthread-safety` builds; other compilers see nothing.
#if defined(__clang__)
#define TARVO_TS(x) __attribute__((x))
#else
#define TARVO_TS(x)
#endif

#define TARVO_CAPABILITY(name) TARVO_TS(capability(name))
#define TARVO_SCOPED_CAPABILITY TARVO_TS(scoped_lockable)
#define TARVO_GUARDED_BY(m) TARVO_TS(guarded_by(m))
// With no argument, as on Mutex::lock, the capability is the object itself.
#define TARVO_ACQUIRE(...) TARVO_TS(acquire_capability(__VA_ARGS__))
#define TARVO_RELEASE(...) TARVO_TS(release_capability(__VA_ARGS__))
#define TARVO_NO_THREAD_SAFETY_ANALYSIS TARVO_TS(no_thread_safety_analysis)
