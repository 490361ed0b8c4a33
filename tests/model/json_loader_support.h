#pragma once
// Helpers of the JSON model loader tests: a scratch folder per test, loading a file into a
// fresh model, whole-status expectations and closeness of converted values.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "gstat.h"
#include "scratch_dir.h"
#include "gswm.h"

namespace json_test {

struct ScratchDir : test_support::ScratchDir {
    ScratchDir() : test_support::ScratchDir("gorvane-json-") {}
};

inline GSWM load_json(const std::string& path) {
    GSWM m;
    m.load_json(path);
    return m;
}

// One expected message. For codes 64, 108 and 109 the single keyword is a prefix of the
// library's text.
struct Expected {
    std::size_t code;
    std::vector<std::string> keywords;
};

// Exactly these messages in this order, leaving out the pipeline's informational notes (code 0).
inline void expect_messages(const GSTAT& st, const std::vector<Expected>& expected) {
    std::vector<GSTAT::Msg> got;
    for (const auto& m : st.get_messages())
        if (m.code != 0) got.push_back(m);
    ASSERT_EQ(got.size(), expected.size()) << st.get_message();
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].code, expected[k].code) << "message " << k << ":\n" << st.get_message();
        const bool prefix = expected[k].code == 64 || expected[k].code == 108 || expected[k].code == 109;
        if (prefix && expected[k].keywords.size() == 1 && got[k].keywords.size() == 1) {
            EXPECT_EQ(got[k].keywords[0].rfind(GSTAT::s2ws(expected[k].keywords[0]), 0), 0u)
                << "message " << k << ":\n" << st.get_message();
        } else {
            EXPECT_EQ(got[k].keywords, GSTAT::keywords_w2ws(expected[k].keywords))
                << "message " << k << ":\n" << st.get_message();
        }
    }
}

// Values that went through one unit conversion: equal to a few units in the last place.
template <class A, class B>
void expect_close(const A& got, const B& expected, const char* what) {
    ASSERT_EQ(got.rows(), expected.rows()) << what;
    ASSERT_EQ(got.cols(), expected.cols()) << what;
    for (Eigen::Index r = 0; r < got.rows(); ++r)
        for (Eigen::Index c = 0; c < got.cols(); ++c)
            EXPECT_NEAR(got(r, c), expected(r, c), 4e-16 * std::max(1.0, std::abs(expected(r, c))))
                << what << " (" << r << ", " << c << ")";
}

}  // namespace json_test
