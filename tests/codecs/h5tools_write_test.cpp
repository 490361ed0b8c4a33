// The h5tools writers: what they write must read back through the project's own readers at the
// path asked for (backslash paths included), the overwrite flags must replace exactly the file,
// group or dataset they name, and every refusal must be a status with its message that leaves
// no HDF5 object open.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "h5_test_files.h"
#include "h5tools.h"
#include "h5write.h"

using h5test::expect_clean_success;
using h5test::expect_failure;

namespace {

const std::vector<std::string> kNames = {"alpha", "", "gamma with blanks"};

// Objects (files included) the library still holds open: every writer call must close all.
ssize_t open_objects() {
    H5Guard guard;
    return H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL);
}

bool link_exists(const std::string& file, const std::string& path) {
    H5Guard guard;
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    H5File f(H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    if (!f) return false;
    // Walk the path link by link: H5Lexists needs every parent to exist.
    std::string current;
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        current = path.substr(0, slash);
        if (H5Lexists(f.get(), current.c_str(), H5P_DEFAULT) <= 0) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

double read_double(const std::string& file, const char* group, const char* name) {
    double v = -1.0;
    EXPECT_TRUE(h5tools::r_dset(v, file.c_str(), group, name).is_success());
    return v;
}

// Rank and dimensions of a dataset as stored.
std::vector<hsize_t> stored_dims(const std::string& file, const std::string& path) {
    H5Guard guard;
    H5File f(H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    H5Dataset d(H5Dopen2(f.get(), path.c_str(), H5P_DEFAULT));
    H5Space s(H5Dget_space(d.get()));
    std::vector<hsize_t> dims(H5Sget_simple_extent_ndims(s.get()));
    H5Sget_simple_extent_dims(s.get(), dims.data(), nullptr);
    return dims;
}

TEST(H5Write, DoubleAndStringListReadBackAtEveryFormOfTheGroupPath) {
    struct Case {
        const char* written;  // group path given to the writer
        const char* read;     // where the readers find it
    };
    const Case cases[] = {{"/a/b", "/a/b"}, {"\\a\\b", "/a/b"}, {"a/b", "/a/b"},
                          {"/a/b/", "/a/b"}, {"/", "/"},         {"\\", "/"}};
    h5test::ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string f = dir.path("roundtrip.h5");
        std::filesystem::remove(f);
        expect_clean_success(h5tools::w_dset(2.5, f.c_str(), c.written, "x", false, false, false));
        expect_clean_success(h5tools::w_dset(kNames, f.c_str(), c.written, "names", false, false, false));
        EXPECT_EQ(open_objects(), 0);

        EXPECT_EQ(read_double(f, c.read, "x"), 2.5);
        std::vector<std::string> names;
        expect_clean_success(h5tools::r_dset(names, f.c_str(), c.read, "names"));
        EXPECT_EQ(names, kNames);
        const std::string base = std::string(c.read) == "/" ? "" : c.read;
        EXPECT_EQ(stored_dims(f, base + "/x"), std::vector<hsize_t>{1});
        EXPECT_EQ(stored_dims(f, base + "/names"), std::vector<hsize_t>{3});
    }
}

TEST(H5Write, EmptyStringListIsAnEmptyRankOneDataset) {
    h5test::ScratchDir dir;
    const std::string f = dir.path("empty.h5");
    expect_clean_success(h5tools::w_dset(std::vector<std::string>{}, f.c_str(), "/g", "none",
                                         false, false, false));
    std::vector<std::string> names = {"stale"};
    expect_clean_success(h5tools::r_dset(names, f.c_str(), "/g", "none"));
    EXPECT_TRUE(names.empty());
}

TEST(H5Write, OverwriteFlagsReplaceExactlyWhatTheyName) {
    h5test::ScratchDir dir;
    const std::string f = dir.path("flags.h5");
    const char* file = f.c_str();

    // File: without the flag the file grows, with it only the new dataset is left.
    expect_clean_success(h5tools::w_dset(1.0, file, "/g", "x", false, false, false));
    expect_clean_success(h5tools::w_dset(2.0, file, "/h", "y", false, false, false));
    EXPECT_TRUE(link_exists(f, "/g/x"));
    EXPECT_TRUE(link_exists(f, "/h/y"));
    expect_clean_success(h5tools::w_dset(3.0, file, "/h", "z", true, false, false));
    EXPECT_FALSE(link_exists(f, "/g"));
    EXPECT_FALSE(link_exists(f, "/h/y"));
    EXPECT_EQ(read_double(f, "/h", "z"), 3.0);

    // Group: without the flag the group keeps its content, with it the group starts empty;
    // a sub-group of the replaced group goes with it, groups beside it stay.
    expect_clean_success(h5tools::w_dset(4.0, file, "/h/sub", "s", false, false, false));
    expect_clean_success(h5tools::w_dset(5.0, file, "/h", "w", false, false, false));
    EXPECT_TRUE(link_exists(f, "/h/z"));
    expect_clean_success(h5tools::w_dset(6.0, file, "/other", "o", false, false, false));
    expect_clean_success(h5tools::w_dset(7.0, file, "\\h", "v", false, true, false));
    EXPECT_FALSE(link_exists(f, "/h/z"));
    EXPECT_FALSE(link_exists(f, "/h/w"));
    EXPECT_FALSE(link_exists(f, "/h/sub"));
    EXPECT_EQ(read_double(f, "/h", "v"), 7.0);
    EXPECT_EQ(read_double(f, "/other", "o"), 6.0);

    // Dataset: refused without the flag (value kept), replaced with it, neighbours kept.
    expect_clean_success(h5tools::w_dset(8.0, file, "/h", "u", false, false, false));
    expect_failure(h5tools::w_dset(9.0, file, "/h", "v", false, false, false), 24,
                   {"v", "/h", f});
    EXPECT_EQ(read_double(f, "/h", "v"), 7.0);
    expect_failure(h5tools::w_dset(kNames, file, "/h", "v", false, false, false), 24,
                   {"v", "/h", f});
    expect_clean_success(h5tools::w_dset(kNames, file, "/h", "v", false, false, true));
    std::vector<std::string> names;
    expect_clean_success(h5tools::r_dset(names, file, "/h", "v"));
    EXPECT_EQ(names, kNames);
    EXPECT_EQ(read_double(f, "/h", "u"), 8.0);
    EXPECT_EQ(open_objects(), 0);
}

TEST(H5Write, CreateGroupsRecursiveMakesTheSameGroupsFromEveryForm) {
    h5test::ScratchDir dir;
    for (const char* path : {"a/b", "/a/b", "/a/b/", "\\a\\b", "a\\b/"}) {
        SCOPED_TRACE(path);
        const std::string f = dir.path("groups.h5");
        {
            // /a exists already and holds a dataset that must survive.
            H5Guard guard;
            H5File file = fixtures::create_file(f);
            H5Group a = fixtures::create_group(file.get(), "/a");
            fixtures::dset_scalar(a.get(), "keep", 1.5);
            expect_clean_success(h5tools::create_groups_recursive(file.get(), path));
        }
        EXPECT_TRUE(link_exists(f, "/a/b"));
        EXPECT_EQ(read_double(f, "/a", "keep"), 1.5);
        EXPECT_EQ(open_objects(), 0);
    }
}

TEST(H5Write, CreateGroupsRecursiveRefusals) {
    h5test::ScratchDir dir;
    const std::string f = dir.path("refusals.h5");
    H5Guard guard;
    H5File file = fixtures::create_file(f);
    fixtures::dset_scalar(file.get(), "d", 1.0);

    expect_failure(h5tools::create_groups_recursive(file.get(), nullptr), 31, {});
    expect_failure(h5tools::create_groups_recursive(file.get(), ""), 32, {});
    expect_failure(h5tools::create_groups_recursive(file.get(), "/a//b"), 33, {});
    expect_failure(h5tools::create_groups_recursive(file.get(), "a\\\\b"), 33, {});
    // A dataset on the way: the walk stops at the first group it cannot create.
    expect_failure(h5tools::create_groups_recursive(file.get(), "\\d\\x\\"), 34, {"d/x", "/d"});
    // The root needs nothing and creates nothing.
    hsize_t before = 0, after = 0;
    H5G_info_t info{};
    H5Gget_info(file.get(), &info);
    before = info.nlinks;
    expect_clean_success(h5tools::create_groups_recursive(file.get(), "/"));
    expect_clean_success(h5tools::create_groups_recursive(file.get(), "\\"));
    H5Gget_info(file.get(), &info);
    after = info.nlinks;
    EXPECT_EQ(before, after);
    EXPECT_FALSE(H5Lexists(file.get(), "/a", H5P_DEFAULT) > 0);
}

TEST(H5Write, GroupFailuresCarryTheGroupMessageAfterTheCreationMessage) {
    h5test::ScratchDir dir;
    const std::string f = dir.path("groupfail.h5");
    const char* file = f.c_str();

    // A missing group named with "//": 33, then 21 with the writer's keywords.
    GSTAT st = h5tools::w_dset(1.0, file, "/a//b", "x", false, false, false);
    EXPECT_FALSE(st.is_success());
    ASSERT_EQ(st.get_messages().size(), 2u) << st.get_message();
    EXPECT_EQ(st.get_messages()[0].code, 33u);
    EXPECT_EQ(st.get_messages()[1].code, 21u);
    EXPECT_EQ(st.get_messages()[1].keywords,
              h5test::wide({"/a//b", "dataset", "double", "x", f}));
    EXPECT_EQ(open_objects(), 0);

    // An existing group reached through "//" is deleted on request, then cannot be created
    // from that name again: 33, then 22; the deletion stays.
    expect_clean_success(h5tools::w_dset(1.0, file, "/a/b", "x", false, false, false));
    st = h5tools::w_dset(kNames, file, "/a//b", "y", false, true, false);
    ASSERT_EQ(st.get_messages().size(), 2u) << st.get_message();
    EXPECT_EQ(st.get_messages()[0].code, 33u);
    EXPECT_EQ(st.get_messages()[1].code, 22u);
    EXPECT_EQ(st.get_messages()[1].keywords,
              h5test::wide({"/a//b", "dataset", "string vector", "y", f}));
    EXPECT_FALSE(link_exists(f, "/a/b"));
    EXPECT_EQ(open_objects(), 0);

    // A path blocked by a dataset: 34 naming the step that failed, then 21.
    expect_clean_success(h5tools::w_dset(1.0, file, "/", "blocker", false, false, false));
    st = h5tools::w_dset(kNames, file, "/blocker/inner", "q", false, false, false);
    ASSERT_EQ(st.get_messages().size(), 2u) << st.get_message();
    EXPECT_EQ(st.get_messages()[0].code, 34u);
    EXPECT_EQ(st.get_messages()[1].code, 21u);
    EXPECT_EQ(st.get_messages()[1].keywords,
              h5test::wide({"/blocker/inner", "dataset", "string vector", "q", f}));
    EXPECT_EQ(open_objects(), 0);
}

TEST(H5Write, FileSystemFailuresAreStatusesNotExceptions) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX FIFOs: a Windows pipe is no file-system entry a loader could be handed";
#endif
    h5test::ScratchDir dir;
    const std::string folder = dir.path("folder");
    std::filesystem::create_directory(folder);
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string junk = dir.path("junk.h5");
    std::ofstream(junk) << "not an HDF5 file";

    struct Case {
        const char* what;
        std::string file;
        bool overwrite_file;
    };
    const Case cases[] = {
        {"a folder", folder, false},
        {"a folder, with the file flag (never removed)", folder, true},
        {"a file in a missing folder", dir.path("missing/x.h5"), false},
        {"a FIFO (never opened)", fifo, false},
        {"a file that is not HDF5", junk, false},
        {"an empty name", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_failure(h5tools::w_dset(1.0, c.file.c_str(), "/", "x", c.overwrite_file, false, false),
                       20, {"dataset", "double", "x", "/", c.file});
        expect_failure(h5tools::w_dset(kNames, c.file.c_str(), "/g", "n", c.overwrite_file, false,
                                       false),
                       20, {"dataset", "string vector", "n", "/g", c.file});
        EXPECT_EQ(open_objects(), 0);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // With the file flag a FIFO is only a directory entry: it is replaced by a new file.
    expect_clean_success(h5tools::w_dset(1.0, fifo.c_str(), "/", "x", true, false, false));
    EXPECT_EQ(read_double(fifo, "/", "x"), 1.0);
}

}  // namespace
