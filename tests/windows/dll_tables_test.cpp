// The DLL as a host sees it before calling anything: exactly our names in its export table,
// and only DLLs that every Windows system has in its import table (the C and C++ run-times,
// the thread library and zlib are inside it).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pe_image.h"

namespace {

std::filesystem::path besideProgram(const char* name) {
    std::wstring exe(32768, L'\0');
    exe.resize(GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
    return std::filesystem::path(exe).parent_path() / name;
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    std::stringstream ss(list);
    for (std::string item; std::getline(ss, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const std::filesystem::path& dllPath() {
    static const std::filesystem::path p = besideProgram(GORVANE_PLUGIN_PATH);
    return p;
}

TEST(DllTables, ExportsExactlyTheHostFunctions) {
    const pe_image::Tables t = pe_image::readFile(dllPath());
    ASSERT_EQ(t.error, "") << dllPath().string();
    std::vector<std::string> expected = split(GORVANE_DLL_EXPORTS);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got = t.exports;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    // Ten names for the optical-simulation host, three more once the lens-design adapter is in.
    EXPECT_TRUE(expected.size() == 10 || expected.size() == 13) << expected.size();
}

TEST(DllTables, ImportsOnlySystemDlls) {
    const pe_image::Tables t = pe_image::readFile(dllPath());
    ASSERT_EQ(t.error, "") << dllPath().string();
    const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll",  "advapi32.dll",
                                          "shell32.dll",  "shlwapi.dll", "ws2_32.dll",
                                          "wsock32.dll",  "user32.dll",  "ole32.dll"};
    EXPECT_FALSE(t.imports.empty());
    for (const std::string& name : t.imports)
        EXPECT_TRUE(system.count(lower(name))) << "imports " << name;
}

// The reader itself, on a file that is not an image and on one cut short.
TEST(DllTables, ReaderRefusesDamagedImages) {
    EXPECT_EQ(pe_image::Reader({'M', 'Z'}).read().error, "read past the end");
    std::vector<unsigned char> notPe(256, 0);
    notPe[0] = 'M', notPe[1] = 'Z', notPe[0x3C] = 0x40;
    EXPECT_EQ(pe_image::Reader(notPe).read().error, "no PE signature");

    std::ifstream in(dllPath(), std::ios::binary);
    std::vector<unsigned char> head(1024);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    EXPECT_NE(pe_image::Reader(head).read().error, "");
}

}  // namespace
