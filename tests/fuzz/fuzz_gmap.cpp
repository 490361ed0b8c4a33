// Fuzz target: any bytes as the .gmap beside a valid model of six cell types (a gridded sweep),
// loaded as the optical-simulation host loads the pair, then a few rays at points of the map.
#include "fuzz_support.h"
#include "gswm_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixtures::write_gswm(fuzz::scratch() + "/model.gswm",
                         fixtures::small_gswm_recipe(fixtures::Sweep::Gridded));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::put("model.gmap", data, size);
    fuzz::loadAndTrace(fuzz::scratch() + "/model.gswm", false);
    return 0;
}
