// Model accessors: order look-up tables, cell/parameter index maps, directions at grid
// points, the order argument check and the polarisation codes.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gswm.h"
#include "model_builder.h"

using namespace gorvane_test;

namespace {

// Short names for the direction and response selectors. Their numeric values are checked in the
// default-model test.
constexpr GSWM::FB F = GSWM::FORWARD;
constexpr GSWM::FB B = GSWM::BACKWARD;
constexpr GSWM::RT R = GSWM::REFLECTION;
constexpr GSWM::RT T = GSWM::TRANSMISSION;

// fill_far runs after the four order lists are replaced, so it sees the new lists, not those of
// valid_recipe.
ModelRecipe recipe_with_orders(const Eigen::MatrixXi& fT, const Eigen::MatrixXi& fR,
                           const Eigen::MatrixXi& bT, const Eigen::MatrixXi& bR) {
    ModelRecipe s = valid_recipe();
    s.f_ordT = fT;
    s.f_ordR = fR;
    s.b_ordT = bT;
    s.b_ordR = bR;
    fill_far(s, 1, tag_jones);
    return s;
}

}  // namespace

// The range holds (min m1, max m1, min m2, max m2): here m1 spans -1 to 1 and m2 spans 0 to 2,
// which gives a 3 by 3 table. A lookup returns the order's row in the list, and -1 for orders
// absent or outside the range. This holds even at the int extremes, where subtracting the range
// start would overflow.
TEST(GswmOrderTable, ListWithGapsGivesRowsInsideAndMinusOneElsewhere) {
    const Eigen::MatrixXi list = orders({{0, 0}, {1, 0}, {-1, 2}});
    const GSWM m = make_model(recipe_with_orders(list, orders({{0, 0}}), list, orders({{0, 0}})));
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();

    EXPECT_EQ(m.get_f_ordT_cheat_sheet_range(), Eigen::Vector4i(-1, 1, 0, 2));
    EXPECT_EQ(m.get_f_ordT_cheat_sheet().rows(), 3);
    EXPECT_EQ(m.get_f_ordT_cheat_sheet().cols(), 3);

    struct Case { int m1, m2, row; };
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {-1, 2, 2},
                          {0, 1, -1},    // inside the range, absent
                          {2, 0, -1},    // outside the range
                          {-1, -1, -1},  // below the range
                          {-2147483647 - 1, 2147483647, -1}};
    // The same list is given for forward and backward transmission, so both directions must answer
    // alike.
    for (GSWM::FB fb : {F, B})
        for (const Case& c : cases)
            EXPECT_EQ(m.get_order_idx(c.m1, c.m2, fb, T), c.row)
                << "fb " << fb << " order (" << c.m1 << "," << c.m2 << ")";
}

// An empty list yields a range whose minimum exceeds its maximum, (1, 0, 1, 0), and a table of
// size zero. Both the 0-by-2 and the default 0-by-0 matrix give that result. Even order (0, 0)
// then answers -1, while the non-empty transmission list still finds it at row 0.
TEST(GswmOrderTable, EmptyListAnswersMinusOneEvenForZeroOrder) {
    const GSWM m = make_model(recipe_with_orders(orders({{0, 0}}), Eigen::MatrixXi(0, 2),
                                               orders({{0, 0}}), Eigen::MatrixXi()));
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    EXPECT_EQ(m.get_f_ordR_cheat_sheet_range(), Eigen::Vector4i(1, 0, 1, 0));
    EXPECT_EQ(m.get_b_ordR_cheat_sheet_range(), Eigen::Vector4i(1, 0, 1, 0));
    EXPECT_EQ(m.get_f_ordR_cheat_sheet().size(), 0);
    for (GSWM::FB fb : {F, B}) {
        EXPECT_EQ(m.get_order_idx(0, 0, fb, R), -1);
        EXPECT_EQ(m.get_order_idx(1, 0, fb, R), -1);
        EXPECT_EQ(m.get_order_idx(0, 0, fb, T), 0);
    }
}

// The list holds (0, 0) at rows 0 and 2 and (2, -1) at row 1. The range is m1 0..2 and m2 -1..0,
// so table(i, j) holds order (i, j - 1). Table(0, 1) is (0, 0) and holds the later row, 2.
// Table(2, 0) is (2, -1) at row 1. Table(1, 0) is (1, -1), which is absent.
TEST(GswmOrderTable, RepeatedOrderKeepsTheLaterRow) {
    Eigen::MatrixXi sheet;
    Eigen::Vector4i range;
    const GSTAT st = GSWM::build_cheat_sheet(orders({{0, 0}, {2, -1}, {0, 0}}), sheet, range);
    ASSERT_TRUE(st.is_success());
    EXPECT_EQ(range, Eigen::Vector4i(0, 2, -1, 0));
    EXPECT_EQ(sheet(0, 1), 2);
    EXPECT_EQ(sheet(2, 0), 1);
    EXPECT_EQ(sheet(1, 0), -1);
}

// Building the tables directly fails with 57. The full check refuses the same model with 93
// instead, before any table is built.
TEST(GswmOrderTable, AllListsEmptyFailsWithMessage57) {
    GSWM m = make_model(recipe_with_orders(Eigen::MatrixXi(0, 2), Eigen::MatrixXi(0, 2),
                                         Eigen::MatrixXi(0, 2), Eigen::MatrixXi()),
                        false);
    const GSTAT st = m.build_cheat_sheet();
    EXPECT_FALSE(st.is_success());
    EXPECT_EQ(codes(st), std::vector<std::size_t>{57});
    // Through the pipeline such a model holds no data at all and is refused before that.
    m.check_and_postprocess_loaded_data();
    EXPECT_EQ(codes(m.get_stat()), std::vector<std::size_t>{93});
}

// Widely spread orders would ask for a table of billions of entries; the model refuses them.
TEST(GswmOrderTable, TablesOverTheLimitAreRefusedNotAllocated) {
    struct Case { Eigen::MatrixXi ord; bool ok; };
    // The limit is 2^24 = 16777216 entries. Orders up to (4095, 4095) need 4096 by 4096 entries
    // and pass, while 4096 in m1 needs 4097 rows and fails. Spans of 2^32 cannot be held in an int
    // at all. Failures report code 150, put the limit in the message and leave the table empty.
    const Case cases[] = {
        {orders({{0, 0}, {4095, 4095}}), true},             // 4096 x 4096 = 2^24: at the limit
        {orders({{0, 0}, {4096, 4095}}), false},            // one row more
        {orders({{-2147483647 - 1, 0}, {2147483647, 0}}), false},  // span of 2^32 in one axis
        {orders({{-2147483647 - 1, -2147483647 - 1}, {2147483647, 2147483647}}), false},
    };
    for (const Case& c : cases) {
        Eigen::MatrixXi sheet;
        Eigen::Vector4i range(7, 7, 7, 7);
        const GSTAT st = GSWM::build_cheat_sheet(c.ord, sheet, range);
        EXPECT_EQ(st.is_success(), c.ok) << c.ord;
        if (!c.ok) {
            EXPECT_EQ(st.get_last_code(), 150u);
            EXPECT_NE(st.get_message().find("16777216"), std::string::npos) << st.get_message();
            EXPECT_EQ(sheet.size(), 0);
        }
    }
    // Through the pipeline the message names the list.
    const GSWM m = make_model(recipe_with_orders(orders({{0, 0}, {100000, 100000}}),
                                               orders({{0, 0}}), orders({{0, 0}}),
                                               orders({{0, 0}})));
    EXPECT_FALSE(m.get_stat().is_success());
    EXPECT_NE(m.get_stat().get_message().find("response_forward/list_orders_T"), std::string::npos)
        << m.get_stat().get_message();
}

// A 3-by-4 grid gives 12 cells, and the first parameter varies fastest. {2, 1} maps to 2 + 1 * 3 =
// 5, and cell 11 maps back to {2, 3}. Indices out of range, negative, or more than the parameters
// give -1. A shorter list is accepted: {} gives 0 and {1} gives 1.
TEST(GswmCellIndex, GriddedParametersMapBothWays) {
    ModelRecipe s = valid_recipe();
    s.incl_gridded = true;
    s.grid_names = {"width", "height"};
    s.grid_values = {vec({1, 2, 3}), vec({10, 20, 30, 40})};
    fill_far(s, 12, tag_jones);
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    EXPECT_EQ(m.get_num_cell_types(), 12);

    struct Case { std::vector<int> par; int cell; };
    const Case cases[] = {{{2, 1}, 5}, {{2, 4}, -1}, {{-1, 0}, -1}, {{}, 0}, {{1}, 1},
                          {{0, 0, 0}, -1}};  // more indices than parameters
    for (const Case& c : cases)
        EXPECT_EQ(m.par_index_to_cell_index(c.par), c.cell) << ::testing::PrintToString(c.par);

    EXPECT_EQ(m.cell_index_to_par_index(11), (std::vector<int>{2, 3}));
    // Every cell must survive the round trip to parameter indices and back.
    for (int cell = 0; cell < 12; ++cell)
        EXPECT_EQ(m.par_index_to_cell_index(m.cell_index_to_par_index(cell)), cell);

    const GSWM plain = make_model(valid_recipe());
    EXPECT_TRUE(plain.cell_index_to_par_index(0).empty());

    // Seventy binary parameters: more cells than an int counts, and no overflow on the way.
    ModelRecipe wide = valid_recipe();
    wide.incl_gridded = true;
    wide.grid_values.assign(70, vec({0.0, 1.0}));
    wide.grid_names.assign(70, "p");
    const GSWM mw = make_model(wide, false);
    std::vector<int> expected(70, 0);
    expected[0] = 1;
    expected[2] = 1;
    expected[30] = 1;
    EXPECT_EQ(mw.cell_index_to_par_index(5 + (1 << 30)), expected);
    EXPECT_EQ(mw.par_index_to_cell_index(expected), 5 + (1 << 30));
    expected[31] = 1;  // 2^31 does not fit an int cell index
    EXPECT_EQ(mw.par_index_to_cell_index(expected), -1);
}

// X and S both give 0, and Y and P both give 1. The returned pair holds the second letter's index
// first: "SP" gives (1, 0). Lower-case, empty and three-letter codes give (999, 999).
TEST(GswmPolCode, CodesNameOutputThenInputAndAreCaseSensitive) {
    struct Case { const char* code; std::pair<int, int> idx; };
    const Case cases[] = {{"SS", {0, 0}}, {"XX", {0, 0}}, {"SP", {1, 0}},   {"XY", {1, 0}},
                          {"PS", {0, 1}}, {"YX", {0, 1}}, {"PP", {1, 1}},   {"YY", {1, 1}},
                          {"sp", {999, 999}}, {"", {999, 999}}, {"SPX", {999, 999}}};
    for (const Case& c : cases) EXPECT_EQ(GSWM::pol_code_to_pol_index(c.code), c.idx) << c.code;
}

// A null pointer is replaced by a pointer to the model's full list for that side and response. A
// non-null argument is kept only if it is 1 by 2. A two-row list, a column or an empty list fails
// with code 100, and the pointer is left as given.
TEST(GswmCheckOrder, NullMeansAllOrdersAndOnlyOneByTwoIsAccepted) {
    ModelRecipe s = recipe_with_orders(orders({{0, 0}, {1, 0}, {-1, 0}}), orders({{0, 0}}),
                                   orders({{0, 0}}), orders({{0, 0}}));
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();

    const Eigen::MatrixXi* p = nullptr;
    EXPECT_TRUE(m.check_order(p, F, T).is_success());
    EXPECT_EQ(p, &m.get_f_ordT());
    EXPECT_EQ(p->rows(), 3);

    const Eigen::MatrixXi one = orders({{1, 0}});
    const Eigen::MatrixXi two = orders({{1, 0}, {0, 0}});
    const Eigen::MatrixXi column = Eigen::MatrixXi::Zero(2, 1);
    const Eigen::MatrixXi empty(0, 2);
    struct Case { const Eigen::MatrixXi* arg; bool ok; };
    const Case cases[] = {{&one, true}, {&two, false}, {&column, false}, {&empty, false}};
    for (const Case& c : cases) {
        const Eigen::MatrixXi* q = c.arg;
        const GSTAT st = m.check_order(q, B, R);
        EXPECT_EQ(st.is_success(), c.ok);
        EXPECT_EQ(q, c.arg);
        if (!c.ok) {
            EXPECT_EQ(codes(st), std::vector<std::size_t>{100});
        }
    }
}

// Forward light approaches through n_lower and backward light through n_upper. Reflection leaves
// into the approach medium, and transmission leaves into the other one.
TEST(GswmSelectors, SidesKindsAndMediaAreWiredAsLightTravels) {
    ModelRecipe s = valid_recipe();
    s.n_lower = Eigen::VectorXcd::Constant(2, {1.5, 0.01});
    s.n_upper = Eigen::VectorXcd::Constant(2, {1.2, 0.0});
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();

    EXPECT_EQ(&m.get_far(F, R), &m.get_f_Rfar());
    EXPECT_EQ(&m.get_far(F, T), &m.get_f_Tfar());
    EXPECT_EQ(&m.get_far(B, R), &m.get_b_Rfar());
    EXPECT_EQ(&m.get_far(B, T), &m.get_b_Tfar());
    EXPECT_EQ(&m.get_ord(B, T), &m.get_b_ordT());
    EXPECT_EQ(&m.get_TheUxKx(B), &m.get_b_TheUxKx());
    EXPECT_EQ(&m.get_PhiUyKy(F), &m.get_f_PhiUyKy());
    EXPECT_EQ(&m.get_nappr(F), &m.get_n_lower());
    EXPECT_EQ(&m.get_nappr(B), &m.get_n_upper());
    EXPECT_EQ(&m.get_nexit(F, R), &m.get_n_lower());
    EXPECT_EQ(&m.get_nexit(F, T), &m.get_n_upper());
    EXPECT_EQ(&m.get_nexit(B, R), &m.get_n_upper());
    EXPECT_EQ(&m.get_nexit(B, T), &m.get_n_lower());
}

// The indices passed to get_WTP_JM address the same positions as the far tensor. The 2 by 2 block
// then fills the last two indices, which is why each entry must equal its tag.
TEST(GswmSelectors, JonesBlockIsTheTensorElementsOfThatGridPoint) {
    ModelRecipe s = valid_recipe();
    s.pol_interp_basis = "XY";  // no conversion: the stored values stay the tags
    s.f_ordT = orders({{0, 0}, {1, 0}});
    fill_far(s, 1, tag_jones);
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    const Eigen::Matrix2cd j = m.get_WTP_JM(0, 1, 1, 2, 1, F, T);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(j(i, k), tag_value(0, 1, 1, 2, 1, i, k));
            EXPECT_EQ(j(i, k), m.get_f_Tfar()(0, 1, 1, 2, 1, i, k));
        }
}

// A model with no data reports success with no messages. It answers -1 for order (0, 0) in all
// four lists, because no list exists. The enum values are pinned because code indexes with them.
TEST(GswmSelectors, DefaultModelIsEmptyAndSuccessful) {
    const GSWM m;
    EXPECT_TRUE(m.get_stat().is_success());
    EXPECT_TRUE(m.get_stat().get_messages().empty());
    EXPECT_EQ(m.get_track_id(), "YYYYMMDD-HHMMSS-XXXXXXXX");
    EXPECT_EQ(m.get_ang_type(), GSWM::UNKNOWN);
    EXPECT_EQ(m.get_ang_type_str(), "unknown");
    EXPECT_EQ(m.get_ang_type_wstr(), L"unknown");
    EXPECT_TRUE(m.is_interp_ang());
    EXPECT_FALSE(m.is_interp_wave());
    EXPECT_TRUE(m.is_interp_par());
    EXPECT_FALSE(m.is_lossless());
    EXPECT_FALSE(m.is_pol_interp_XY());
    // The count is the sweep's: a model without a sweep has one cell type.
    EXPECT_EQ(m.get_num_cell_types(), 1);
    for (GSWM::FB fb : {F, B})
        for (GSWM::RT rt : {R, T}) EXPECT_EQ(m.get_order_idx(0, 0, fb, rt), -1);
    EXPECT_EQ(GSWM::FORWARD, 0);
    EXPECT_EQ(GSWM::BACKWARD, 1);
    EXPECT_EQ(GSWM::REFLECTION, 0);
    EXPECT_EQ(GSWM::TRANSMISSION, 1);
    EXPECT_EQ(GSWM::SPHERICAL, 0);
    EXPECT_EQ(GSWM::UNIT_VECTOR, 1);
    EXPECT_EQ(GSWM::K_VECTOR, 2);
    EXPECT_EQ(GSWM::UNKNOWN, 3);
}

// |(3, 4)| = 5, so the real period is 2 pi / 5. The second vector (0, -2) has norm 2 and period
// pi, and points at atan2(-2, 0) = -pi/2.
TEST(GswmLattice, NormsPeriodsAndAngles) {
    ModelRecipe s = valid_recipe();
    s.reci_lat_vec_1 << 3.0, 4.0;
    s.reci_lat_vec_2 << 0.0, -2.0;
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    EXPECT_DOUBLE_EQ(m.get_reci_lat_vec_1_norm(0), 5.0);
    EXPECT_DOUBLE_EQ(m.get_lat_vec_1_norm(0), 2.0 * M_PI / 5.0);
    EXPECT_DOUBLE_EQ(m.get_lat_vec_2_norm(0), M_PI);
    EXPECT_EQ(m.get_reci_lat_vec_1_by_cell(0), Eigen::Vector2d(3.0, 4.0));
    EXPECT_DOUBLE_EQ(m.get_reci_lat_vec_2_angle(0), -M_PI / 2);
}

// Directions at grid points against the grating equation
// n_out sin(theta_m) = n_in sin(theta_in) + m wave / period, written per component.
TEST(GswmDirections, IncidentAndDiffractedDirectionsFollowTheGratingEquation) {
    ModelRecipe s = valid_recipe();
    // The same period is used for both order components, matching the test's assumption about the
    // second lattice vector.
    const double period = 1.0;  // reci_lat_vec_1 = (2 pi / period, 0)
    s.f_ordT = orders({{0, 0}, {1, 0}, {3, 0}});
    s.f_ordR = orders({{0, 0}, {-1, 0}});
    s.b_ordT = orders({{0, 0}, {0, 1}});
    s.b_ordR = orders({{0, 0}});
    fill_far(s, 1, tag_jones);
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();

    const double n_low = 1.5, n_up = 1.0;
    for (int iw = 0; iw < 2; ++iw) {
        const double lam = s.wave(iw);
        for (int it = 0; it < 2; ++it)
            for (int ip = 0; ip < 3; ++ip) {
                const double th = s.f_TheUxKx(it), ph = s.f_PhiUyKy(ip);
                const Eigen::Vector3d in(std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph),
                                         std::cos(th));
                EXPECT_TRUE(m.get_rayIn(F, it, ip, iw).isApprox(in, 1e-14));
                // Backward incidence mirrors the forward direction through the surface: only z
                // changes sign.
                const Eigen::Vector3d back(in.x(), in.y(), -in.z());
                EXPECT_TRUE(m.get_rayIn(B, it, ip, iw).isApprox(back, 1e-14));

                // row is the order's position in its list; for example, f_ordT row 2 is (3, 0).
                // zsign is the side of exit: forward transmission goes up, while forward
                // reflection and backward transmission go down.
                struct Case { GSWM::FB fb; GSWM::RT rt; int row; int m1, m2; double n_in, n_out; double zsign; };
                const Case cases[] = {
                    {F, T, 1, 1, 0, n_low, n_up, 1},  {F, T, 2, 3, 0, n_low, n_up, 1},
                    {F, R, 1, -1, 0, n_low, n_low, -1}, {B, T, 1, 0, 1, n_up, n_low, -1},
                    {F, T, 0, 0, 0, n_low, n_up, 1}};
                for (const Case& c : cases) {
                    const Eigen::Vector3d u = m.get_rayIn(c.fb, it, ip, iw);
                    const double ux = (c.n_in * u.x() + c.m1 * lam / period) / c.n_out;
                    const double uy = (c.n_in * u.y() + c.m2 * lam / period) / c.n_out;
                    // When the tangential part reaches 1, the order has no real propagation angle,
                    // and z is expected to be 0.
                    const double s2 = ux * ux + uy * uy;
                    const Eigen::Vector3d expect(ux, uy,
                                                 s2 < 1 ? c.zsign * std::sqrt(1 - s2) : 0.0);
                    // The third argument is fixed at 0 throughout this test.
                    const Eigen::Vector3d got = m.get_rayOut(c.fb, c.rt, 0, iw, it, ip, c.row);
                    EXPECT_TRUE(got.isApprox(expect, 1e-12))
                        << "order (" << c.m1 << "," << c.m2 << ") got " << got.transpose()
                        << " expected " << expect.transpose();
                }
            }
    }
}

// The two axes give the tangential components directly, and z = sqrt(1 - ux^2 - uy^2). For
// example, (0.6, 0) gives 0.8, and backward (0, 0.8) gives -0.6.
TEST(GswmDirections, UnitAndKVectorAxesGiveTheirDirections) {
    ModelRecipe s = valid_recipe();
    s.ang_type = GSWM::UNIT_VECTOR;
    s.f_TheUxKx = vec({0.0, 0.6});
    s.f_PhiUyKy = vec({0.0, 0.8});
    s.b_TheUxKx = vec({0.0, 0.6});
    s.b_PhiUyKy = vec({0.0, 0.8});
    fill_far(s, 1, tag_jones);
    const GSWM mu = make_model(s);
    ASSERT_TRUE(mu.get_stat().is_success()) << mu.get_stat().get_message();
    EXPECT_TRUE(mu.get_rayIn(F, 1, 0, 0).isApprox(Eigen::Vector3d(0.6, 0.0, 0.8)));
    EXPECT_TRUE(mu.get_rayIn(B, 0, 1, 0).isApprox(Eigen::Vector3d(0.0, 0.8, -0.6)));
    // (0.6, 0.8) lies on the unit circle: grazing, so no diffracted direction exists.
    EXPECT_EQ(mu.get_rayIn(F, 1, 1, 0).z(), 0.0);
    for (GSWM::RT rt : {R, T}) EXPECT_EQ(mu.get_rayOut(F, rt, 0, 0, 1, 1, 0), Eigen::Vector3d::Zero());

    ModelRecipe k = s;
    k.ang_type = GSWM::K_VECTOR;
    // Components are divided by k0 times the approach index. 0.3 * k0_low / k0_low = 0.3 and -0.4
    // likewise, so z = sqrt(1 - 0.09 - 0.16) = sqrt(0.75).
    const double k0_low = 2 * M_PI / 0.6 * 1.5;  // wavelength index 1, approach index 1.5
    k.f_TheUxKx = vec({0.0, 0.3 * k0_low});
    k.f_PhiUyKy = vec({-0.4 * k0_low, 0.0});
    fill_far(k, 1, tag_jones);
    const GSWM mk = make_model(k);
    ASSERT_TRUE(mk.get_stat().is_success()) << mk.get_stat().get_message();
    EXPECT_TRUE(mk.get_rayIn(F, 1, 0, 1).isApprox(
        Eigen::Vector3d(0.3, -0.4, std::sqrt(1 - 0.25)), 1e-12));
}
