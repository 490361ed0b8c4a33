#include "call_scratch.h"

#include <new>

namespace ltx {

namespace {

platform::ThreadSlot& scratchSlot() {
    static platform::ThreadSlot slot;
    return slot;
}

}  // namespace

CallScratch* callScratch() noexcept {
    platform::ThreadSlot& slot = scratchSlot();
    if (platform::ThreadBlock* block = slot.get()) return static_cast<CallScratch*>(block);
    auto* made = new (std::nothrow) CallScratch();
    if (made == nullptr) return nullptr;
    if (!slot.set(made)) {
        delete made;
        return nullptr;
    }
    return made;
}

}  // namespace ltx
