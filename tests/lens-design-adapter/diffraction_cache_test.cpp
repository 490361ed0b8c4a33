// One host thread moving between more diffraction surfaces than it keeps at hand: every call
// reaches the surface its record names. Mirrors and transmissions alternate, so a call that
// reached another surface shows in the outgoing direction; records that name nothing, or a
// model that is missing, keep answering -1 in between.

#include <gtest/gtest.h>

#include <string>

#include "ltx_fixtures.h"

using namespace ltx;
using namespace ltx_test;

TEST(DiffractionCache, OneThreadMovesBetweenSurfaces) {
    test_support::ScratchDir dir("ltx-cache-");
    const int kModels = 10;
    // Names that extend one another ("s1.gswm", "s1x.gswm") as well as different ones.
    const auto name = [](int k) {
        return "s" + std::to_string(k / 2) + (k % 2 == 0 ? "" : "x") + ".gswm";
    };
    for (int k = 0; k < kModels; ++k)
        writeFixture(dir, name(k),
                     fixtureRecipe(k % 2 == 0 ? Fixture::IdentityMirror : Fixture::IdentityTransmission));

    const auto record = [&](const std::u16string& folder, const std::string& file, bool mirror) {
        Record r;
        r.model(folder, u16(file));
        r.pairs({{0, 0}, {0, 0}});
        r.set3(rec::kDirection, 0, 0.6, 0.8).set3(rec::kNormal, 0, 0, 1);
        r.set(rec::kWavelength, 0.55).set(rec::kIndexBefore, 1).set(rec::kIndexAfter, 1);
        r.set(rec::kFieldIn, 1.0).set(rec::kReflectionFlag, mirror ? 1 : 0);
        return r;
    };
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < kModels; ++k) {
            SCOPED_TRACE("round " + std::to_string(round) + ", " + name(k));
            const bool mirror = k % 2 == 0;
            Record r = record(fixtureFolder(dir), name(k), mirror);
            ASSERT_EQ(userDiffraction2D(r.data()), 0);
            EXPECT_EQ(r.get(rec::kDirectionOut + 8), 0.6);
            EXPECT_EQ(r.get(rec::kDirectionOut + 16), mirror ? -0.8 : 0.8);

            Record noName = record(fixtureFolder(dir), "", mirror);
            EXPECT_EQ(userDiffraction2D(noName.data()), -1);
            Record missing = record(fixtureFolder(dir), "absent.gswm", mirror);
            EXPECT_EQ(userDiffraction2D(missing.data()), -1);
        }
}
