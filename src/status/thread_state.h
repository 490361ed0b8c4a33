#pragma once
// Per-thread state that the library owns and the platform ends: perThread<T>() gives the calling
// thread its own T, made on the thread's first call and destroyed when the thread ends, by the
// platform's own thread-exit callback (a fiber-local slot's callback on Windows, a pthread key's
// destructor elsewhere).
//
// Why not a thread_local object: with mingw-w64's emulated thread-local storage, the storage of
// a thread's thread_local objects is freed by one pthread key destructor and their C++
// destructors run from another, later one, so every such destructor ran on freed memory (and a
// host's worker thread could crash inside the library as it ended). Here the thread_local is a
// plain pointer with nothing to destroy, and the state lives on the heap until the platform's
// callback deletes it.
//
// After a thread's first call the look-up is one thread-local read: no lock, no allocation.
// Each state sits on cache lines of its own, so threads never write lines another thread reads.
// Give T internal linkage (an anonymous namespace): each library then has a pointer of its own,
// which no symbol of another library can take over.

namespace thread_state {

// Every state block begins with how to destroy it, so one platform callback serves every kind.
struct Block {
    void (*destroy)(Block*);
};

// One platform slot per kind of state, made once per process. The platform hands each thread's
// block to its callback when that thread ends. If the platform has no slot left, blocks are never
// destroyed (they live until the process ends), which costs memory per thread but stays correct.
class Slot {
public:
    Slot();
    ~Slot();  // releases the slot, so a library unloaded before the process ends leaves no callback
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    Block* get() const;      // the calling thread's block, or null
    void set(Block* block);  // hands the calling thread's block to the platform

private:
    unsigned long index_ = 0;
    bool valid_ = false;
};

template <typename T>
struct alignas(128) Padded : Block {
    T value;
};

template <typename T>
struct Mine {
    static thread_local T* state;  // a plain pointer: nothing of it is destroyed at thread exit
};
template <typename T>
thread_local T* Mine<T>::state = nullptr;

template <typename T>
void destroy(Block* block) {
#ifndef _WIN32
    // A pthread key's destructor runs on the thread that ends: a later call on it makes a new
    // state rather than finding this one gone. (On Windows the emulated storage of the pointer
    // may already be freed here, and the callback also runs on other threads when a slot is freed.)
    Mine<T>::state = nullptr;
#endif
    delete static_cast<Padded<T>*>(block);
}

// The slow path of a thread's first call, kept out of line.
template <typename T>
[[gnu::noinline]] T* adopt() {
    static Slot slot;
    // A thread whose pointer was reset (its emulated storage freed as it ended, then the library
    // called again from a later exit callback) still has its state in the slot.
    if (Block* held = slot.get()) return &static_cast<Padded<T>*>(held)->value;
    auto* block = new Padded<T>();
    block->destroy = &destroy<T>;
    slot.set(block);
    return &block->value;
}

template <typename T>
inline T& perThread() {
    T* state = Mine<T>::state;
    if (__builtin_expect(state != nullptr, 1)) return *state;
    state = adopt<T>();
    Mine<T>::state = state;
    return *state;
}

}  // namespace thread_state
