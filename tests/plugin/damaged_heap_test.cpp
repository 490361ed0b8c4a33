// A model or map whose heap of variable-length strings (an HDF5 "global heap collection") is
// damaged: the HDF5 build carries a fix that turns the endless decoding of such a heap into an
// error, so the load fails within seconds with a status instead of holding the HDF5 lock for
// good.
//
// The damaged files are written by the fixture writer and then damaged here: the 16 bytes of the
// first object header after the collection's own header ("GCOL", version, reserved, size) are
// zeroed, which decodes as a free-space object of size 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gmap.h"
#include "gmap_file.h"
#include "gswm.h"
#include "gswm_file.h"
#include "plugin_test_util.h"

using namespace plugin_test;

namespace {

// Zeroes the first object header of every global heap collection; returns how many it found.
int damageGlobalHeaps(const std::string& path) {
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string magic = "GCOL";
    int found = 0;
    for (std::size_t k = 0; k + 32 <= bytes.size(); ++k)
        if (std::equal(magic.begin(), magic.end(), bytes.begin() + k)) {
            std::fill(bytes.begin() + k + 16, bytes.begin() + k + 32, '\0');
            ++found;
        }
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
    return found;
}

// Runs the load on a thread of its own and gives its status; a load still running after a
// generous wait ends the test program, since the stuck thread can never be joined.
GSTAT loadWithin(const std::function<GSTAT()>& load) {
    std::packaged_task<GSTAT()> task(load);
    std::future<GSTAT> result = task.get_future();
    std::thread(std::move(task)).detach();
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "a load of a damaged heap did not finish within 60 s\n");
        std::_Exit(1);
    }
    return result.get();
}

}  // namespace

TEST(DamagedHeap, LoadFailsWithAStatus) {
    TempDir dir;
    const std::string model = (dir.path() / "model.gswm").string();
    const std::string map = (dir.path() / "map.gmap").string();
    struct Case {
        const char* what;
        std::string path;
        std::function<void()> write;
        std::function<GSTAT()> load;
    };
    const Case cases[] = {
        {"model", model,
         [&] { fixtures::write_gswm(model, fixtures::small_gswm_recipe(fixtures::Sweep::Gridded)); },
         [&] {
             GSWM m;
             m.load_gswm(model);
             return m.get_stat();
         }},
        {"map", map, [&] { fixtures::write_gmap(map, fixtures::small_rect_gmap_recipe()); },
         [&] {
             GMAP g;
             g.load_gswm(map);
             return g.get_stat();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        ASSERT_TRUE(loadWithin(c.load).is_success()) << "the undamaged file must load";
        ASSERT_GT(damageGlobalHeaps(c.path), 0) << "the file holds no global heap";
        const GSTAT st = loadWithin(c.load);
        EXPECT_FALSE(st.is_success());
        EXPECT_FALSE(st.get_messages().empty());
    }
}
