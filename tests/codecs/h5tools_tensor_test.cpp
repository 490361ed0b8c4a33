// Layout of the rank-7 tensor readers: every element of the file carries a value computed from
// its own index, so a single misplaced element shows. The file is written in its own order
// (last file dimension fastest) straight from the indices, without the fixture's reordering.
// Shapes are chosen to reach every path of the reordering reader: tiny, degenerate (extents of 0
// and 1), one dimension, and larger than one read box with small, large and equal extents.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "h5_test_files.h"
#include "h5tools.h"
#include "h5write.h"

using namespace fixtures;
using h5test::expect_clean_success;
using cd = std::complex<double>;
using Index7 = std::array<Eigen::Index, 7>;  // (cell, wave, a1, a2, order, out, in)

namespace {

enum class Storage { Complex, ComplexChunked, Float32Complex, Real };

std::size_t count(const Index7& e) {
    std::size_t n = 1;
    for (Eigen::Index d : e) n *= static_cast<std::size_t>(d);
    return n;
}

// Position of an index in column-major (first fastest) and row-major (last fastest) order.
double colmajor(const Index7& e, const Index7& x) {
    double off = 0;
    for (int k = 6; k >= 0; --k) off = off * static_cast<double>(e[k]) + static_cast<double>(x[k]);
    return off;
}
double rowmajor(const Index7& e, const Index7& x) {
    double off = 0;
    for (int k = 0; k < 7; ++k) off = off * static_cast<double>(e[k]) + static_cast<double>(x[k]);
    return off;
}

cd expected_value(const Index7& e, const Index7& x, Storage s) {
    if (s == Storage::Real)
        return cd(colmajor(e, x) + static_cast<double>(count(e)) * rowmajor(e, x), 0.0);
    return cd(colmajor(e, x), -rowmajor(e, x));
}

// Calls fn for every index, in the file's order: the cell index fastest.
template <typename Fn>
void for_each_index(const Index7& e, Fn fn) {
    if (count(e) == 0) return;
    Index7 x{};
    for (;;) {
        fn(x);
        int k = 0;
        for (; k < 7; ++k) {
            if (++x[k] < e[k]) break;
            x[k] = 0;
        }
        if (k == 7) return;
    }
}

void write_indexed(hid_t loc, const std::string& name, const Index7& e, Storage s) {
    H5Guard guard;
    std::vector<hsize_t> fdims(7);
    for (int j = 0; j < 7; ++j) fdims[j] = static_cast<hsize_t>(e[6 - j]);
    std::vector<cd> values;
    values.reserve(count(e));
    for_each_index(e, [&](const Index7& x) { values.push_back(expected_value(e, x, s)); });

    switch (s) {
        case Storage::Complex:
        case Storage::ComplexChunked: {
            H5Type ft = complex_type(), mt = complex_type(H5T_NATIVE_DOUBLE);
            H5Plist dcpl;
            if (s == Storage::ComplexChunked) {
                std::vector<hsize_t> chunk(7);
                for (int j = 0; j < 7; ++j) chunk[j] = std::max<hsize_t>(1, (fdims[j] + 1) / 2);
                dcpl = chunked_deflate(chunk);
            }
            dset_raw(loc, name, ft.get(), mt.get(), fdims, values.data(),
                     dcpl.valid() ? dcpl.get() : H5P_DEFAULT);
            break;
        }
        case Storage::Float32Complex: {
            H5Type ft = complex_type(H5T_IEEE_F32LE), mt = complex_type(H5T_NATIVE_DOUBLE);
            dset_raw(loc, name, ft.get(), mt.get(), fdims, values.data());
            break;
        }
        case Storage::Real: {
            std::vector<double> re;
            for (const cd& v : values) re.push_back(v.real());
            dset_raw(loc, name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, fdims, re.data());
            break;
        }
    }
}

template <typename Tensor>
void expect_every_element(const Tensor& t, const Index7& e, Storage s, const std::string& what) {
    for (int k = 0; k < 7; ++k) ASSERT_EQ(t.dimension(k), e[k]) << what << " dimension " << k;
    std::size_t wrong = 0;
    for_each_index(e, [&](const Index7& x) {
        if (t(x) != expected_value(e, x, s) && ++wrong <= 3)
            ADD_FAILURE() << what << " element (" << x[0] << "," << x[1] << "," << x[2] << ","
                          << x[3] << "," << x[4] << "," << x[5] << "," << x[6] << ") = " << t(x);
    });
    EXPECT_EQ(wrong, 0u) << what;
}

struct Case {
    Index7 dims;
    Storage storage;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> c = {
        {{3, 2, 4, 5, 3, 2, 2}, Storage::Complex},
        {{3, 2, 4, 5, 3, 2, 2}, Storage::Real},
        {{3, 2, 4, 5, 3, 2, 2}, Storage::Float32Complex},
        {{1, 1, 1, 1, 1, 1, 1}, Storage::Complex},
        {{1, 1, 7, 1, 1, 1, 1}, Storage::Real},
        {{5, 1, 1, 1, 1, 1, 3}, Storage::Complex},
        {{0, 2, 3, 4, 1, 2, 2}, Storage::Complex},
        {{1, 2, 3, 4, 0, 2, 2}, Storage::Real},
        // Larger than one read box.
        {{50, 3, 7, 9, 5, 2, 2}, Storage::Complex},
        {{50, 3, 7, 9, 5, 2, 2}, Storage::ComplexChunked},
        {{50, 3, 7, 9, 5, 2, 2}, Storage::Real},
        {{2, 5, 11, 13, 17, 2, 2}, Storage::Complex},
        {{1000, 1, 3, 1, 7, 2, 2}, Storage::Complex},
        {{3, 1, 1, 1, 30011, 1, 1}, Storage::Complex},
        {{70001, 1, 1, 1, 1, 1, 2}, Storage::Complex},
        {{1, 1, 1, 1, 70001, 2, 1}, Storage::Real},
        {{5, 5, 5, 5, 5, 5, 5}, Storage::Complex},
        {{1, 2, 91, 181, 3, 2, 2}, Storage::Complex},
    };
    return c;
}

}  // namespace

TEST(H5TensorLayout, EveryElementLandsAtItsIndexInBothLayouts) {
    h5test::ScratchDir dir;
    const std::string path = dir.path("indexed_tensors.h5");
    {
        H5File f = create_file(path);
        for (std::size_t k = 0; k < cases().size(); ++k)
            write_indexed(f.get(), "t" + std::to_string(k), cases()[k].dims, cases()[k].storage);
    }
    for (std::size_t k = 0; k < cases().size(); ++k) {
        const Case& c = cases()[k];
        const std::string name = "t" + std::to_string(k);
        SCOPED_TRACE(name);
        h5tools::Tensor7cd col;
        expect_clean_success(h5tools::r_dset(col, path.c_str(), "/", name.c_str()));
        expect_every_element(col, c.dims, c.storage, "column-major");
        h5tools::Tensor7cdRow row;
        expect_clean_success(h5tools::r_dset(row, path.c_str(), "/", name.c_str()));
        expect_every_element(row, c.dims, c.storage, "row-major");
    }
}

TEST(H5TensorLayout, ColumnMajorTargetHoldsTheFileOrderUnchanged) {
    // The column-major reader keeps the file's element order: memory position L holds the file's
    // element L, which the reordering reader must not be confused with.
    h5test::ScratchDir dir;
    const std::string path = dir.path("file_order.h5");
    const Index7 e = {3, 2, 4, 5, 3, 2, 2};
    {
        H5File f = create_file(path);
        write_indexed(f.get(), "t", e, Storage::Complex);
    }
    h5tools::Tensor7cd col;
    h5tools::Tensor7cdRow row;
    expect_clean_success(h5tools::r_dset(col, path.c_str(), "/", "t"));
    expect_clean_success(h5tools::r_dset(row, path.c_str(), "/", "t"));
    for (Eigen::Index L = 0; L < col.size(); ++L) {
        EXPECT_EQ(col.data()[L].real(), static_cast<double>(L));
        EXPECT_EQ(row.data()[L].imag(), -static_cast<double>(L));
    }
}

TEST(H5TensorLayout, FixtureWriterRoundTripsBothLayouts) {
    h5test::ScratchDir dir;
    const std::string path = dir.path("fixture_roundtrip.h5");
    Tensor7cdRow row(2, 3, 4, 1, 5, 2, 2);
    for (Eigen::Index k = 0; k < row.size(); ++k) row.data()[k] = cd(static_cast<double>(k), 1.0);
    const Tensor7cd col = to_column_major(row);
    {
        H5File f = create_file(path);
        dset_tensor(f.get(), "from_row", row);
        dset_tensor(f.get(), "from_col", col);
    }
    for (const char* name : {"from_row", "from_col"}) {
        h5tools::Tensor7cdRow back;
        expect_clean_success(h5tools::r_dset(back, path.c_str(), "/", name));
        ASSERT_EQ(back.dimensions(), row.dimensions()) << name;
        for (Eigen::Index k = 0; k < row.size(); ++k) EXPECT_EQ(back.data()[k], row.data()[k]) << name;
    }
}
