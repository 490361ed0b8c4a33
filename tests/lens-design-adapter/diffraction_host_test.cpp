// The test library as the lens-design host sees it: loaded with dlopen, its exported names,
// the parameter names, one traced ray, and no exception leaving an entry point when the log
// cannot be written.

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ltx_fixtures.h"

using namespace ltx;
using namespace ltx_test;

namespace {

// Defined global names of a shared library's dynamic symbol table.
std::set<std::string> exportedNames(const std::string& path) {
    const std::string image = readFile(path);
    const char* base = image.data();
    Elf64_Ehdr eh;
    std::memcpy(&eh, base, sizeof eh);
    std::set<std::string> names;
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, base + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
        if (sh.sh_type != SHT_DYNSYM) continue;
        Elf64_Shdr strtab;
        std::memcpy(&strtab, base + eh.e_shoff + sh.sh_link * eh.e_shentsize, sizeof strtab);
        for (std::size_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, base + sh.sh_offset + k * sizeof sym, sizeof sym);
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_BIND(sym.st_info) == STB_LOCAL) continue;
            names.insert(base + strtab.sh_offset + sym.st_name);
        }
    }
    return names;
}

Record hostRay(const test_support::ScratchDir& dir, double testMode) {
    Record r;
    r.model(fixtureFolder(dir), u"t.gswm");
    r.pairs({{0, 0}, {testMode, 0}, {30, 0}});
    r.set3(rec::kDirection, 0.6, 0, 0.8).set3(rec::kNormal, 0, 0.6, 0.8);
    r.set(rec::kWavelength, 0.55).set(rec::kIndexBefore, 1).set(rec::kIndexAfter, 1);
    r.set(rec::kFieldIn + 16, 1.0);
    return r;
}

}  // namespace

TEST(LensDesignLibrary, ExportsOnlyTheHostsEntryPoints) {
    const std::set<std::string> names = exportedNames(GORVANE_LENS_DESIGN_TEST_LIBRARY);
    EXPECT_EQ(names.count("UserDiffraction2D"), 1u);
    EXPECT_EQ(names.count("UserParamNames2D"), 1u);
    const std::set<std::string> allowed = {"UserDiffraction2D", "UserParamNames2D",
                                           "UserDefinedSurface5", "LtxTestSetRegistryString",
                                           "LtxTestSetDocumentsFolder"};
    for (const std::string& n : names) EXPECT_EQ(allowed.count(n), 1u) << n;
}

TEST(LensDesignLibrary, ParameterNamesThroughTheCInterface) {
    LensDesignLibrary lib;
    char data[128];
    std::memset(data, '#', sizeof data);
    data[0] = 6;
    std::vector<double> data2(30, 0.0);
    data2[29] = 1;
    ASSERT_EQ(lib.UserParamNames2D(data, data2.data()), 0);
    EXPECT_STREQ(data, "GMAP#");
    for (int i = 5; i < 100; ++i) ASSERT_EQ(data[i], 0);
    EXPECT_EQ(data[100], '#');
}

TEST(LensDesignLibrary, TracesARay) {
    test_support::ScratchDir dir("ltx-host-");
    writeFixture(dir, "t.gswm", fixtureRecipe(Fixture::IdentityTransmission));
    LensDesignLibrary lib;
    Record r = hostRay(dir, 0);
    ASSERT_EQ(lib.UserDiffraction2D(r.data()), 0);
    EXPECT_EQ(r.get(rec::kResultMarker), 2.0);
    EXPECT_NEAR(r.get(rec::kDirectionOut), 0.6, 1e-12);
    EXPECT_NEAR(r.get(rec::kDirectionOut + 16), 0.8, 1e-12);
    EXPECT_NEAR(r.get(rec::kEnergyRatio), 1.0, 1e-12);
}

// The log file's name is taken by a folder: every line fails to open it, and still every call
// answers (0 for the ray, -1 for a model that does not load) without an exception escaping.
TEST(LensDesignLibrary, UnwritableLogNeverEscapes) {
    test_support::ScratchDir dir("ltx-host-");
    writeFixture(dir, "t.gswm", fixtureRecipe(Fixture::IdentityTransmission));
    std::filesystem::create_directories(fixtureLog(dir));
    LensDesignLibrary lib;
    for (double testMode : {17.0, 81.0, 113.0}) {
        Record r = hostRay(dir, testMode);
        EXPECT_EQ(lib.UserDiffraction2D(r.data()), 0) << testMode;
        EXPECT_EQ(r.get(rec::kResultMarker), 2.0);
    }
    Record broken = hostRay(dir, 17);
    broken.model(fixtureFolder(dir), u"absent.gswm");
    EXPECT_EQ(lib.UserDiffraction2D(broken.data()), -1);
    Record zero = hostRay(dir, 17);
    zero.set(rec::kFieldIn + 16, 0.0);
    EXPECT_EQ(lib.UserDiffraction2D(zero.data()), 0);
    EXPECT_EQ(zero.get(rec::kResultMarker), 0.0);
}
