// The readers on files whose variable-length string type carries a damaged stored size. An
// attribute's value is kept in a buffer sized from the stored type, while the read copies the
// size the type has on disk: a smaller stored size must make the read fail (HDF5 is built with a
// fix for it), never read past the value. A dataset's data is sized from the type as opened, so
// its read either fails or gives the strings written.

#include <gtest/gtest.h>

#include "damaged_string_type.h"
#include "h5_test_files.h"
#include "h5tools.h"
#include "h5write.h"

using namespace fixtures;
using h5test::expect_clean_success;
using h5test::expect_failure;
using test_support::damageStringTypeSize;

namespace {

class DamagedStringType : public ::testing::Test {
protected:
    h5test::ScratchDir dir_;
};

}  // namespace

TEST_F(DamagedStringType, AttributeFailsWhenItsValueIsShorterThanTheType) {
    // 16 is the size the library writes; below it the stored value is too short for the read.
    for (unsigned char size : {1, 8, 12, 15, 16, 17, 64}) {
        SCOPED_TRACE(static_cast<int>(size));
        const std::string file = dir_.path("attr-" + std::to_string(size) + ".h5");
        {
            H5File f = create_file(file);
            attr_string(f.get(), "s_vlen", "3.0");
        }
        ASSERT_EQ(damageStringTypeSize(file, size, "s_vlen"), 1);
        std::string v = "sentinel";
        const GSTAT st = h5tools::r_attr(v, file.c_str(), "/", "s_vlen");
        if (size < 16) {
            expect_failure(st, 4, {"s_vlen", "/", file});
            EXPECT_EQ(v, "sentinel");
        } else if (size == 16) {
            expect_clean_success(st);
            EXPECT_EQ(v, "3.0");
        } else if (st.is_success()) {
            // A larger stored size holds the whole value (HDF5 refuses to open the attribute when
            // the value would run past its message).
            EXPECT_EQ(v, "3.0");
        } else {
            EXPECT_TRUE(st.get_last_code() == 3 || st.get_last_code() == 4) << st.get_message();
            EXPECT_EQ(v, "sentinel");
        }
    }
}

TEST_F(DamagedStringType, DatasetReadsTheStringsOrFails) {
    const std::vector<std::string> written = {"width", "", "height"};
    for (unsigned char size : {1, 8, 15, 17, 64}) {
        SCOPED_TRACE(static_cast<int>(size));
        const std::string file = dir_.path("dset-" + std::to_string(size) + ".h5");
        {
            H5File f = create_file(file);
            H5Group d = create_group(f.get(), "/data");
            dset_strings(d.get(), "names", written);
        }
        ASSERT_EQ(damageStringTypeSize(file, size), 1);
        std::vector<std::string> v = {"sentinel"};
        const GSTAT st = h5tools::r_dset(v, file.c_str(), "/data", "names");
        if (st.is_success())
            EXPECT_EQ(v, written);
        else
            EXPECT_EQ(v, std::vector<std::string>{"sentinel"}) << st.get_message();
    }
}
