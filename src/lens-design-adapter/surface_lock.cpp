/*
 * Guards all counters with one mutex and wakes every waiter through one condition variable on each
 * change. An upgrade owner stays counted in shared_ until unlock_upgrade_and_lock drops it and
 * waits for the other readers to leave.
 */
#include "surface_lock.h"

namespace ltx {

void SurfaceUpgradeLock::lock_shared() {
    std::unique_lock<std::mutex> lk(mtx_);
    // pending_ holds back new readers so that the upgrade owner's wait for shared_ to reach 0 can
    // end.
    changed_.wait(lk, [this] { return !exclusive_ && !pending_; });
    ++shared_;
}

void SurfaceUpgradeLock::unlock_shared() {
    std::lock_guard<std::mutex> lk(mtx_);
    if (--shared_ == 0) changed_.notify_all();
}

bool SurfaceUpgradeLock::try_unlock_shared_and_lock_upgrade() {
    std::lock_guard<std::mutex> lk(mtx_);
    if (exclusive_ || upgrade_ || pending_) return false;
    upgrade_ = true;
    return true;
}

void SurfaceUpgradeLock::unlock_upgrade_and_lock() {
    std::unique_lock<std::mutex> lk(mtx_);
    pending_ = true;
    // Drops the upgrade owner's own shared count; without it shared_ never reaches 0.
    --shared_;
    changed_.wait(lk, [this] { return shared_ == 0; });
    pending_ = false;
    upgrade_ = false;
    exclusive_ = true;
}

void SurfaceUpgradeLock::unlock_and_lock_shared() {
    std::lock_guard<std::mutex> lk(mtx_);
    exclusive_ = false;
    ++shared_;
    // The caller stays counted as a reader, so it must later call unlock_shared.
    changed_.notify_all();
}

void SurfaceUpgradeLock::unlock() {
    std::lock_guard<std::mutex> lk(mtx_);
    exclusive_ = false;
    changed_.notify_all();
}

}  // namespace ltx
