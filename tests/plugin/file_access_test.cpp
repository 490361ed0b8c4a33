// Paths that are not regular files and HDF5 objects that live in other files: each is refused
// at once instead of blocking the load (a FIFO waits for a writer that never comes) or reading
// a file the host never named.
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "gmap.h"
#include "gmap_file.h"
#include "gswm.h"
#include "gswm_file.h"
#include "h5guard.h"
#include "host_plugin.h"
#include "json_model.h"
#include "plugin_test_util.h"

using gorvane_host::HostPlugin;
using gorvane_host::toUtf8;
using namespace plugin_test;

namespace {

std::string makeFifo(const fs::path& p) {
    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
    return p.string();
}

std::string messagesOf(const GSTAT& st) { return st.get_message(); }

}  // namespace

// A FIFO named like a model or a map fails like a file that cannot be opened, whichever loader
// meets it; through the plug-in too, also as the .gmap paired with a model.
TEST(FileAccess, FifoIsRefusedByEveryLoader) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX FIFOs: a Windows pipe is no file-system entry a loader could be handed";
#endif
    TempDir dir;
    const std::string gswm = makeFifo(dir.path() / "pipe.gswm");
    const std::string gmap = makeFifo(dir.path() / "pipe.gmap");
    const std::string json = makeFifo(dir.path() / "pipe.json");

    GSWM m;
    m.load_gswm(gswm);
    EXPECT_FALSE(m.get_stat().is_success());
    EXPECT_NE(messagesOf(m.get_stat()).find("Cannot open file when reading attribute"),
              std::string::npos) << messagesOf(m.get_stat());

    GSWM j;
    j.load_json(json);
    EXPECT_FALSE(j.get_stat().is_success());
    EXPECT_EQ(j.get_stat().get_messages().at(0).code, 62u);

    GMAP g;
    g.load_gswm(gmap);
    EXPECT_FALSE(g.get_stat().is_success());
    GMAP gj;
    gj.load_json(json);
    EXPECT_FALSE(gj.get_stat().is_success());
    EXPECT_EQ(gj.get_stat().get_messages().at(0).code, 62u);

    HostPlugin plugin;
    const std::wstring d = dir.wide();
    fixtures::write_gswm((dir.path() / "model.gswm").string(), fixtures::small_gswm_recipe());
    makeFifo(dir.path() / "model.gmap");
    struct Case {
        std::wstring name, prefix;
    };
    const Case cases[] = {
        {d + L"pipe.gswm", kGswmLoadPrefix},
        {d + L"pipe.json", kJsonLoadPrefix},
        {d + L"model.gswm", L"[loadGSWM] Error: Cannot load GMAP data from " + d + L"model.gmap"},
    };
    for (const Case& c : cases) {
        const auto r = plugin.load(c.name);
        EXPECT_GT(r.code, 0) << toUtf8(c.name);
        EXPECT_TRUE(startsWith(r.text, c.prefix)) << toUtf8(r.text);
    }
}

// Objects reached through an external link, or whose elements are stored in another file, are
// refused like a missing dataset; the other file is never opened (here a FIFO, which would
// block the load; Windows has none, so there it is a plain file of raw numbers).
TEST(FileAccess, DataInOtherFilesIsRefused) {
    TempDir dir;
    const std::string other = (dir.path() / "other.gswm").string();
    fixtures::write_gswm(other, fixtures::small_gswm_recipe());
#ifdef _WIN32
    const std::string fifo = (dir.path() / "pipe.h5").string();
    {
        const double raw[2] = {0.5, 0.6};
        std::ofstream(fifo, std::ios::binary).write(reinterpret_cast<const char*>(raw), sizeof raw);
    }
#else
    const std::string fifo = makeFifo(dir.path() / "pipe.h5");
#endif

    struct Case {
        const char* what;
        std::function<void(hid_t)> edit;
    };
    const Case cases[] = {
        {"dataset linked to a valid file",
         [&](hid_t f) {
             H5Ldelete(f, "/basics/wavelength", H5P_DEFAULT);
             H5Lcreate_external(other.c_str(), "/basics/wavelength", f, "/basics/wavelength",
                                H5P_DEFAULT, H5P_DEFAULT);
         }},
        {"dataset linked to a FIFO",
         [&](hid_t f) {
             H5Ldelete(f, "/basics/wavelength", H5P_DEFAULT);
             H5Lcreate_external(fifo.c_str(), "/w", f, "/basics/wavelength", H5P_DEFAULT,
                                H5P_DEFAULT);
         }},
        {"group linked to a FIFO",
         [&](hid_t f) {
             H5Ldelete(f, "/basics", H5P_DEFAULT);
             H5Lcreate_external(fifo.c_str(), "/basics", f, "/basics", H5P_DEFAULT, H5P_DEFAULT);
         }},
        {"elements stored in a FIFO",
         [&](hid_t f) {
             H5Ldelete(f, "/basics/wavelength", H5P_DEFAULT);
             const hsize_t n = 2;
             hid_t space = H5Screate_simple(1, &n, nullptr);
             hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
             H5Pset_external(dcpl, fifo.c_str(), 0, 2 * sizeof(double));
             H5Dclose(H5Dcreate2(f, "/basics/wavelength", H5T_NATIVE_DOUBLE, space, H5P_DEFAULT,
                                 dcpl, H5P_DEFAULT));
             H5Pclose(dcpl);
             H5Sclose(space);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (dir.path() / "linked.gswm").string();
        fixtures::GswmFileRecipe recipe = fixtures::small_gswm_recipe();
        recipe.edit = [&](hid_t f) {
            H5Guard guard;
            c.edit(f);
        };
        fixtures::write_gswm(path, recipe);
        GSWM m;
        m.load_gswm(path);
        EXPECT_FALSE(m.get_stat().is_success());
        const std::string text = messagesOf(m.get_stat());
        EXPECT_TRUE(text.find("'wavelength' in group '/basics'") != std::string::npos ||
                    text.find("group '/basics' when reading dataset") != std::string::npos)
            << text;
    }
}
