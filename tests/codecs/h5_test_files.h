#pragma once
// Helpers for the HDF5 reader tests: a scratch folder per test and status expectations.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gstat.h"

namespace h5test {

// A folder of its own for each test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "h5";
        dir_ = std::filesystem::temp_directory_path() /
               ("gorvane-h5-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string& file) const { return (dir_ / file).string(); }

private:
    std::filesystem::path dir_;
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
