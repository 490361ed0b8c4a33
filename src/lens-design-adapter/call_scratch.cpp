#include "call_scratch.h"

#include "thread_state.h"

namespace ltx {

CallScratch* callScratch() noexcept {
    try {
        return &thread_state::perThread<CallScratch>();
    } catch (...) {
        return nullptr;  // no memory for a thread's first call: the call works without it
    }
}

}  // namespace ltx
