#pragma once
// Helpers of the .gswm loader tests: a scratch folder per test, loading a file into a fresh
// model, and whole-status expectations.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gstat.h"
#include "scratch_dir.h"
#include "gswm.h"

namespace loader_test {

struct ScratchDir : test_support::ScratchDir {
    ScratchDir() : test_support::ScratchDir("gorvane-loader-") {}
};

// One expected message: its code and keywords.
struct Expected {
    std::size_t code;
    std::vector<std::string> keywords;
};

inline std::vector<std::wstring> wide(const std::vector<std::string>& v) {
    return GSTAT::keywords_w2ws(v);
}

// The status's messages without the informational ones of the post-load pipeline (code 0).
inline std::vector<GSTAT::Msg> coded(const GSTAT& st) {
    std::vector<GSTAT::Msg> out;
    for (const auto& m : st.get_messages())
        if (m.code != 0) out.push_back(m);
    return out;
}

// Exactly these coded messages, in this order.
inline void expect_messages(const GSTAT& st, const std::vector<Expected>& expected) {
    const std::vector<GSTAT::Msg> got = coded(st);
    ASSERT_EQ(got.size(), expected.size()) << st.get_message();
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].code, expected[k].code) << "message " << k << ":\n" << st.get_message();
        EXPECT_EQ(got[k].keywords, wide(expected[k].keywords))
            << "message " << k << ":\n" << st.get_message();
    }
}

inline GSWM load(const std::string& path) {
    GSWM m;
    m.load_gswm(path);
    return m;
}

}  // namespace loader_test
