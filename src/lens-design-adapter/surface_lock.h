#pragma once
// Reader/writer lock of the surface cache with upgrade ownership: rays share it, and a
// request that misses its surface climbs from shared through upgrade to exclusive ownership
// to build it. Only one thread can hold upgrade ownership, so two requests that miss the same
// surface cannot both build it. Written on the standard library so that it behaves the same
// on every platform.

#include <condition_variable>
#include <mutex>

namespace ltx {

class SurfaceUpgradeLock {
public:
    // Shared ownership; waits while a thread owns the lock exclusively or waits to.
    void lock_shared();
    void unlock_shared();

    // Shared into upgrade ownership, only when no thread holds exclusive or upgrade ownership
    // and none waits for exclusive ownership. On failure the caller keeps shared ownership.
    bool try_unlock_shared_and_lock_upgrade();
    // Upgrade into exclusive ownership: waits until every other shared owner has left. New
    // shared owners wait meanwhile, so a stream of rays cannot starve the build.
    void unlock_upgrade_and_lock();
    // Exclusive into shared ownership, without letting another writer in between.
    void unlock_and_lock_shared();
    void unlock();

private:
    std::mutex mtx_;
    std::condition_variable changed_;
    int shared_ = 0;         // shared owners, the upgrade owner included
    bool upgrade_ = false;   // one thread holds upgrade ownership
    bool exclusive_ = false;
    bool pending_ = false;   // the upgrade owner waits for exclusive ownership
};

}  // namespace ltx
