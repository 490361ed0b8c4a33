#include "thread_state.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace thread_state {
namespace {
#ifdef _WIN32
void WINAPI threadEnds(void* block) {
#else
void threadEnds(void* block) {
#endif
    if (block) static_cast<Block*>(block)->destroy(static_cast<Block*>(block));
}
}  // namespace

#ifdef _WIN32
// A fiber-local slot's callback runs as any thread ends, whoever created the thread (the host's
// own workers included). The run-time library may have freed its own per-thread storage by then;
// the block is on the heap and does not depend on it.
Slot::Slot() {
    const DWORD index = FlsAlloc(threadEnds);
    valid_ = index != FLS_OUT_OF_INDEXES;
    index_ = index;
}

// Freeing the slot runs the callback for every thread's block still held.
Slot::~Slot() {
    if (valid_) FlsFree(static_cast<DWORD>(index_));
}

Block* Slot::get() const {
    return valid_ ? static_cast<Block*>(FlsGetValue(static_cast<DWORD>(index_))) : nullptr;
}

void Slot::set(Block* block) {
    if (valid_) FlsSetValue(static_cast<DWORD>(index_), block);
}
#else
static_assert(sizeof(pthread_key_t) <= sizeof(unsigned long), "a key fits the slot's index");

Slot::Slot() {
    pthread_key_t key;
    valid_ = pthread_key_create(&key, threadEnds) == 0;
    index_ = valid_ ? static_cast<unsigned long>(key) : 0;
}

// The blocks of threads still running are left to the process's end: deleting the key runs no
// destructor, and after it no destructor of an unloaded library can be called.
Slot::~Slot() {
    if (valid_) pthread_key_delete(static_cast<pthread_key_t>(index_));
}

Block* Slot::get() const {
    return valid_ ? static_cast<Block*>(pthread_getspecific(static_cast<pthread_key_t>(index_)))
                  : nullptr;
}

void Slot::set(Block* block) {
    if (valid_) pthread_setspecific(static_cast<pthread_key_t>(index_), block);
}
#endif

}  // namespace thread_state
