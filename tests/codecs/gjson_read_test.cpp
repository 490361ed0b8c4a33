// Typed JSON readers: what each kind of value decodes to, what each reader accepts, and which
// message wins when a value is wrong in more than one way.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "gjson.h"

namespace {

using json = nlohmann::json;

// json::parse throws on text that is not valid JSON, so every case text must be well formed.
json J(const char* text) { return json::parse(text); }

enum class Reader { Data, Tensor, TensorRow, Matrix, Vector, Double, IntMatrix, IntVector, Int, Bool, Complex };

// The name is used only in trace labels. The "?" after the switch covers values outside the enum.
const char* name(Reader r) {
    switch (r) {
        case Reader::Data: return "getGJDATA";
        case Reader::Tensor: return "tensor";
        case Reader::TensorRow: return "row-major tensor";
        case Reader::Matrix: return "matrix";
        case Reader::Vector: return "vector";
        case Reader::Double: return "double";
        case Reader::IntMatrix: return "int matrix";
        case Reader::IntVector: return "int vector";
        case Reader::Int: return "int";
        case Reader::Bool: return "bool";
        case Reader::Complex: return "complex";
    }
    return "?";
}

// Runs one reader on a target holding a sentinel value and reports whether a failed read left
// the sentinel in place.
GSTAT read_with(Reader r, const json& j, bool& target_untouched) {
    GSTAT st;
    switch (r) {
        // getGJDATA has no sentinel to check, so it always reports the target as untouched.
        case Reader::Data: {
            GJSON::GJDATA d;
            st = GJSON::getGJDATA(j, d);
            target_untouched = true;
            break;
        }
        case Reader::Tensor: {
            // A one-element tensor holding (7, 7) is the sentinel. Both its size and its value
            // must survive a failed read.
            GJSON::Tensor7cd t(1, 1, 1, 1, 1, 1, 1);
            t.setConstant({7.0, 7.0});
            st = GJSON::jsonread(t, j);
            target_untouched = t.size() == 1 && t(0, 0, 0, 0, 0, 0, 0) == std::complex<double>(7, 7);
            break;
        }
        case Reader::TensorRow: {
            GJSON::Tensor7cdRow t(1, 1, 1, 1, 1, 1, 1);
            t.setConstant({7.0, 7.0});
            st = GJSON::jsonread(t, j);
            target_untouched = t.size() == 1 && t(0, 0, 0, 0, 0, 0, 0) == std::complex<double>(7, 7);
            break;
        }
        case Reader::Matrix: {
            Eigen::MatrixXd m = Eigen::MatrixXd::Constant(1, 1, 7.0);
            st = GJSON::jsonread(m, j);
            target_untouched = m.size() == 1 && m(0, 0) == 7.0;
            break;
        }
        case Reader::Vector: {
            Eigen::VectorXd v = Eigen::VectorXd::Constant(1, 7.0);
            st = GJSON::jsonread(v, j);
            target_untouched = v.size() == 1 && v(0) == 7.0;
            break;
        }
        case Reader::Double: {
            double v = 7.0;
            st = GJSON::jsonread(v, j);
            target_untouched = v == 7.0;
            break;
        }
        case Reader::IntMatrix: {
            Eigen::MatrixXi m = Eigen::MatrixXi::Constant(1, 1, 7);
            st = GJSON::jsonread(m, j);
            target_untouched = m.size() == 1 && m(0, 0) == 7;
            break;
        }
        case Reader::IntVector: {
            Eigen::VectorXi v = Eigen::VectorXi::Constant(1, 7);
            st = GJSON::jsonread(v, j);
            target_untouched = v.size() == 1 && v(0) == 7;
            break;
        }
        case Reader::Int: {
            int v = 7;
            st = GJSON::jsonread(v, j);
            target_untouched = v == 7;
            break;
        }
        case Reader::Bool: {
            // Both values are possible results, so the sentinel is checked through a second read.
            bool a = true, b = false;
            st = GJSON::jsonread(a, j);
            GJSON::jsonread(b, j);
            target_untouched = a && !b;
            break;
        }
        case Reader::Complex: {
            std::complex<double> v(7, 7);
            st = GJSON::jsonread(v, j);
            target_untouched = v == std::complex<double>(7, 7);
            break;
        }
    }
    return st;
}

struct FailCase {
    const char* what;
    const char* text;
    Reader reader;
    std::size_t code;
    std::string keyword;  // whole keyword; for 108/109 the start of the library's text; "-": none
};

// Every failure gives exactly one message, and the target keeps its value.
TEST(GjsonRead, EachFailureGivesItsMessage) {
    // Messages from the JSON library are matched only by their start, so this shared prefix is all
    // the expectations below need.
    const std::string type302 = "[json.exception.type_error.302] type must be ";
    // Some cases pin the order of checks. "size beyond 32 bits" uses 4294967298, which is 2^32 +
    // 2, so a wrap to 32 bits would leave 2 x 1 = 2 sizes that match the two data values. "size
    // test before rank test" has 2 x 2 x 2 = 8 sizes against 6 values and still expects 103, not
    // 104. An empty size list has product 1, so one value passes the size test and then fails the
    // rank test with keyword "0".
    const std::vector<FailCase> cases = {
        // Typed array objects: sizes against data.
        {"size product differs", R"({"_type":"matrix","_complex":false,"_size":[2,3],"_data":[1,2,3,4,5]})", Reader::Data, 103, "-"},
        {"negative sizes", R"({"_type":"matrix","_complex":false,"_size":[-2,-3],"_data":[1,2,3,4,5,6]})", Reader::Data, 103, "-"},
        {"empty size, two values", R"({"_type":"matrix","_complex":false,"_size":[],"_data":[1,2]})", Reader::Data, 103, "-"},
        {"complex pairs short", R"({"_type":"matrix","_complex":true,"_size":[1,4],"_data":[1,2,3,4,5,6,7]})", Reader::Data, 103, "-"},
        {"size beyond 32 bits", R"({"_type":"matrix","_complex":false,"_size":[4294967298,1],"_data":[1,2]})", Reader::Data, 103, "-"},
        {"size product overflows 64 bits", R"({"_type":"m","_complex":false,"_size":[65536,65536,65536,65536,65536,65536,65536],"_data":[1]})", Reader::Data, 103, "-"},
        {"zero size beside huge ones", R"({"_type":"m","_complex":false,"_size":[0,2147483647,2147483647,2147483647,2147483647,2147483647,2147483647],"_data":[]})", Reader::Tensor, 103, "-"},
        {"size test before rank test", R"({"_type":"m","_complex":false,"_size":[2,2,2],"_data":[1,2,3,4,5,6]})", Reader::Data, 103, "-"},
        {"rank 3", R"({"_type":"m","_complex":false,"_size":[1,2,3],"_data":[1,2,3,4,5,6]})", Reader::Data, 104, "3"},
        {"empty size, one value", R"({"_type":"m","_complex":false,"_size":[],"_data":[5]})", Reader::Data, 104, "0"},
        // Cell objects, null, unknown forms.
        {"cell with a string", R"({"_type":"cell","_data":[1,"a"]})", Reader::Data, 105, "-"},
        {"cell with a boolean", R"({"_type":"cell","_data":[true]})", Reader::Vector, 105, "-"},
        {"null", "null", Reader::Data, 106, "-"},
        {"null into a vector", "null", Reader::Vector, 106, "-"},
        {"empty array", "[]", Reader::Vector, 107, "-"},
        {"string", R"("1.5")", Reader::Double, 107, "-"},
        {"array of strings", R"(["a",1])", Reader::Data, 107, "-"},
        {"array starting with a boolean", "[true,1]", Reader::Vector, 107, "-"},
        {"typed object missing _complex", R"({"_type":"matrix","_size":[1,1],"_data":[1]})", Reader::Matrix, 107, "-"},
        {"cell without _data", R"({"_type":"cell"})", Reader::Vector, 107, "-"},
        {"cell whose _data is a number", R"({"_type":"cell","_data":3})", Reader::Vector, 107, "-"},
        {"cell type in capitals", R"({"_type":"Cell","_data":[1]})", Reader::Vector, 107, "-"},
        {"object", R"({"a":1})", Reader::Data, 107, "-"},
        // Errors of the JSON library while members are read, in reading order.
        {"string after a number", R"([1,"a"])", Reader::Vector, 108, type302 + "number, but is string"},
        {"boolean in a number array", "[1,false]", Reader::Vector, 108, type302 + "number, but is boolean"},
        {"string in _data", R"({"_type":"m","_complex":false,"_size":[1,1],"_data":["a"]})", Reader::Matrix, 108, type302 + "number, but is string"},
        {"boolean in _data", R"({"_type":"m","_complex":false,"_size":[1,1],"_data":[true]})", Reader::Matrix, 108, type302 + "number, but is boolean"},
        {"_data not an array", R"({"_type":"m","_complex":false,"_size":[1,1],"_data":4})", Reader::Matrix, 108, type302 + "array, but is number"},
        {"boolean in _size", R"({"_type":"m","_complex":false,"_size":[true,1],"_data":[1]})", Reader::Matrix, 108, type302 + "number, but is boolean"},
        {"number as _complex", R"({"_type":"m","_complex":1,"_size":[1,1],"_data":[1]})", Reader::Matrix, 108, type302 + "boolean, but is number"},
        {"_data read before _size", R"({"_type":"m","_complex":1,"_size":["x"],"_data":[null]})", Reader::Data, 108, type302 + "number, but is null"},
        {"_size read before _complex", R"({"_type":"m","_complex":1,"_size":["x"],"_data":[1]})", Reader::Data, 108, type302 + "number, but is string"},
        {"read errors before the size test", R"({"_type":"m","_complex":"no","_size":[-1],"_data":[1]})", Reader::Data, 108, type302 + "boolean, but is string"},
        // Reader kinds.
        {"tensor given a matrix", R"({"_type":"m","_complex":true,"_size":[2,3],"_data":[1,2,3,4,5,6,7,8,9,10,11,12]})", Reader::Tensor, 110, "MATRIX"},
        {"row-major tensor given a number", "3", Reader::TensorRow, 110, "NUMBER"},
        {"matrix given an array", "[1,2]", Reader::Matrix, 111, "NUMARRAY"},
        {"matrix given a 6-D value", R"({"_type":"m","_complex":false,"_size":[1,1,1,1,1,1],"_data":[1]})", Reader::Matrix, 111, "TENSOR6"},
        {"int matrix given a cell", R"({"_type":"cell","_data":[1]})", Reader::IntMatrix, 111, "NUMCELL"},
        {"vector given a 2 x 3 matrix", R"({"_type":"m","_complex":false,"_size":[2,3],"_data":[1,2,3,4,5,6]})", Reader::Vector, 112, "MATRIX"},
        {"vector shape before complex", R"({"_type":"m","_complex":true,"_size":[2,3],"_data":[1,2,3,4,5,6,7,8,9,10,11,12]})", Reader::Vector, 112, "MATRIX"},
        {"vector given a boolean", "true", Reader::Vector, 112, "BOOL"},
        {"vector given a 7-D value", R"({"_type":"m","_complex":false,"_size":[1,1,1,1,1,1,1],"_data":[1]})", Reader::Vector, 112, "TENSOR7"},
        {"int vector given a cell", R"({"_type":"cell","_data":[1,2]})", Reader::IntVector, 112, "NUMCELL"},
        {"double given two numbers", "[1,2]", Reader::Double, 113, "NUMARRAY"},
        {"double given an empty cell", R"({"_type":"cell","_data":[]})", Reader::Double, 113, "NUMCELL"},
        {"double given a 1 x 1 matrix", R"({"_type":"m","_complex":false,"_size":[1,1],"_data":[1]})", Reader::Double, 113, "MATRIX"},
        {"int given a boolean", "true", Reader::Int, 113, "BOOL"},
        {"bool given 0.5", "0.5", Reader::Bool, 114, "NUMBER"},
        {"bool given 2", "2", Reader::Bool, 114, "NUMBER"},
        {"bool given an array", "[1]", Reader::Bool, 114, "NUMARRAY"},
        {"complex given a real 1 x 1 matrix", R"({"_type":"m","_complex":false,"_size":[1,1],"_data":[1]})", Reader::Complex, 115, "MATRIX"},
        {"complex given a complex 1 x 2 matrix", R"({"_type":"m","_complex":true,"_size":[1,2],"_data":[1,2,3,4]})", Reader::Complex, 115, "MATRIX"},
        {"complex given one-element array", "[1.5]", Reader::Complex, 115, "NUMARRAY"},
        {"matrix given complex data", R"({"_type":"m","_complex":true,"_size":[2,3],"_data":[1,2,3,4,5,6,7,8,9,10,11,12]})", Reader::Matrix, 116, "-"},
        {"int matrix given complex data", R"({"_type":"m","_complex":true,"_size":[1,1],"_data":[1,2]})", Reader::IntMatrix, 116, "-"},
        {"vector given a complex row", R"({"_type":"m","_complex":true,"_size":[1,2],"_data":[1,2,3,4]})", Reader::Vector, 116, "-"},
        // Integers out of the 32-bit range are refused before any cast.
        {"int beyond 32 bits", "3000000000", Reader::Int, 108, "number 3e+09 is outside"},
        {"int below 32 bits", "-2147483649", Reader::Int, 108, "number -2.14748e+09 is outside"},
        {"int matrix element beyond 32 bits", R"({"_type":"m","_complex":false,"_size":[1,2],"_data":[1,1e10]})", Reader::IntMatrix, 108, "number 1e+10 is outside"},
        {"int vector element beyond 32 bits", "[1,18446744073709551615]", Reader::IntVector, 108, "number 1.84467e+19 is outside"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (" + name(c.reader) + ")");
        // read_with must set this, so starting at false catches a branch that forgets to.
        bool untouched = false;
        const GSTAT st = read_with(c.reader, J(c.text), untouched);
        EXPECT_FALSE(st.is_success());
        EXPECT_TRUE(untouched);
        // Exactly one message is required. A second message would mean a failure was reported
        // twice or a later check also fired.
        ASSERT_EQ(st.get_messages().size(), 1u) << st.get_message();
        const GSTAT::Msg& m = st.get_messages()[0];
        EXPECT_EQ(m.code, c.code) << st.get_message();
        // A "-" keyword means the message must carry no keywords at all.
        if (c.keyword == "-") {
            EXPECT_TRUE(m.keywords.empty()) << st.get_message();
        } else if (c.code == 108 || c.code == 109) {
            ASSERT_EQ(m.keywords.size(), 1u);
            // rfind at position 0 returns 0 only when the keyword starts with the expected text,
            // which makes this a prefix test.
            EXPECT_EQ(m.keywords[0].rfind(GSTAT::s2ws(c.keyword), 0), 0u) << st.get_message();
        } else {
            EXPECT_EQ(m.keywords, std::vector<std::wstring>{GSTAT::s2ws(c.keyword)});
        }
    }
}

// What each kind leaves in the decoded record.
TEST(GjsonRead, DecodedRecordPerKind) {
    struct Case {
        const char* text;
        GJSON::GJTYPE type;
        std::vector<double> data;
        std::vector<std::int32_t> size;
        bool complex;
        bool bool_value;
    };
    // In these records a single number has size {1}, a bool has empty data and size, and number
    // arrays and cells have size {count}, including {0} for an empty cell.
    const std::vector<Case> cases = {
        {R"({"_type":"matrix","_complex":false,"_size":[2,1],"_data":[1.5,-2]})", GJSON::MATRIX, {1.5, -2}, {2, 1}, false, false},
        // An odd last number of complex data stays in the record but counts for nothing.
        {R"({"_type":"x","_complex":true,"_size":[1,1,1,1,1,1],"_data":[1,2,3]})", GJSON::TENSOR6, {1, 2, 3}, {1, 1, 1, 1, 1, 1}, true, false},
        {R"({"_type":"x","_complex":false,"_size":[1,1,1,1,1,1,2],"_data":[4,5],"extra":1})", GJSON::TENSOR7, {4, 5}, {1, 1, 1, 1, 1, 1, 2}, false, false},
        {"[3,4.5,-1]", GJSON::NUMARRAY, {3, 4.5, -1}, {3}, false, false},
        {"true", GJSON::BOOL, {}, {}, false, true},
        {"-0.25", GJSON::NUMBER, {-0.25}, {1}, false, false},
        {"12", GJSON::NUMBER, {12}, {1}, false, false},
        {R"({"_type":"cell","_data":[7,8],"note":"x"})", GJSON::NUMCELL, {7, 8}, {2}, false, false},
        {R"({"_type":"cell","_data":[]})", GJSON::NUMCELL, {}, {0}, false, false},
        // All four members make a typed array even when "_type" says cell.
        {R"({"_type":"cell","_complex":false,"_size":[1,2],"_data":[1,2]})", GJSON::MATRIX, {1, 2}, {1, 2}, false, false},
        // Zero sizes with no data are a consistent, empty array.
        {R"({"_type":"matrix","_complex":false,"_size":[0,3],"_data":[]})", GJSON::MATRIX, {}, {0, 3}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GJSON::GJDATA d;
        const GSTAT st = GJSON::getGJDATA(J(c.text), d);
        ASSERT_TRUE(st.is_success()) << st.get_message();
        EXPECT_TRUE(st.get_messages().empty());
        EXPECT_EQ(d._type, c.type);
        EXPECT_EQ(d._data, c.data);
        EXPECT_EQ(d._size, c.size);
        EXPECT_EQ(d._complex, c.complex);
        EXPECT_EQ(d._bool_value, c.bool_value);
    }
    // GJTYPE_STR is indexed by the type value and gives the same names the reader errors use as
    // keywords.
    EXPECT_EQ(std::string(GJSON::GJTYPE_STR[GJSON::NUMCELL]), "NUMCELL");
}

TEST(GjsonRead, MatrixIsColumnMajor) {
    Eigen::MatrixXd m;
    ASSERT_TRUE(GJSON::jsonread(m, J(R"({"_type":"matrix","_complex":false,"_size":[2,3],"_data":[1,2,3,4,5,6]})")).is_success());
    Eigen::MatrixXd expected(2, 3);
    // Data [1..6] with size [2, 3] fill column by column, so column 0 is (1, 2) and row 0 reads 1,
    // 3, 5.
    expected << 1, 3, 5, 2, 4, 6;
    EXPECT_EQ(m, expected);

    Eigen::MatrixXi orders;
    ASSERT_TRUE(GJSON::jsonread(orders, J(R"({"_type":"matrix","_complex":false,"_size":[3,2],"_data":[-1,0,1.9,0,0,-2.9]})")).is_success());
    Eigen::MatrixXi expected_orders(3, 2);
    // The data fill the columns (-1, 0, 1.9) and (0, 0, -2.9). Truncation gives (-1, 0, 1) and (0,
    // 0, -2), written here row by row.
    expected_orders << -1, 0, 0, 0, 1, -2;  // cut toward zero
    EXPECT_EQ(orders, expected_orders);
}

TEST(GjsonRead, VectorsFromEveryListForm) {
    const Eigen::Vector3d v123(1, 2, 3);
    // A plain array, a cell, a 1 x 3 matrix and a 3 x 1 matrix all read as the same vector, so
    // orientation does not matter.
    for (const char* text : {"[1,2,3]", R"({"_type":"cell","_data":[1,2,3]})",
                             R"({"_type":"matrix","_complex":false,"_size":[1,3],"_data":[1,2,3]})",
                             R"({"_type":"matrix","_complex":false,"_size":[3,1],"_data":[1,2,3]})"}) {
        SCOPED_TRACE(text);
        Eigen::VectorXd v;
        ASSERT_TRUE(GJSON::jsonread(v, J(text)).is_success());
        EXPECT_EQ(v, Eigen::VectorXd(v123));
    }
    Eigen::VectorXd single;
    // A lone number becomes a one-element vector.
    ASSERT_TRUE(GJSON::jsonread(single, J("2.5")).is_success());
    EXPECT_EQ(single, Eigen::VectorXd::Constant(1, 2.5));

    Eigen::VectorXi iv;
    ASSERT_TRUE(GJSON::jsonread(iv, J("[2.9,-2.9,0]")).is_success());
    EXPECT_EQ(iv, Eigen::Vector3i(2, -2, 0));
}

TEST(GjsonRead, ScalarsAndTheirEdges) {
    int i = 0;
    for (const auto& [text, expected] : std::vector<std::pair<const char*, int>>{
             {"2.9", 2}, {"-2.9", -2}, {"[5]", 5}, {R"({"_type":"cell","_data":[-7]})", -7},
             {"2147483647.9", 2147483647}, {"-2147483648", -2147483648}}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(GJSON::jsonread(i, J(text)).is_success());
        EXPECT_EQ(i, expected);
    }
    double d = 0;
    // A one-element array is accepted where a double is expected.
    ASSERT_TRUE(GJSON::jsonread(d, J("[1e-300]")).is_success());
    EXPECT_EQ(d, 1e-300);

    for (const auto& [text, expected] : std::vector<std::pair<const char*, bool>>{
             {"true", true}, {"false", false}, {"1.0", true}, {"0", false}, {"1", true}}) {
        SCOPED_TRACE(text);
        bool b = !expected;
        ASSERT_TRUE(GJSON::jsonread(b, J(text)).is_success());
        EXPECT_EQ(b, expected);
    }

    std::complex<double> c;
    // A real number becomes a complex value with imaginary part 0. A 1 x 1 complex matrix gives
    // its real/imaginary pair.
    ASSERT_TRUE(GJSON::jsonread(c, J("1.25")).is_success());
    EXPECT_EQ(c, std::complex<double>(1.25, 0));
    ASSERT_TRUE(GJSON::jsonread(c, J(R"({"_type":"matrix","_complex":true,"_size":[1,1],"_data":[1.5,-0.01]})")).is_success());
    EXPECT_EQ(c, std::complex<double>(1.5, -0.01));
}

// Column-major data: value k of a (2, 3, 1, 2, 1, 1, 2) tensor sits at the indices whose
// column-major offset is k.
TEST(GjsonRead, TensorsAreColumnMajorAndSixDGainsALeadingOne) {
    const std::array<Eigen::Index, 7> dims = {2, 3, 1, 2, 1, 1, 2};
    json j = {{"_type", "matrix"}, {"_complex", true}, {"_size", dims}, {"_data", json::array()}};
    // The size product is 2 * 3 * 1 * 2 * 1 * 1 * 2 = 24, and each element adds the pair (k, -k).
    const int n = 2 * 3 * 2 * 2;
    for (int k = 0; k < n; ++k) {
        j["_data"].push_back(k);
        j["_data"].push_back(-k);
    }
    GJSON::Tensor7cd col;
    GJSON::Tensor7cdRow row;
    ASSERT_TRUE(GJSON::jsonread(col, j).is_success());
    ASSERT_TRUE(GJSON::jsonread(row, j).is_success());
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(col.dimension(i), dims[i]);
        EXPECT_EQ(row.dimension(i), dims[i]);
    }
    int k = 0;
    // With i0 innermost and i6 outermost, k = i0 + 2 * i1 + 6 * i3 + 12 * i6. For example, k = 7
    // is i0 = 1, i3 = 1. The row-major tensor is indexed the same way, so storage order never
    // changes where a value lands.
    for (Eigen::Index i6 = 0; i6 < 2; ++i6)
        for (Eigen::Index i3 = 0; i3 < 2; ++i3)
            for (Eigen::Index i1 = 0; i1 < 3; ++i1)
                for (Eigen::Index i0 = 0; i0 < 2; ++i0, ++k) {
                    const std::complex<double> expected(k, -k);
                    EXPECT_EQ(col(i0, i1, 0, i3, 0, 0, i6), expected);
                    EXPECT_EQ(row(i0, i1, 0, i3, 0, 0, i6), expected);
                }

    // Six sizes: the same data with a first dimension of 1; real data give imaginary 0.
    json six = {{"_type", "matrix"}, {"_complex", false}, {"_size", {3, 1, 1, 1, 2, 1}}, {"_data", {1, 2, 3, 4, 5, 6}}};
    ASSERT_TRUE(GJSON::jsonread(row, six).is_success());
    const std::array<Eigen::Index, 7> six_dims = {1, 3, 1, 1, 1, 2, 1};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(row.dimension(i), six_dims[i]);
    // Under the six sizes, (2, 0, 0, 0, 1, 0) has column-major offset 2 + 3 * 1 = 5, giving the
    // sixth value, 6. (1, 0, ...) has offset 1, giving 2.
    EXPECT_EQ(row(0, 2, 0, 0, 0, 1, 0), std::complex<double>(6, 0));
    EXPECT_EQ(row(0, 1, 0, 0, 0, 0, 0), std::complex<double>(2, 0));
}

// Reading with a dimension order lands every value where reading plainly and shuffling would.
TEST(GjsonRead, TensorWithDimensionOrderEqualsAShuffle) {
    const std::array<Eigen::Index, 7> dims = {2, 3, 4, 2, 3, 2, 2};
    json j = {{"_type", "matrix"}, {"_complex", true}, {"_size", dims}, {"_data", json::array()}};
    // 2 * 3 * 4 * 2 * 3 * 2 * 2 = 576 elements, each with a distinct real and imaginary part, so
    // any misplaced value shows.
    const int n = 2 * 3 * 4 * 2 * 3 * 2 * 2;
    for (int k = 0; k < n; ++k) {
        j["_data"].push_back(0.5 * k);
        j["_data"].push_back(1000 + k);
    }
    GJSON::Tensor7cdRow plain;
    ASSERT_TRUE(GJSON::jsonread(plain, j).is_success());
    for (const GJSON::DimOrder& order : {GJSON::DimOrder{0, 3, 1, 2, 4, 5, 6}, GJSON::DimOrder{6, 5, 4, 3, 2, 1, 0},
                                         GJSON::DimOrder{1, 0, 2, 3, 4, 6, 5}}) {
        GJSON::Tensor7cdRow direct;
        ASSERT_TRUE(GJSON::jsonread(direct, j, order).is_success());
        Eigen::array<Eigen::Index, 7> sh;
        // Eigen's shuffle makes result dimension i come from source dimension order[i]. For
        // example, {0, 3, 1, 2, 4, 5, 6} gives dimensions (2, 2, 3, 4, 3, 2, 2).
        for (int i = 0; i < 7; ++i) sh[i] = order[i];
        const GJSON::Tensor7cdRow shuffled = plain.shuffle(sh);
        ASSERT_EQ(direct.dimensions(), shuffled.dimensions());
        // Both tensors are row-major, so comparing raw storage compares every element at the same
        // indices.
        for (Eigen::Index k = 0; k < direct.size(); ++k) ASSERT_EQ(direct.data()[k], shuffled.data()[k]) << k;
    }
    GJSON::Tensor7cdRow bad;
    // An order that repeats 0 is not a permutation of the seven dimensions and is expected to fail
    // with 109.
    const GSTAT st = GJSON::jsonread(bad, j, GJSON::DimOrder{0, 0, 1, 2, 3, 4, 5});
    ASSERT_FALSE(st.is_success());
    EXPECT_EQ(st.get_last_code(), 109u);
}

}  // namespace
