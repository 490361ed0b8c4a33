// Fuzz target: any bytes as a .gswm model, loaded as the optical-simulation host loads it (no
// .gmap beside it), then a few rays through every model that loads.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::loadAndTrace(fuzz::put("model.gswm", data, size), false);
    return 0;
}
