// FileSession: which paths it opens, that its reads come from the one file it opened even when
// another takes the name, and that a file written in place meanwhile is reported.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "file_session.h"
#include "scratch_dir.h"

namespace {

struct ScratchDir : test_support::ScratchDir {
    ScratchDir() : test_support::ScratchDir("gorvane-session-") {}
};

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(FileSession, OnlyRegularFilesOpen) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX FIFOs: a Windows pipe is no file-system entry a loader could be handed";
#endif
    ScratchDir dir;
    const std::string file = dir.path("a.json"), link = dir.path("link.json");
    const std::string fifo = dir.path("pipe.json"), folder = dir.path("folder.json");
    writeText(file, "{}");
    std::filesystem::create_symlink(file, link);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);

    struct Case {
        std::string path;
        bool opens;
    };
    const Case cases[] = {{file, true},  {link, true},  {fifo, false},
                          {folder, false}, {dir.path("missing.json"), false}, {"", false}};
    for (const Case& c : cases) {
        FileSession s(c.path);
        EXPECT_EQ(s.ok(), c.opens) << c.path;
        EXPECT_EQ(FileSession::is_regular(c.path), c.opens) << c.path;
        EXPECT_EQ(FileSession::find(c.path) != nullptr, c.opens) << c.path;
        std::string text;
        EXPECT_EQ(s.text(text), c.opens) << c.path;
    }
    EXPECT_EQ(FileSession::find(file), nullptr) << "a session ends with its scope";
}

// Replaced by rename: the session still reads the version it opened, whole, and the load is
// fine. Written in place: the session reports the change.
TEST(FileSession, ReplacedFileIsReadWholeChangedFileIsReported) {
    ScratchDir dir;
    const std::string path = dir.path("m.json");
    writeText(path, "first version");
    {
        FileSession s(path);
        ASSERT_TRUE(s.ok());
        writeText(dir.path("next"), "second version, longer");
#ifdef _WIN32
        // Windows refuses a rename over a file that anyone holds open, whatever its sharing; an
        // editor saving then moves the old file aside first, which the session must allow.
        std::filesystem::rename(path, dir.path("old"));
#endif
        std::filesystem::rename(dir.path("next"), path);
        std::string text;
        ASSERT_TRUE(s.text(text));
        EXPECT_EQ(text, "first version");
        EXPECT_TRUE(s.finish().is_success());

        // An inner session of the same name shares the outer one's file.
        FileSession inner(path);
        ASSERT_TRUE(inner.ok());
        ASSERT_TRUE(inner.text(text));
        EXPECT_EQ(text, "first version");
    }
    {
        FileSession s(path);
        ASSERT_TRUE(s.ok());
        std::ofstream(path, std::ios::binary | std::ios::app) << " and more";
        const GSTAT st = s.finish();
        EXPECT_FALSE(st.is_success());
        EXPECT_NE(st.get_message().find("changed while loading"), std::string::npos)
            << st.get_message();
    }
}

}  // namespace
