// The legacy amplitude/phase readers: the tensor's first dimension is the dataset's last one and
// the file's order is kept (full rank and flattened rank 2 alike); a dataset whose element
// count is not the tensor's is refused before anything is read, and every refusal leaves the
// target as it was.

#include <gtest/gtest.h>

#include <cstdint>

#include "h5_test_files.h"
#include "h5tools.h"
#include "h5write.h"

using h5test::expect_failure;

namespace {

// Values equal to their position in the file, so every element tells where it came from.
std::vector<double> counting(std::size_t n) {
    // Element k equals k, its row-major offset in the file, so each value read tells from which
    // file position it came.
    std::vector<double> v(n);
    for (std::size_t k = 0; k < n; ++k) v[k] = double(k);
    return v;
}

class LegacyReaders : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs before every test, so each one gets a fresh file in its own scratch folder.
        path_ = dir_.path("legacy.h5");
        H5Guard guard;
        H5File f = fixtures::create_file(path_);
        H5Group g = fixtures::create_group(f.get(), "/data");
        const hid_t d = g.get();
        // The element count is the product of the dimensions, so counting(n) supplies exactly as
        // many doubles as the dataset holds; for r4 that is 3*5*2*4 = 120.
        auto real = [d](const char* name, const std::vector<hsize_t>& dims) {
            std::size_t n = 1;
            for (hsize_t x : dims) n *= x;
            fixtures::dset_raw(d, name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, dims, counting(n).data());
        };
        real("r4", {3, 5, 2, 4});   // (phi, theta, wave, n)
        real("r3", {3, 5, 4});      // (phi, theta, n)
        real("flat3", {15, 4});     // (theta * phi, n)
        real("flat4", {30, 4});     // (wave * theta * phi, n)
        real("short3", {3, 4, 4});  // one theta sample too few
        // A last dimension of 0 makes a dataset of no elements, written from the empty counting(0)
        // buffer.
        real("zero_cells", {3, 5, 0});
        const int ints[4] = {1, 2, 3, 4};
        // An integer dataset of the right rank, refused below with code 8 because only
        // floating-point data is read.
        fixtures::dset_raw(d, "int3", H5T_STD_I32LE, H5T_NATIVE_INT, {1, 1, 4}, ints);
        fixtures::dset_scalar(d, "scalar", 1.0);
        real("rank1", {4});
        // Claims 2^40 x 4 elements but stores none: must be refused before any allocation.
        H5Plist dcpl = fixtures::chunked_deflate({1024, 4});
        // 2^40 * 4 = 4398046511104 elements, the count quoted in the mismatch message below;
        // chunked deflate storage lets the dataset exist with no data written.
        const hsize_t huge[2] = {hsize_t(1) << 40, 4};
        H5Space space(H5Screate_simple(2, huge, nullptr));
        H5Dataset big(H5Dcreate2(d, "huge", H5T_IEEE_F64LE, space.get(), H5P_DEFAULT, dcpl.get(),
                                 H5P_DEFAULT));
        ASSERT_TRUE(big.valid());
    }

    h5test::ScratchDir dir_;
    std::string path_;
};

TEST_F(LegacyReaders, FullRankKeepsTheFileOrderWithTheLastDimensionFirst) {
    Eigen::Tensor<double, 4> t4;
    // The counts 2, 5, 3 are (nwav, ntheta, nphi); the file's last dimension 4 becomes the
    // tensor's first, giving (4, 2, 5, 3).
    h5test::expect_clean_success(h5tools::r_dset_h5(t4, path_.c_str(), "/data", "r4", 2, 5, 3));
    ASSERT_EQ(t4.dimensions(), (Eigen::DSizes<Eigen::Index, 4>(4, 2, 5, 3)));
    // The file is row-major [p][t][w][n], so the offset is ((p*5+t)*2+w)*4+n; for example
    // t4(1,0,2,1) reads offset ((1*5+2)*2+0)*4+1 = 57.
    for (int n = 0; n < 4; ++n)
        for (int w = 0; w < 2; ++w)
            for (int t = 0; t < 5; ++t)
                for (int p = 0; p < 3; ++p)  // file [p][t][w][n]
                    ASSERT_EQ(t4(n, w, t, p), double(((p * 5 + t) * 2 + w) * 4 + n));

    Eigen::Tensor<double, 3> t3;
    h5test::expect_clean_success(h5tools::r_dset_h5(t3, path_.c_str(), "/data", "r3", 5, 3));
    ASSERT_EQ(t3.dimensions(), (Eigen::DSizes<Eigen::Index, 3>(4, 5, 3)));
    for (int n = 0; n < 4; ++n)
        for (int t = 0; t < 5; ++t)
            for (int p = 0; p < 3; ++p) ASSERT_EQ(t3(n, t, p), double((p * 5 + t) * 4 + n));
}

TEST_F(LegacyReaders, RankTwoHoldsTheLeadingAxesFlattened) {
    Eigen::Tensor<double, 3> t3;
    // The 15 rows of flat3 are theta-fastest (row t + 5*p), the same order as r3's leading axes;
    // for example t3(3,2,1) reads row 7, offset 7*4+3 = 31.
    h5test::expect_clean_success(h5tools::r_dset_h5(t3, path_.c_str(), "/data", "flat3", 5, 3));
    ASSERT_EQ(t3.dimensions(), (Eigen::DSizes<Eigen::Index, 3>(4, 5, 3)));
    for (int n = 0; n < 4; ++n)
        for (int t = 0; t < 5; ++t)
            for (int p = 0; p < 3; ++p) ASSERT_EQ(t3(n, t, p), double((t + 5 * p) * 4 + n));

    Eigen::Tensor<double, 4> t4;
    // In flat4's 30 rows wave varies fastest, then theta, then phi, matching r4's order
    // ((p*5+t)*2+w).
    h5test::expect_clean_success(h5tools::r_dset_h5(t4, path_.c_str(), "/data", "flat4", 2, 5, 3));
    ASSERT_EQ(t4.dimensions(), (Eigen::DSizes<Eigen::Index, 4>(4, 2, 5, 3)));
    for (int n = 0; n < 4; ++n)
        for (int w = 0; w < 2; ++w)
            for (int t = 0; t < 5; ++t)
                for (int p = 0; p < 3; ++p)
                    ASSERT_EQ(t4(n, w, t, p), double((w + 2 * (t + 5 * p)) * 4 + n));
}

TEST_F(LegacyReaders, ZeroCellsReadAsAnEmptyTensor) {
    Eigen::Tensor<double, 3> t3;
    h5test::expect_clean_success(h5tools::r_dset_h5(t3, path_.c_str(), "/data", "zero_cells", 5, 3));
    // The first dimension comes from the file's last one, 0, while theta and phi keep the
    // requested 5 and 3.
    EXPECT_EQ(t3.dimensions(), (Eigen::DSizes<Eigen::Index, 3>(0, 5, 3)));
}

TEST_F(LegacyReaders, RefusalsNameTheDatasetAndLeaveTheTargetAsItWas) {
    const std::string f = path_;
    // Builds the full text of the size-mismatch message, which the reader passes as the one
    // keyword of code 150.
    auto mismatch = [&f](const char* name, const char* held, const char* wanted,
                         const char* wanted_count) {
        return std::string("Data size mismatch for dataset '") + name + "' in group '/data' from file '" +
               f + "': it holds " + held + " elements, but the expected tensor (" + wanted +
               ") holds " + wanted_count + ".";
    };
    struct Case {
        const char* what;
        int rank;  // reader: 3 or 4
        const char* group;
        const char* name;
        std::vector<int> counts;  // (ntheta, nphi) or (nwav, ntheta, nphi)
        std::size_t code;
        std::vector<std::string> keywords;
    };
    // Code 10's keywords are the accepted ranks, the rank found, the dataset, the group and the
    // file; a scalar counts as rank 0, and for negative counts the expected element count is given
    // as "none".
    const Case cases[] = {
        {"rank 3 to the rank-4 reader", 4, "/data", "r3", {1, 5, 3}, 10,
         {"2 or 4", "3", "r3", "/data", f}},
        {"rank 4 to the rank-3 reader", 3, "/data", "r4", {5, 3}, 10,
         {"2 or 3", "4", "r4", "/data", f}},
        {"rank 1", 3, "/data", "rank1", {1, 1}, 10, {"2 or 3", "1", "rank1", "/data", f}},
        {"scalar", 4, "/data", "scalar", {1, 1, 1}, 10, {"2 or 4", "0", "scalar", "/data", f}},
        {"integers", 3, "/data", "int3", {1, 1}, 8, {"int3", "/data", f}},
        {"missing dataset", 3, "/data", "nothing", {5, 3}, 7, {"nothing", "/data", f}},
        {"missing group", 4, "/none", "r4", {2, 5, 3}, 2,
         {"/none", "dataset", "tensor4D", "r4", f}},
        {"a theta sample too few in the file", 3, "/data", "short3", {5, 3}, 150,
         {mismatch("short3", "48", "4 x 5 x 3", "60")}},
        {"a theta sample too many in the file", 3, "/data", "r3", {4, 3}, 150,
         {mismatch("r3", "60", "4 x 4 x 3", "48")}},
        {"flattened rows of another count", 4, "/data", "flat4", {2, 5, 2}, 150,
         {mismatch("flat4", "120", "4 x 2 x 5 x 2", "80")}},
        {"negative count", 3, "/data", "r3", {-5, -3}, 150,
         {mismatch("r3", "60", "4 x -5 x -3", "none")}},
        {"huge dataset, small tensor", 3, "/data", "huge", {5, 3}, 150,
         {mismatch("huge", "4398046511104", "4 x 5 x 3", "60")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rank == 3) {
            // A 1x1x1 tensor of -7 shows whether a refused read resized the target or wrote into
            // it.
            Eigen::Tensor<double, 3> t(1, 1, 1);
            t.setConstant(-7.0);
            expect_failure(h5tools::r_dset_h5(t, f.c_str(), c.group, c.name, c.counts[0], c.counts[1]),
                           c.code, c.keywords);
            EXPECT_EQ(t.size(), 1);
            EXPECT_EQ(t(0, 0, 0), -7.0);
        } else {
            Eigen::Tensor<double, 4> t(1, 1, 1, 1);
            t.setConstant(-7.0);
            expect_failure(h5tools::r_dset_h5(t, f.c_str(), c.group, c.name, c.counts[0],
                                              c.counts[1], c.counts[2]),
                           c.code, c.keywords);
            EXPECT_EQ(t.size(), 1);
            EXPECT_EQ(t(0, 0, 0, 0), -7.0);
        }
    }
    Eigen::Tensor<double, 3> t;
    // none.h5 is never created, so opening the file fails with code 1, whose keywords start with
    // the object kind and the reader's label.
    const std::string none = dir_.path("none.h5");
    expect_failure(h5tools::r_dset_h5(t, none.c_str(), "/", "a", 1, 1), 1,
                   {"dataset", "tensor3D", "a", "/", none});
}

}  // namespace
