// Fuzz target: any bytes as a JSON model with its optional map section, loaded as the
// lens-design host loads it, then a few rays through every model that loads.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::loadAndTrace(fuzz::put("model.json", data, size), true);
    return 0;
}
