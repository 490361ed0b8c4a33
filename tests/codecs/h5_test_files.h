#pragma once
// Helpers for the HDF5 reader tests: a scratch folder per test and status expectations.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gstat.h"
#include "scratch_dir.h"

namespace h5test {

struct ScratchDir : test_support::ScratchDir {
    ScratchDir() : test_support::ScratchDir("gorvane-h5-") {}
};

inline std::vector<std::wstring> wide(const std::vector<std::string>& v) {
    return GSTAT::keywords_w2ws(v);
}

// A failed status with exactly one message of `code` and these keywords.
inline void expect_failure(const GSTAT& st, std::size_t code, const std::vector<std::string>& keywords) {
    EXPECT_FALSE(st.is_success());
    ASSERT_EQ(st.get_messages().size(), 1u) << st.get_message();
    EXPECT_EQ(st.get_messages()[0].code, code) << st.get_message();
    EXPECT_EQ(st.get_messages()[0].keywords, wide(keywords)) << st.get_message();
}

inline void expect_clean_success(const GSTAT& st) {
    EXPECT_TRUE(st.is_success()) << st.get_message();
    EXPECT_TRUE(st.get_messages().empty()) << st.get_message();
}

}  // namespace h5test
