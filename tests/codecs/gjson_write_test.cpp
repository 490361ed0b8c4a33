// Typed JSON writers: the encoding they produce, and that each reader gives the value back.

#include <gtest/gtest.h>

#include <complex>

#include "gjson.h"

namespace {

using json = nlohmann::json;

TEST(GjsonWrite, MatrixEncoding) {
    Eigen::MatrixXd m(2, 3);
    // The comma initializer fills row by row, so m is [[1,3,5],[2,4,6]]; the writer lists _data
    // column by column (1,2 then 3,4 then 5,6), which is why the expected array counts 1 to 6.
    m << 1, 3, 5, 2, 4, 6;
    json j;  // null
    ASSERT_TRUE(GJSON::jsonwrite(m, j).is_success());
    // The keys come out sorted because nlohmann::json's default object type orders members by key,
    // not by insertion; _size is [rows, cols].
    EXPECT_EQ(j.dump(), R"({"_complex":false,"_data":[1.0,2.0,3.0,4.0,5.0,6.0],"_size":[2,3],"_type":"matrix"})");

    // Integer sources write integer numbers, real sources floating-point ones.
    json ji, jd;
    // A vector is written as a one-column matrix, hence _size [2,1]; the Vector2i is wrapped in
    // VectorXi to reach the dynamic-size writer.
    ASSERT_TRUE(GJSON::jsonwrite(Eigen::VectorXi(Eigen::Vector2i(4, -1)), ji).is_success());
    ASSERT_TRUE(GJSON::jsonwrite(Eigen::VectorXd(Eigen::Vector2d(4, -1)), jd).is_success());
    EXPECT_EQ(ji.dump(), R"({"_complex":false,"_data":[4,-1],"_size":[2,1],"_type":"matrix"})");
    EXPECT_EQ(jd.dump(), R"({"_complex":false,"_data":[4.0,-1.0],"_size":[2,1],"_type":"matrix"})");

    // An object keeps its other members.
    json keep = {{"note", "x"}};
    // A single complex value is written as a 1x1 complex matrix whose _data holds the real part
    // and then the imaginary part.
    ASSERT_TRUE(GJSON::jsonwrite(std::complex<double>(1.5, -2), keep).is_success());
    EXPECT_EQ(keep.dump(), R"({"_complex":true,"_data":[1.5,-2.0],"_size":[1,1],"_type":"matrix","note":"x"})");
}

TEST(GjsonWrite, EveryValueReadsBack) {
    // Random doubles use every bit of the mantissa, and EXPECT_EQ demands exact equality, so the
    // round trip must lose no precision in the text form.
    Eigen::MatrixXd md = Eigen::MatrixXd::Random(3, 2);
    Eigen::MatrixXi mi(2, 2);
    // 2147483647 is the largest int, so the integer path must not pass through a narrower or
    // floating type.
    mi << 1, -2, 3, 2147483647;
    Eigen::VectorXd vd = Eigen::VectorXd::LinSpaced(4, -1.5, 2.25);
    Eigen::VectorXi vi = Eigen::Vector3i(-1, 0, 1);
    // The imaginary part -3e-9 checks that a tiny magnitude next to a larger real part survives
    // the round trip exactly.
    const std::complex<double> c(0.125, -3e-9);

    // One node is reused for every write; each writer sets the same four members, so each read
    // sees only the values of the write just before it.
    json j;
    Eigen::MatrixXd md2;
    ASSERT_TRUE(GJSON::jsonwrite(md, j).is_success());
    ASSERT_TRUE(GJSON::jsonread(md2, j).is_success());
    EXPECT_EQ(md2, md);
    Eigen::MatrixXi mi2;
    ASSERT_TRUE(GJSON::jsonwrite(mi, j).is_success());
    ASSERT_TRUE(GJSON::jsonread(mi2, j).is_success());
    EXPECT_EQ(mi2, mi);
    Eigen::VectorXd vd2;
    ASSERT_TRUE(GJSON::jsonwrite(vd, j).is_success());
    ASSERT_TRUE(GJSON::jsonread(vd2, j).is_success());
    EXPECT_EQ(vd2, vd);
    Eigen::VectorXi vi2;
    ASSERT_TRUE(GJSON::jsonwrite(vi, j).is_success());
    ASSERT_TRUE(GJSON::jsonread(vi2, j).is_success());
    EXPECT_EQ(vi2, vi);
    std::complex<double> c2;
    ASSERT_TRUE(GJSON::jsonwrite(c, j).is_success());
    ASSERT_TRUE(GJSON::jsonread(c2, j).is_success());
    EXPECT_EQ(c2, c);

    // Scalars replace whatever the node held, an object included.
    json obj = {{"a", 1}};
    ASSERT_TRUE(GJSON::jsonwrite(2.5, obj).is_success());
    EXPECT_EQ(obj, json(2.5));
    ASSERT_TRUE(GJSON::jsonwrite(-7, obj).is_success());
    // Writing an int must give a JSON integer rather than a float, so the int reader can take -7
    // back.
    EXPECT_TRUE(obj.is_number_integer());
    int i = 0;
    ASSERT_TRUE(GJSON::jsonread(i, obj).is_success());
    EXPECT_EQ(i, -7);
    ASSERT_TRUE(GJSON::jsonwrite(true, obj).is_success());
    EXPECT_EQ(obj, json(true));
}

TEST(GjsonWrite, TensorsSixAndSevenD) {
    // Dimensions (1,2,2,1,1,3,2) give 24 elements; element k holds (k, 0.5k), so any misplaced
    // element is visible.
    GJSON::Tensor7cd t(1, 2, 2, 1, 1, 3, 2);
    for (Eigen::Index k = 0; k < t.size(); ++k) t.data()[k] = {double(k), 0.5 * k};
    // swap_layout views the data as row-major with the dimensions reversed, and the reversing
    // shuffle turns them back, so r has t's dimensions and values at every index but a different
    // memory order.
    GJSON::Tensor7cdRow r = t.swap_layout().shuffle(Eigen::array<Eigen::Index, 7>{6, 5, 4, 3, 2, 1, 0});

    struct Case {
        bool six;
        std::size_t sizes;
    };
    // With the flag set, t's leading dimension of 1 is dropped and 6 sizes are written; without it
    // all 7 are written.
    for (const Case& c : {Case{true, 6}, Case{false, 7}}) {
        json jc, jr;
        ASSERT_TRUE(GJSON::jsonwrite(t, jc, c.six).is_success());
        ASSERT_TRUE(GJSON::jsonwrite(r, jr, c.six).is_success());
        EXPECT_EQ(jc["_size"].size(), c.sizes);
        EXPECT_EQ(jc, jr);  // the layout in memory does not show in the file
        GJSON::Tensor7cd back;
        // back starts empty; the reader rebuilds all seven dimensions even from six stored sizes.
        ASSERT_TRUE(GJSON::jsonread(back, jc).is_success());
        ASSERT_EQ(back.dimensions(), t.dimensions());
        for (Eigen::Index k = 0; k < t.size(); ++k) EXPECT_EQ(back.data()[k], t.data()[k]);
    }

    // A first dimension other than 1 is written with seven sizes whatever the flag says.
    GJSON::Tensor7cd two(2, 1, 1, 1, 1, 2, 2);
    // 2*1*1*1*1*2*2 = 8 complex elements, each written as a real and an imaginary number, which
    // gives the 16 _data entries checked below.
    two.setConstant({1.0, 2.0});
    json j;
    ASSERT_TRUE(GJSON::jsonwrite(two, j, true).is_success());
    EXPECT_EQ(j["_size"], json({2, 1, 1, 1, 1, 2, 2}));
    EXPECT_EQ(j["_complex"], json(true));
    EXPECT_EQ(j["_data"].size(), 16u);
}

TEST(GjsonWrite, NodeThatCannotHoldMembers) {
    // A string node cannot take object members, so the matrix writer must fail.
    json s = "text";
    const GSTAT st = GJSON::jsonwrite(Eigen::MatrixXd(Eigen::MatrixXd::Ones(2, 2)), s);
    ASSERT_FALSE(st.is_success());
    ASSERT_EQ(st.get_messages().size(), 1u);
    // Code 117 carries two keywords: the source type's name and the text of the json exception
    // caught, whose type_error prefix is checked.
    EXPECT_EQ(st.get_messages()[0].code, 117u);
    ASSERT_EQ(st.get_messages()[0].keywords.size(), 2u);
    EXPECT_EQ(st.get_messages()[0].keywords[0], L"MatrixXd");
    EXPECT_EQ(st.get_messages()[0].keywords[1].rfind(L"[json.exception.type_error.", 0), 0u);
    // The failed write leaves the node's old value in place.
    EXPECT_EQ(s, json("text"));
    // The row keeps its literal "%"; the second keyword has no placeholder to fill.
    EXPECT_EQ(st.get_message(), "Error in jsonwrite for MatrixXd: %");

    json arr = json::array({1});
    // The tensor writer reports the same code when the node is an array, and the array is left as
    // it was.
    EXPECT_EQ(GJSON::jsonwrite(GJSON::Tensor7cd(1, 1, 1, 1, 1, 1, 1), arr, false).get_last_code(), 117u);
    EXPECT_EQ(arr, json::array({1}));
    // The first keyword names the written type, here complex<double>.
    EXPECT_EQ(GJSON::jsonwrite(std::complex<double>(1, 1), arr).get_messages()[0].keywords[0], L"complex<double>");
}

}  // namespace
