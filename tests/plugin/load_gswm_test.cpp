// .gswm models through the host's own calls: a valid model gives code 0 and a handle, an invalid
// one the load text with the loader's reasons, exactly as the host reads it back.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gswm_file.h"
#include "host_plugin.h"
#include "plugin_test_util.h"

using gorvane_host::HostPlugin;
using gorvane_host::LoadResult;
using gorvane_host::toUtf8;
using namespace plugin_test;

namespace {

// A recognisable non-null handle is passed into each load. A failed load must hand it back
// unchanged, and a successful load must replace it with a real instance.
void* const kUntouched = reinterpret_cast<void*>(0x5eed);

// These copy one character unit at a time with no encoding, so they round-trip only characters
// below 256. The temp paths and file names used here must therefore be plain ASCII.
std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// What the host reads: texts longer than 200 characters are cut and get a pointer to the log.
std::wstring hostText(const std::wstring& full) {
    // A text of exactly 200 characters is returned whole. A 250-character text keeps its first 200
    // characters followed by kCutTail. This matches the cut the error registry makes.
    if (full.size() <= 200) return full;
    return full.substr(0, 200) + kCutTail;
}

TEST(LoadGswm, ValidModelsGiveAHandle) {
    HostPlugin plugin;
    TempDir dir;
    const std::vector<std::pair<const char*, fixtures::Sweep>> models = {
        {"plain.gswm", fixtures::Sweep::None},
        {"gridded.gswm", fixtures::Sweep::Gridded},
        {"scattered.gswm", fixtures::Sweep::Scattered},
    };
    // Every sweep layout is written to its own file and then loaded twice.
    for (const auto& [file, sweep] : models) {
        const std::wstring name = dir.wide() + widen(file);
        fixtures::write_gswm(narrow(name), fixtures::small_gswm_recipe(sweep));
        SCOPED_TRACE(file);

        const LoadResult one = plugin.load(name, kUntouched);
        EXPECT_EQ(one.code, 0) << toUtf8(one.text);
        EXPECT_NE(one.instance, kUntouched);
        EXPECT_NE(one.instance, nullptr);
        // A second name that is not a map is never read for a .gswm model.
        const LoadResult two = plugin.load(name, L"", kUntouched);
        EXPECT_EQ(two.code, 0) << toUtf8(two.text);
        EXPECT_NE(two.instance, one.instance);

        // Only a successful load is released, because a failed one still holds kUntouched, which
        // is not an instance.
        if (one.code == 0) {
            EXPECT_EQ(plugin.Release(one.instance), 0);
        }
        if (two.code == 0) {
            EXPECT_EQ(plugin.Release(two.instance), 0);
        }
    }
}

TEST(LoadGswm, InvalidModelsGiveTheLoadTextWithItsReasons) {
    HostPlugin plugin;
    TempDir dir;
    struct Case {
        const char* file;
        std::function<void(fixtures::GswmFileRecipe&)> change;
        std::function<std::string(const std::string& path)> reason;
    };
    // Each case changes one thing in a valid recipe. The expected reason is built from the path
    // because most loader messages quote the file name.
    const std::vector<Case> cases = {
        {"v2.gswm", [](auto& s) { s.version = "2.0"; },
         [](const std::string& p) { return "Unsupported version 2.0 in " + p; }},
        {"no_track.gswm", [](auto& s) { s.omit.insert("@track_id"); },
         [](const std::string& p) {
             return "Cannot open attribute 'track_id' in group '/' from file '" + p +
                    "'\nFailed to read all required flags in " + p;
         }},
        // Informational messages of the load travel with its failure.
        {"no_T_far.gswm",
         [](auto& s) {
             // With lossless omitted, the loader's informational default message comes first in
             // the text, ahead of the real failure.
             s.omit.insert("@lossless");
             s.omit.insert("/response_backward/T_far");
         },
         [](const std::string& p) {
             return "Optional attribute lossless not found. Defaulted to false.\n"
                    "Cannot open dataset 'T_far' in group '/response_backward' from file '" +
                    p + "'";
         }},
        {"short_T.gswm",
         [](auto& s) { s.forward.T_far = fixtures::distinct_tensor(1, 2, 3, 4, 2); },
         [](const std::string&) {
             // This reason and the next one quote no path, so their lambdas ignore it.
             return std::string("Dimension 4 of response_forward/list_orders_T expected 3 but got 2.");
         }},
        {"nan.gswm", [](auto& s) { s.forward.axis1(2) = std::numeric_limits<double>::quiet_NaN(); },
         [](const std::string&) {
             return std::string("Sample 2 of dataset 'theta' in group '/response_forward' is nan; "
                                "axis samples must be finite numbers.");
         }},
    };
    // Every case starts from a fresh small recipe, so changes never build up from one case to the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::wstring name = dir.wide() + widen(c.file);
        fixtures::GswmFileRecipe recipe = fixtures::small_gswm_recipe();
        c.change(recipe);
        fixtures::write_gswm(narrow(name), recipe);

        const LoadResult r = plugin.load(name, kUntouched);
        EXPECT_GT(r.code, 0);
        EXPECT_EQ(r.instance, kUntouched);
        // The full text is the load prefix, the model name, kReason and then the loader's reasons.
        // It is cut with hostText because a long temp path can push it past 200 characters.
        const std::wstring full = kGswmLoadPrefix + name + kReason + widen(c.reason(narrow(name)));
        EXPECT_EQ(r.text, hostText(full)) << toUtf8(r.text);
    }
}

}  // namespace
