#pragma once
// The marks of Clang's thread-safety analysis, for the locks of this library and the data
// they guard. Under Clang (the fuzz tree builds with -Wthread-safety -Werror=thread-safety)
// a member marked ORV_GUARDED_BY(lock_) that is read or written where lock_ is not held
// fails the build; under GCC the marks are empty.
//
//   ORV_CAPABILITY(name)       a lock type
//   ORV_SCOPED_CAPABILITY      a type whose objects hold a lock while they live
//   ORV_GUARDED_BY(lock)       a member reached only with lock held
//   ORV_PT_GUARDED_BY(lock)    what a pointer member leads to, reached only with lock held
//   ORV_REQUIRES(lock)         a function called only with lock held (exclusively)
//   ORV_REQUIRES_SHARED(lock)  ... held at least shared
//   ORV_ACQUIRE(...) / ORV_ACQUIRE_SHARED(...) / ORV_RELEASE(...) / ORV_RELEASE_SHARED(...)
//                              a function that takes or gives back the lock (this object's
//                              own when no lock is named)
//   ORV_TRY_ACQUIRE(result, ...)  takes the lock when it returns result
//   ORV_EXCLUDES(lock)         a function called only without lock (it takes it itself)
//   ORV_RETURN_CAPABILITY(lock) a function that returns lock
//   ORV_NO_THREAD_SAFETY_ANALYSIS  a function the analysis cannot follow (say why)
//
// Example:
//   class Counter {
//    public:
//     void Add() ORV_EXCLUDES(lock_) { CheckedHold hold(lock_); ++count_; }
//    private:
//     CheckedMutex lock_;                      // checked_locks.h
//     std::uint64_t count_ ORV_GUARDED_BY(lock_) = 0;
//   };

#if defined(__clang__)
#define ORV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORV_THREAD_ANNOTATION(x)
#endif

#define ORV_CAPABILITY(name) ORV_THREAD_ANNOTATION(capability(name))
#define ORV_SCOPED_CAPABILITY ORV_THREAD_ANNOTATION(scoped_lockable)
#define ORV_GUARDED_BY(lock) ORV_THREAD_ANNOTATION(guarded_by(lock))
#define ORV_PT_GUARDED_BY(lock) ORV_THREAD_ANNOTATION(pt_guarded_by(lock))
#define ORV_REQUIRES(...) ORV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ORV_REQUIRES_SHARED(...) ORV_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ORV_ACQUIRE(...) ORV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ORV_ACQUIRE_SHARED(...) ORV_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define ORV_RELEASE(...) ORV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ORV_RELEASE_SHARED(...) ORV_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define ORV_TRY_ACQUIRE(...) ORV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ORV_EXCLUDES(...) ORV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ORV_RETURN_CAPABILITY(lock) ORV_THREAD_ANNOTATION(lock_returned(lock))
#define ORV_NO_THREAD_SAFETY_ANALYSIS ORV_THREAD_ANNOTATION(no_thread_safety_analysis)
