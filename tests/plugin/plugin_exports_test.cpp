// The host-facing surface of the library, seen exactly as the optical-simulation host sees it:
// the exported names, the fixed texts, error-code look-ups and the inert calls.
#ifndef _WIN32
#include <elf.h>
#endif

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_plugin.h"
#include "plugin_test_util.h"

using gorvane_host::HostPlugin;
using namespace plugin_test;

namespace {

#ifndef _WIN32
// The Windows DLL's export table is read by the Windows tests' own PE reader.

// Names of the defined global symbols in the ELF dynamic symbol table of a shared library.
std::set<std::string> exportedNames(const std::string& path) {
    const std::string image = readFile(path);
    if (image.size() < sizeof(Elf64_Ehdr)) throw std::runtime_error("not an ELF file: " + path);
    const char* base = image.data();
    Elf64_Ehdr eh;
    std::memcpy(&eh, base, sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not a 64-bit ELF file: " + path);
    auto section = [&](std::size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, base + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
        return sh;
    };
    std::set<std::string> names;
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        if (sh.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr strtab = section(sh.sh_link);
        for (std::size_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, base + sh.sh_offset + k * sizeof(Elf64_Sym), sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            names.insert(std::string(base + strtab.sh_offset + sym.st_name));
        }
    }
    return names;
}

TEST(PluginExports, ExactlyTheTenHostFunctionsAreExported) {
    const std::set<std::string> expected = {
        "GetPluginType", "GetPluginGUID", "GetPluginDescription", "GetErrorDescription",
        "LoadFile",      "LoadFiles",     "Interaction_V2",       "BSDF_V2",
        "DataUpdate_V2", "Release"};
    EXPECT_EQ(exportedNames(GORVANE_PLUGIN_PATH), expected);
}
#endif

}  // namespace

TEST(PluginExports, DescriptionTexts) {
    HostPlugin plugin;
    EXPECT_EQ(plugin.type(), L"BSDF");
    EXPECT_EQ(plugin.description(), L"Diffraction Grating Surface Plugin");
    const std::wstring guid = plugin.guid();
    // "{", 8-4-4-4-12 upper-case hexadecimal digits joined by "-", "}".
    ASSERT_EQ(guid.size(), 38u);
    for (std::size_t i = 0; i < guid.size(); ++i) {
        const wchar_t c = guid[i];
        if (i == 0)
            EXPECT_EQ(c, L'{');
        else if (i == 37)
            EXPECT_EQ(c, L'}');
        else if (i == 9 || i == 14 || i == 19 || i == 24)
            EXPECT_EQ(c, L'-') << i;
        else
            EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')) << i;
    }
    // The texts are the library's own: the same pointer on every call.
    const wchar_t* a = nullptr;
    const wchar_t* b = nullptr;
    EXPECT_EQ(plugin.GetPluginType(a), 0);
    EXPECT_EQ(plugin.GetPluginType(b), 0);
    EXPECT_EQ(a, b);
}

TEST(PluginExports, ErrorCodesOutOfRangeGiveTheLatestText) {
    HostPlugin plugin;
    TempDir dir;
    // Nothing registered yet: every code reads "Success".
    for (int code : {0, -5, 1000, 1}) EXPECT_EQ(plugin.errorText(code), L"Success") << code;

    const auto first = plugin.load(dir.wide() + L"first.txt");
    ASSERT_GT(first.code, 0);
    const auto second = plugin.load(dir.wide() + L"second.gswm");
    ASSERT_GT(second.code, first.code);

    EXPECT_EQ(plugin.errorText(0), L"Success");
    EXPECT_EQ(plugin.errorText(first.code), kExtensionText);
    for (int code : {-5, -1, second.code + 1, 1000})
        EXPECT_EQ(plugin.errorText(code), second.text) << code;
}

TEST(PluginExports, ErrorTextPointersStayValid) {
    HostPlugin plugin;
    TempDir dir;
    const auto first = plugin.load(dir.wide() + L"keep.txt");
    ASSERT_GT(first.code, 0);
    const wchar_t* kept = nullptr;
    plugin.GetErrorDescription(first.code, kept);
    // Enough further texts to make any growable container move its elements.
    for (int i = 0; i < 300; ++i)
        ASSERT_GT(plugin.load(dir.wide() + L"m" + std::to_wstring(i) + L".gswm").code, 0);
    const wchar_t* again = nullptr;
    plugin.GetErrorDescription(first.code, again);
    EXPECT_EQ(kept, again);
    EXPECT_EQ(std::wstring(kept), kExtensionText);
}

TEST(PluginExports, InertCallsNeverReadTheirRecords) {
    HostPlugin plugin;
    // An instance that would crash if it were ever dereferenced.
    void* const bogus = reinterpret_cast<void*>(0x10);
    for (void* instance : {static_cast<void*>(nullptr), bogus}) {
        BsdfPluginBSDF_V2 bsdf{};
        bsdf.instance = instance;
        EXPECT_EQ(plugin.BSDF_V2(&bsdf), 0.0);
        BsdfPluginData_V2 data{};
        data.instance = instance;
        EXPECT_EQ(plugin.DataUpdate_V2(&data), 0);
    }
    EXPECT_EQ(plugin.BSDF_V2(nullptr), 0.0);
    EXPECT_EQ(plugin.DataUpdate_V2(nullptr), 0);
}

TEST(PluginExports, ReleaseOfNullAndRaysWithoutSurface) {
    HostPlugin plugin;
    EXPECT_EQ(plugin.Release(nullptr), 0);

    // A record without a surface (all zero) gives no outgoing ray and no energy.
    double direction[3] = {0.0, 0.0, 1.0};
    BsdfPluginInteraction_V2 ray{};
    ray.energy = 7.0;
    EXPECT_EQ(plugin.Interaction_V2(&ray), 0);
    EXPECT_EQ(ray.energy, 0.0);
    ray.direction = direction;
    ray.energy = 7.0;
    EXPECT_EQ(plugin.Interaction_V2(&ray), 0);
    EXPECT_EQ(ray.energy, 0.0);
    EXPECT_EQ(plugin.Interaction_V2(nullptr), 0);
}
