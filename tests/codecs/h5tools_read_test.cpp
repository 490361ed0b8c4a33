// The h5tools readers against a catalogue file holding every accepted form and every kind of
// wrong item: each failure must carry its own message with the object's names and leave the
// target as it was; each accepted form must land in the file's element order.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>

#include "h5_test_files.h"
#include "h5tools.h"
#include "h5write.h"

using namespace fixtures;
using h5test::expect_clean_success;
using h5test::expect_failure;
using cd = std::complex<double>;

namespace {

// Writes the catalogue: root attributes for the attribute readers, group "/data" for datasets.
void write_catalogue(const std::string& path) {
    H5Guard guard;
    H5File f = create_file(path);
    const hid_t root = f.get();

    attr_string(root, "s_vlen", "3.0");
    // Three characters in an 8-byte fixed string; the reader must give back "3.0" with no trailing
    // padding.
    attr_fixed_string(root, "s_fixed8", "3.0", 8);
    {
        H5Type t = string_type(5);
        // With space padding the spaces stay part of the value: the reader is expected to return
        // "3.0  " unchanged.
        H5Tset_strpad(t.get(), H5T_STR_SPACEPAD);
        attr_raw(root, "s_spacepad", t.get(), t.get(), {}, "3.0  ");
    }
    attr_string(root, "s_empty", "");
    {
        H5Type t = string_type(0);
        const char* two[2] = {"a", "b"};
        // Two-element string attributes, one variable-length and one fixed, which the
        // single-string reader refuses with codes 4 and 5.
        attr_raw(root, "s_vlen2", t.get(), t.get(), {2}, two);
        H5Type t4 = string_type(4);
        // The literal's 8 bytes, terminator included, make two 4-byte elements, "abc" and "def".
        attr_raw(root, "s_fixed2", t4.get(), t4.get(), {2}, "abc\0def");
    }
    attr_bool(root, "b_i8_1", true);
    attr_bool(root, "b_i8_0", false);
    attr_bool_enum(root, "b_enum_t", true);
    attr_bool_enum(root, "b_enum_f", false);
    attr_int(root, "b_i64_1", 1, H5T_STD_I64LE);
    attr_int(root, "b_i64be_0", 0, H5T_STD_I64BE);
    // 255 reads as true, so true is not tied to the value 1 alone.
    attr_int(root, "b_u8_255", 255, H5T_STD_U8LE);
    attr_double(root, "b_double", 1.0);
    {
        const std::int8_t two[2] = {1, 1};
        // Two int8 values where a boolean needs one, refused with code 6.
        attr_raw(root, "b_i8_two", H5T_STD_I8LE, H5T_NATIVE_INT8, {2}, two);
        H5Type wide(H5Tcopy(H5T_STD_I64LE));
        // An integer of 128 bits in 16 bytes, longer than the 8 bytes a boolean may have, refused
        // with code 6; only its lowest byte is set.
        H5Tset_precision(wide.get(), 128);
        H5Tset_size(wide.get(), 16);
        const unsigned char one[16] = {1};
        attr_raw(root, "b_i128", wide.get(), wide.get(), {}, one);
    }
    // The text "true" is a string, not an integer, so the boolean reader refuses it.
    attr_string(root, "b_string", "true");

    H5Group g = create_group(root, "/data");
    const hid_t d = g.get();
    H5Type cfile = complex_type(), cmem = complex_type(H5T_NATIVE_DOUBLE);
    H5Type c32 = complex_type(H5T_IEEE_F32LE);
    // Members named "re" and "im": the tensor and complex vector readers refuse this type (codes
    // 13 and 16), while the class-only check at the end accepts it.
    H5Type reim = complex_type(H5T_IEEE_F64LE, "re", "im");

    // Rank-7 datasets, file dimensions (2, 1, 1, 1, 1, 1, 3).
    const std::vector<hsize_t> d7 = {2, 1, 1, 1, 1, 1, 3};
    const cd c6[6] = {{1, -1}, {2, -2}, {3, -3}, {4, -4}, {5, -5}, {6, -6}};
    const double r6[6] = {1, 2, 3, 4, 5, 6};
    // Twelve interleaved floats make six float32 complex elements with the same values as c6.
    const float f12[12] = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6};
    const int i6[6] = {1, 2, 3, 4, 5, 6};
    dset_raw(d, "t_c", cfile.get(), cmem.get(), d7, c6);
    dset_raw(d, "t_real", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, d7, r6);
    dset_raw(d, "t_f32", c32.get(), c32.get(), d7, f12);
    dset_raw(d, "t_int", H5T_STD_I32LE, H5T_NATIVE_INT, d7, i6);
    dset_raw(d, "t_reim", reim.get(), reim.get(), d7, c6);
    // Six dimensions where the tensor readers need seven, refused with code 14 and the keywords
    // "7" and "6".
    dset_raw(d, "t_rank6", cfile.get(), cmem.get(), {2, 1, 1, 1, 1, 3}, c6);
    {
        // A compound of three doubles, not a complex pair, so the tensor reader refuses it with
        // code 13.
        H5Type three(H5Tcreate(H5T_COMPOUND, 24));
        H5Tinsert(three.get(), "r", 0, H5T_NATIVE_DOUBLE);
        H5Tinsert(three.get(), "i", 8, H5T_NATIVE_DOUBLE);
        H5Tinsert(three.get(), "x", 16, H5T_NATIVE_DOUBLE);
        const double v[18] = {};
        dset_raw(d, "t_three", three.get(), three.get(), d7, v);
        H5Type mixed(H5Tcreate(H5T_COMPOUND, 16));
        H5Tinsert(mixed.get(), "r", 0, H5T_NATIVE_DOUBLE);
        // The second member is an integer, so the two members differ in class and the compound is
        // not complex.
        H5Tinsert(mixed.get(), "i", 8, H5T_NATIVE_INT64);
        const std::int64_t m[12] = {};
        dset_raw(d, "t_mixed", mixed.get(), mixed.get(), d7, m);
        // "r" and "i" of integer class: a vector reader converts them.
        H5Type ints(H5Tcreate(H5T_COMPOUND, 8));
        H5Tinsert(ints.get(), "r", 0, H5T_NATIVE_INT32);
        H5Tinsert(ints.get(), "i", 4, H5T_NATIVE_INT32);
        const std::int32_t iv[6] = {1, -1, 2, -2, 3, -3};
        // Three complex values with int32 members, written as (1,-1), (2,-2), (3,-3).
        dset_raw(d, "c_intri", ints.get(), ints.get(), {3}, iv);
    }

    // Matrices: file element [i][j] of dimensions (2, 3).
    const int mi[6] = {-1, 0, 1, 0, 0, 2};
    const std::int64_t mi64[6] = {-1, 0, 1, 0, 0, 2};
    const double md[6] = {0.5, 1.5, 2.5, 3.5, 4.5, 5.5};
    dset_raw(d, "m_i", H5T_STD_I32LE, H5T_NATIVE_INT, {2, 3}, mi);
    dset_raw(d, "m_i64", H5T_STD_I64BE, H5T_NATIVE_INT64, {2, 3}, mi64);
    dset_raw(d, "m_f", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {2, 3}, md);
    // Rank 1 and rank 3 copies of the same six ints; the matrix reader needs rank 2 and refuses
    // both with code 18.
    dset_raw(d, "m_r1", H5T_STD_I32LE, H5T_NATIVE_INT, {6}, mi);
    dset_raw(d, "m_r3", H5T_STD_I32LE, H5T_NATIVE_INT, {1, 2, 3}, mi);
    // Dimensions (2, 0) hold no elements, so no buffer is passed.
    dset_raw(d, "m_empty", H5T_STD_I32LE, H5T_NATIVE_INT, {2, 0}, nullptr);

    // Vectors.
    const double v5[5] = {1, 2, 3, 4, 5};
    dset_raw(d, "v_r1", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {5}, v5);
    // A float32 file row read through a double memory type; v_col below is big-endian, and both
    // must come back as 1..5.
    dset_raw(d, "v_row", H5T_IEEE_F32LE, H5T_NATIVE_DOUBLE, {1, 5}, v5);
    dset_raw(d, "v_col", H5T_IEEE_F64BE, H5T_NATIVE_DOUBLE, {5, 1}, v5);
    dset_raw(d, "v_23", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {2, 3}, md);
    // An empty dimension list: the readers report this dataset as rank 0.
    dset_raw(d, "v_scalar", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {}, v5);
    dset_raw(d, "v_r3", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {1, 1, 5}, v5);
    dset_raw(d, "v_int", H5T_STD_I32LE, H5T_NATIVE_INT, {5}, i6);
    dset_raw(d, "c_r1", cfile.get(), cmem.get(), {3}, c6);
    dset_raw(d, "c_col", cfile.get(), cmem.get(), {3, 1}, c6);
    dset_raw(d, "c_f32", c32.get(), c32.get(), {3}, f12);
    dset_raw(d, "c_reim", reim.get(), reim.get(), {3}, c6);
    // Real doubles, which the complex vector reader refuses with code 16.
    dset_raw(d, "c_float", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {3}, r6);
    dset_raw(d, "c_23", cfile.get(), cmem.get(), {2, 3}, c6);

    // Single doubles.
    const double one = 2.5;
    dset_raw(d, "d_1", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {1}, &one);
    // Stored as float32 with three dimensions of 1; 2.5 converts exactly, so the read must still
    // give 2.5.
    dset_raw(d, "d_111", H5T_IEEE_F32LE, H5T_NATIVE_DOUBLE, {1, 1, 1}, &one);
    dset_raw(d, "d_scalar", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {}, &one);
    // Two elements and zero elements, both refused by the single-double reader with code 9.
    dset_raw(d, "d_2", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {2}, v5);
    dset_raw(d, "d_0", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {0}, nullptr);
    dset_raw(d, "d_int", H5T_STD_I32LE, H5T_NATIVE_INT, {1}, i6);
    {
        // A null dataspace holds no elements at all, refused with code 9 like d_0.
        H5Space null_space(H5Screate(H5S_NULL));
        H5Dataset nd(H5Dcreate2(d, "d_null", H5T_IEEE_F64LE, null_space.get(), H5P_DEFAULT,
                                H5P_DEFAULT, H5P_DEFAULT));
        ASSERT_TRUE(nd.valid());
    }

    // String lists.
    dset_strings(d, "l_vlen", {"width", "", "height"});
    // An empty list must read as an empty vector, replacing the sentinel.
    dset_strings(d, "l_empty", {});
    // "exactly8" fills all 8 bytes with no room for a terminator, so the reader must stop at the
    // element size.
    dset_fixed_strings(d, "l_fixed", {"width", "radius", "exactly8"}, 8);
    dset_raw(d, "l_int", H5T_STD_I32LE, H5T_NATIVE_INT, {3}, i6);
    {
        H5Type t = string_type(0);
        const char* three[3] = {"a", "b", "c"};
        // A variable-length string list of rank 2, refused with code 12 and the rank keyword "2".
        dset_raw(d, "l_rank2", t.get(), t.get(), {1, 3}, three);
    }
}

enum class Reader { TensorCol, TensorRow, MatrixI, MatrixD, VectorCD, VectorD, Double, Strings, Bool, String };

struct ReaderInfo {
    const char* kind;
    const char* label;
};

// Gives the object kind and the reader's label, the keywords that codes 1 and 2 put before the
// object's names.
ReaderInfo info(Reader r) {
    switch (r) {
        case Reader::TensorCol:
        case Reader::TensorRow: return {"dataset", "complex<double>_tensor"};
        case Reader::MatrixI: return {"dataset", "int_matrix"};
        case Reader::MatrixD: return {"dataset", "double_matrix"};
        case Reader::VectorCD: return {"dataset", "complex<double>_vector"};
        case Reader::VectorD: return {"dataset", "double_vector"};
        case Reader::Double: return {"dataset", "double"};
        case Reader::Strings: return {"dataset", "string_vector"};
        case Reader::Bool: return {"attribute", "bool"};
        case Reader::String: return {"attribute", "string"};
    }
    // Reached only for a value outside the enumerators.
    return {"", ""};
}

// Runs one reader on a target holding a sentinel and reports whether the sentinel survived.
GSTAT run_reader(Reader r, const std::string& file, const std::string& group,
                 const std::string& name, bool& target_unchanged) {
    const char *f = file.c_str(), *g = group.c_str(), *n = name.c_str();
    GSTAT st;
    switch (r) {
        case Reader::TensorCol: {
            // The sentinel's last element at (0,...,0,1) is checked, together with the size, to
            // show that the read neither resized nor wrote.
            h5tools::Tensor7cd t(1, 1, 1, 1, 1, 1, 2);
            t.setConstant(cd(42, 42));
            st = h5tools::r_dset(t, f, g, n);
            target_unchanged = t.size() == 2 && t(0, 0, 0, 0, 0, 0, 1) == cd(42, 42);
            break;
        }
        case Reader::TensorRow: {
            h5tools::Tensor7cdRow t(1, 1, 1, 1, 1, 1, 2);
            t.setConstant(cd(42, 42));
            st = h5tools::r_dset(t, f, g, n);
            target_unchanged = t.size() == 2 && t(0, 0, 0, 0, 0, 0, 1) == cd(42, 42);
            break;
        }
        case Reader::MatrixI: {
            Eigen::MatrixXi m = Eigen::MatrixXi::Constant(1, 2, 42);
            st = h5tools::r_dset(m, f, g, n);
            target_unchanged = m.rows() == 1 && m.cols() == 2 && m(0, 1) == 42;
            break;
        }
        case Reader::MatrixD: {
            Eigen::MatrixXd m = Eigen::MatrixXd::Constant(1, 2, 42);
            st = h5tools::r_dset(m, f, g, n);
            target_unchanged = m.rows() == 1 && m.cols() == 2 && m(0, 1) == 42;
            break;
        }
        case Reader::VectorCD: {
            Eigen::VectorXcd v = Eigen::VectorXcd::Constant(2, cd(42, 42));
            st = h5tools::r_dset(v, f, g, n);
            target_unchanged = v.size() == 2 && v(1) == cd(42, 42);
            break;
        }
        case Reader::VectorD: {
            Eigen::VectorXd v = Eigen::VectorXd::Constant(2, 42);
            st = h5tools::r_dset(v, f, g, n);
            target_unchanged = v.size() == 2 && v(1) == 42;
            break;
        }
        case Reader::Double: {
            double v = 42;
            st = h5tools::r_dset(v, f, g, n);
            target_unchanged = v == 42;
            break;
        }
        case Reader::Strings: {
            std::vector<std::string> v = {"sentinel"};
            st = h5tools::r_dset(v, f, g, n);
            target_unchanged = v == std::vector<std::string>{"sentinel"};
            break;
        }
        case Reader::Bool: {
            // A failed read must leave either value alone.
            bool t = true, fl = false;
            // Reads into both starting values: a failed read that set any fixed value would change
            // one of them, while a successful read may change either.
            st = h5tools::r_attr(t, f, g, n);
            GSTAT again = h5tools::r_attr(fl, f, g, n);
            target_unchanged = st.is_success() || (t && !fl);
            break;
        }
        case Reader::String: {
            std::string s = "sentinel";
            st = h5tools::r_attr(s, f, g, n);
            target_unchanged = s == "sentinel";
            break;
        }
    }
    // Whatever happened, nothing the reader opened may stay open.
    H5Guard guard;
    // With H5F_OBJ_ALL as the file id, the count covers identifiers of every open file, so 0 means
    // the reader closed all it opened.
    EXPECT_EQ(H5Fget_obj_count(static_cast<hid_t>(H5F_OBJ_ALL), H5F_OBJ_ALL), 0);
    return st;
}

class H5Readers : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = dir_.path("catalogue.h5");
        // A fresh catalogue is written for each test.
        write_catalogue(file_);
    }
    h5test::ScratchDir dir_;
    std::string file_;
};

}  // namespace

TEST_F(H5Readers, EveryFailureNamesTheObjectAndLeavesTheTargetUnchanged) {
    struct Case {
        Reader reader;
        std::string group, name;
        std::size_t code;
        std::string rank;  // the rank keyword of messages 12, 14, 15 and 18
    };
    const std::vector<Case> cases = {
        // Wrong class.
        {Reader::TensorCol, "/data", "t_int", 13, ""},
        {Reader::TensorCol, "/data", "t_three", 13, ""},
        {Reader::TensorCol, "/data", "t_mixed", 13, ""},
        {Reader::TensorCol, "/data", "t_reim", 13, ""},
        {Reader::TensorRow, "/data", "t_int", 13, ""},
        {Reader::TensorRow, "/data", "t_reim", 13, ""},
        {Reader::MatrixI, "/data", "m_f", 17, ""},
        {Reader::MatrixD, "/data", "m_i", 8, ""},
        {Reader::VectorD, "/data", "v_int", 8, ""},
        {Reader::VectorD, "/data", "c_r1", 8, ""},
        {Reader::VectorCD, "/data", "c_float", 16, ""},
        {Reader::VectorCD, "/data", "c_reim", 16, ""},
        {Reader::Double, "/data", "d_int", 8, ""},
        {Reader::Strings, "/data", "l_int", 11, ""},
        // Wrong rank or shape.
        {Reader::TensorCol, "/data", "t_rank6", 14, "6"},
        {Reader::TensorRow, "/data", "t_rank6", 14, "6"},
        {Reader::TensorRow, "/data", "m_f", 14, "2"},
        {Reader::MatrixI, "/data", "m_r1", 18, "1"},
        {Reader::MatrixI, "/data", "m_r3", 18, "3"},
        {Reader::MatrixD, "/data", "v_scalar", 18, "0"},
        {Reader::VectorD, "/data", "v_23", 15, "2"},
        {Reader::VectorD, "/data", "v_scalar", 15, "0"},
        {Reader::VectorD, "/data", "v_r3", 15, "3"},
        {Reader::VectorCD, "/data", "c_23", 15, "2"},
        {Reader::Double, "/data", "d_2", 9, ""},
        {Reader::Double, "/data", "d_0", 9, ""},
        {Reader::Double, "/data", "d_null", 9, ""},
        {Reader::Strings, "/data", "l_rank2", 12, "2"},
        // Booleans that are not one integer of at most 8 bytes.
        {Reader::Bool, "/", "b_double", 6, ""},
        {Reader::Bool, "/", "b_i8_two", 6, ""},
        {Reader::Bool, "/", "b_i128", 6, ""},
        {Reader::Bool, "/", "b_string", 6, ""},
        // Strings holding more than one value.
        {Reader::String, "/", "s_vlen2", 4, ""},
        {Reader::String, "/", "s_fixed2", 5, ""},
        // Missing objects, for every reader.
        {Reader::Bool, "/", "absent", 3, ""},
        {Reader::String, "/data", "absent", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group + "/" + c.name);
        bool unchanged = false;
        const GSTAT st = run_reader(c.reader, file_, c.group, c.name, unchanged);
        // Every message ends with name, group and file; code 14 puts "7" and the found rank in
        // front, the other rank codes only the rank, giving for t_rank6 {"7", "6", "t_rank6",
        // "/data", file}.
        std::vector<std::string> kw = {c.name, c.group, file_};
        if (c.code == 14) kw.insert(kw.begin(), {"7", c.rank});
        else if (!c.rank.empty()) kw.insert(kw.begin(), c.rank);
        expect_failure(st, c.code, kw);
        EXPECT_TRUE(unchanged);
    }

    const std::string garbage = dir_.path("not-hdf5.h5");
    // A file that exists but is not HDF5 must fail with the same code 1 as a missing one.
    std::ofstream(garbage) << "plain text, not an HDF5 file\n";
    for (Reader r : {Reader::TensorCol, Reader::TensorRow, Reader::MatrixI, Reader::MatrixD,
                     Reader::VectorCD, Reader::VectorD, Reader::Double, Reader::Strings,
                     Reader::Bool, Reader::String}) {
        const ReaderInfo ri = info(r);
        SCOPED_TRACE(ri.label);
        const bool dataset = std::string(ri.kind) == "dataset";
        for (const std::string& file : {dir_.path("absent.h5"), garbage}) {
            bool unchanged = false;
            GSTAT st = run_reader(r, file, "/data", "x", unchanged);
            expect_failure(st, 1, {ri.kind, ri.label, "x", "/data", file});
            EXPECT_TRUE(unchanged);
        }
        bool unchanged = false;
        // A missing group gives code 2, whose keywords begin with the group and then the kind and
        // label.
        GSTAT st = run_reader(r, file_, "/absent", "x", unchanged);
        expect_failure(st, 2, {"/absent", ri.kind, ri.label, "x", file_});
        EXPECT_TRUE(unchanged);
        // Only the dataset readers report a missing object as code 7; the attribute readers use
        // code 3, as in the cases above.
        if (dataset) {
            st = run_reader(r, file_, "/data", "absent", unchanged);
            expect_failure(st, 7, {"absent", "/data", file_});
            EXPECT_TRUE(unchanged);
        }
    }
}

TEST_F(H5Readers, OversizedDatasetsFailWithoutAllocatingOrLeaking) {
    // Chunked storage lets a tiny file declare enormous dimensions.
    const std::string path = dir_.path("oversized.h5");
    {
        H5Guard guard;
        H5File f = create_file(path);
        // One element per chunk and no data written keep the file tiny whatever the declared
        // dimensions.
        auto declare = [&](const char* name, std::vector<hsize_t> dims, hid_t type) {
            std::vector<hsize_t> chunk(dims.size(), 1);
            H5Plist dcpl(H5Pcreate(H5P_DATASET_CREATE));
            H5Pset_chunk(dcpl.get(), static_cast<int>(chunk.size()), chunk.data());
            H5Space sp(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr));
            H5Dataset d(H5Dcreate2(f.get(), name, type, sp.get(), H5P_DEFAULT, dcpl.get(), H5P_DEFAULT));
            ASSERT_TRUE(d.valid()) << name;
        };
        H5Type c = complex_type();
        H5Type vlen = string_type(0);
        // 2^30 * 2^30 * 2^30 = 2^90 elements, more than a 64-bit count can hold; matrix_2e80 below
        // is likewise 2^80.
        declare("tensor_2e90", {1ull << 30, 1ull << 30, 1ull << 30, 1, 1, 1, 1}, c.get());
        declare("matrix_2e80", {1ull << 40, 1ull << 40}, H5T_IEEE_F64LE);
        declare("strings_2e62", {1ull << 62}, vlen.get());
        // 2^47 doubles are 2^50 bytes, one pebibyte: the byte count fits in 64 bits, so only the
        // allocation can fail.
        declare("vector_1PB", {1ull << 47}, H5T_IEEE_F64LE);
    }
    struct Case {
        Reader reader;
        const char* name;
    };
    std::vector<Case> cases = {
        {Reader::TensorCol, "tensor_2e90"}, {Reader::TensorRow, "tensor_2e90"},
        {Reader::MatrixD, "matrix_2e80"},   {Reader::Strings, "strings_2e62"},
    };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A size that fits the address space but not the machine: the allocation itself fails.
    // (The sanitizers' allocators abort on such a request instead of failing it.)
    cases.push_back({Reader::VectorD, "vector_1PB"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool unchanged = false;
        const GSTAT st = run_reader(c.reader, path, "/", c.name, unchanged);
        // Each oversized dataset is refused with code 7 and the same keywords as a missing
        // dataset.
        expect_failure(st, 7, {c.name, "/", path});
        EXPECT_TRUE(unchanged);
    }
}

TEST_F(H5Readers, MatricesAndOrderListsKeepTheFileOrder) {
    // File (2, 3) holding [[-1, 0, 1], [0, 0, 2]]: an order list of three (m1, m2) rows.
    Eigen::MatrixXi expected(3, 2);
    // The result is the file's (2, 3) transposed: file row [-1, 0, 1] becomes column 0, and [0, 0,
    // 2] column 1; m_i64 is big-endian and must give the same matrix.
    expected << -1, 0, 0, 0, 1, 2;
    for (const char* name : {"m_i", "m_i64"}) {
        Eigen::MatrixXi m;
        expect_clean_success(h5tools::r_dset(m, file_.c_str(), "/data", name));
        EXPECT_EQ(m, expected) << name;
    }
    Eigen::MatrixXd md;
    expect_clean_success(h5tools::r_dset(md, file_.c_str(), "/data", "m_f"));
    ASSERT_EQ(md.rows(), 3);
    ASSERT_EQ(md.cols(), 2);
    const double file_md[2][3] = {{0.5, 1.5, 2.5}, {3.5, 4.5, 5.5}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(md(j, i), file_md[i][j]);

    Eigen::MatrixXi empty = Eigen::MatrixXi::Constant(2, 2, 7);
    // File dimensions (2, 0) become 0 rows and 2 columns, replacing the 2x2 sentinel.
    expect_clean_success(h5tools::r_dset(empty, file_.c_str(), "/data", "m_empty"));
    EXPECT_EQ(empty.rows(), 0);
    EXPECT_EQ(empty.cols(), 2);
}

TEST_F(H5Readers, VectorsAcceptRankOneAndEitherRankTwoForm) {
    const Eigen::VectorXd five = (Eigen::VectorXd(5) << 1, 2, 3, 4, 5).finished();
    // A rank-1 dataset and both rank-2 forms, (1, 5) and (5, 1), read as the same five values.
    for (const char* name : {"v_r1", "v_row", "v_col"}) {
        Eigen::VectorXd v;
        expect_clean_success(h5tools::r_dset(v, file_.c_str(), "/data", name));
        EXPECT_EQ(v, five) << name;
    }
    const Eigen::VectorXcd three = (Eigen::VectorXcd(3) << cd(1, -1), cd(2, -2), cd(3, -3)).finished();
    // Native and float32 members, integer members, and the (n, 1) form all convert by name.
    for (const char* name : {"c_r1", "c_col", "c_f32", "c_intri"}) {
        Eigen::VectorXcd v;
        expect_clean_success(h5tools::r_dset(v, file_.c_str(), "/data", name));
        EXPECT_EQ(v, three) << name;
    }
}

TEST_F(H5Readers, SingleDoubleAcceptsEveryShapeOfOneElement) {
    for (const char* name : {"d_1", "d_111", "d_scalar"}) {
        double v = 0;
        expect_clean_success(h5tools::r_dset(v, file_.c_str(), "/data", name));
        EXPECT_EQ(v, 2.5) << name;
    }
}

TEST_F(H5Readers, StringListsReadVariableAndFixedLengthElements) {
    struct Case {
        const char* name;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"l_vlen", {"width", "", "height"}},
        {"l_empty", {}},
        {"l_fixed", {"width", "radius", "exactly8"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> v = {"sentinel"};
        // The sentinel must be replaced, even by the empty list.
        expect_clean_success(h5tools::r_dset(v, file_.c_str(), "/data", c.name));
        EXPECT_EQ(v, c.expected) << c.name;
    }
}

TEST_F(H5Readers, AttributesReadBooleansAndStringsInEveryStoredForm) {
    struct BoolCase {
        const char* name;
        bool expected;
    };
    const std::vector<BoolCase> bools = {
        {"b_i8_1", true},    {"b_i8_0", false},    {"b_enum_t", true}, {"b_enum_f", false},
        {"b_i64_1", true},   {"b_i64be_0", false}, {"b_u8_255", true},
    };
    for (const BoolCase& c : bools) {
        // Each case starts from both false and true, so a reader that leaves the target alone
        // cannot pass by chance.
        for (bool start : {false, true}) {
            bool v = start;
            expect_clean_success(h5tools::r_attr(v, file_.c_str(), "/", c.name));
            EXPECT_EQ(v, c.expected) << c.name;
        }
    }
    struct StringCase {
        const char* name;
        std::string expected;
    };
    const std::vector<StringCase> strings = {
        {"s_vlen", "3.0"}, {"s_fixed8", "3.0"}, {"s_spacepad", "3.0  "}, {"s_empty", ""},
    };
    for (const StringCase& c : strings) {
        // Each string is read over a sentinel, so the empty attribute must really clear it.
        std::string v = "sentinel";
        expect_clean_success(h5tools::r_attr(v, file_.c_str(), "/", c.name));
        EXPECT_EQ(v, c.expected) << c.name;
    }
}

TEST_F(H5Readers, ComplexTestLooksAtMemberClassesOnly) {
    H5Guard guard;
    struct Case {
        const char* name;
        bool expected;
    };
    // Member names are not part of this test; the tensor reader checks them on its own.
    const std::vector<Case> cases = {
        {"t_c", true}, {"t_f32", true}, {"t_reim", true}, {"t_three", false},
        {"t_mixed", false}, {"t_real", false}, {"c_intri", false},
    };
    // The file is opened read-only, and only the datasets' types are handed to the check.
    H5File f(H5Fopen(file_.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    ASSERT_TRUE(f.valid());
    for (const Case& c : cases) {
        H5Dataset d(H5Dopen2(f.get(), ("/data/" + std::string(c.name)).c_str(), H5P_DEFAULT));
        ASSERT_TRUE(d.valid()) << c.name;
        H5Type t(H5Dget_type(d.get()));
        // c_intri is false here because its members are integers, though the complex vector reader
        // still accepts it.
        EXPECT_EQ(h5tools::H5T_convertible_to_complex(t.get()), c.expected) << c.name;
    }
}
