// The error registry, the text conversions behind it and the outcome of a load as a host gets
// it, tested directly.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sub-wavelength-halcyne.h"

namespace {

const std::wstring kTail = L"...\nTurn on debugging and see the logfile for more information";

}  // namespace

TEST(ErrorRegistry, SameTextSameIndexAndNeverTheSuccessCode) {
    ErrorRegistry reg(L"Success");
    EXPECT_EQ(reg.size(), 1u);
    EXPECT_EQ(std::wstring(reg.get(0)), L"Success");

    const int a = reg.add(L"[x] first");
    const int b = reg.add(L"[x] second");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(reg.add(L"[x] first"), a);
    EXPECT_EQ(reg.size(), 3u);
    // A failure that happens to read like entry 0 still gets a failure code of its own.
    const int s = reg.add(L"Success");
    EXPECT_EQ(s, 3);
    EXPECT_EQ(reg.add(L"Success"), s);
}

TEST(ErrorRegistry, OutOfRangeIndexGivesTheLastEntry) {
    ErrorRegistry reg(L"Success");
    for (int i : {-1, 1, 99}) EXPECT_EQ(std::wstring(reg.get(i)), L"Success");
    reg.add(L"[x] a");
    reg.add(L"[x] b");
    for (int i : {-100, -1, 3, 1 << 30}) EXPECT_EQ(std::wstring(reg.get(i)), L"[x] b") << i;
}

// Pointers handed out stay valid and unchanged while the registry grows over many blocks.
TEST(ErrorRegistry, EntriesNeverMove) {
    ErrorRegistry reg(L"Success");
    std::vector<const wchar_t*> seen;
    for (int i = 1; i <= 5000; ++i) {
        ASSERT_EQ(reg.add(L"[x] " + std::to_wstring(i)), i);
        seen.push_back(reg.get(i));
    }
    for (int i = 1; i <= 5000; ++i) {
        EXPECT_EQ(reg.get(i), seen[i - 1]);
        ASSERT_EQ(std::wstring(reg.get(i)), L"[x] " + std::to_wstring(i));
    }
}

// Per-ray texts stop at the cap and then share their fixed text; other texts and texts already
// registered are unaffected, and pointers handed out before stay valid.
TEST(ErrorRegistry, RayTextsStopAtTheCap) {
    ErrorRegistry reg(L"Success");
    const wchar_t* early = reg.get(reg.add_ray_text(L"[r] bad ray 0", L"[r] bad ray"));
    while (reg.size() < ErrorRegistry::kRayTextCap)
        reg.add_ray_text(L"[r] bad ray " + std::to_wstring(reg.size()), L"[r] bad ray");
    const std::size_t full = reg.size();

    const int fixed = reg.add_ray_text(L"[r] bad ray -1", L"[r] bad ray");
    EXPECT_EQ(std::wstring(reg.get(fixed)), L"[r] bad ray");
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(reg.add_ray_text(L"[r] bad ray -" + std::to_wstring(i + 2), L"[r] bad ray"), fixed);
    EXPECT_EQ(reg.size(), full + 1);
    // A text registered before the cap keeps its own index; so does every plain text.
    EXPECT_EQ(std::wstring(reg.get(reg.add_ray_text(L"[r] bad ray 7", L"[r] bad ray"))),
              L"[r] bad ray 7");
    const int plain = reg.add(L"[load] a file failed");
    EXPECT_EQ(std::wstring(reg.get(plain)), L"[load] a file failed");
    EXPECT_EQ(reg.add(L"[load] a file failed"), plain);
    EXPECT_EQ(std::wstring(early), L"[r] bad ray 0");
    EXPECT_EQ(reg.get(1), early);
}

// Texts of at most 200 characters are kept whole; longer ones keep 200 and get the tail.
TEST(ErrorRegistry, CutAfterTwoHundredCharacters) {
    struct Case {
        std::string text;
        std::wstring stored;
    };
    const std::string t200 = "[t] " + std::string(196, 'a');
    const std::string t201 = t200 + "b";
    const std::string t250 = t200 + std::string(50, 'c');
    // Two-byte UTF-8 characters count once each.
    const std::string wide201 = "[t] " + std::string(195, 'a') + "\xC3\xA9\xC3\xA9";
    const std::vector<Case> cases = {
        {t200, std::wstring(t200.begin(), t200.end())},
        {t201, std::wstring(t200.begin(), t200.end()) + kTail},
        {t250, std::wstring(t200.begin(), t200.end()) + kTail},
        {wide201, L"[t] " + std::wstring(195, L'a') + L"\u00e9" + kTail},
    };
    for (const Case& c : cases) {
        const int code = addErrorMessage(c.text);
        ASSERT_GT(code, 0);
        EXPECT_EQ(std::wstring(GratingSurface::ErrorDescriptions.get(code)), c.stored)
            << c.text.size();
    }
}

TEST(TextConversion, Utf8RoundTripsAndStrayBytes) {
    const std::vector<std::wstring> names = {
        L"plain.json", L"modèle.gswm", L"модель.gmap", L"模型.json", L"\U0001F600.txt",
        std::wstring(1, static_cast<wchar_t>(0xD800)) + L".txt",  // a lone surrogate
        L""};
    for (const std::wstring& w : names)
        EXPECT_EQ(text::fileNameToWide(text::fileNameFromWide(w)), w);

    EXPECT_EQ(text::fileNameFromWide(L"é"), "\xC3\xA9");
    EXPECT_EQ(text::fileNameFromWide(L"模"), "\xE6\xA8\xA1");
    // Bytes that are not UTF-8 stay one character each, with their own value.
    const std::wstring stray = text::fileNameToWide(
        "a\xFF"
        "b\xC3");
    EXPECT_EQ(stray, (std::wstring{L'a', wchar_t(0xFF), L'b', wchar_t(0xC3)}));
    // An overlong form of '/' must not turn into '/'.
    EXPECT_EQ(text::fileNameToWide("\xC0\xAF"), (std::wstring{wchar_t(0xC0), wchar_t(0xAF)}));
}

TEST(OnceResult, FirstResultIsKeptAndNotRecomputed) {
    for (bool first : {true, false}) {
        OnceResult once;
        int calls = 0;
        EXPECT_FALSE(once.done());
        EXPECT_EQ(once.get([&] { ++calls; return first; }), first);
        EXPECT_EQ(once.get([&] { ++calls; return !first; }), first);
        EXPECT_TRUE(once.done());
        EXPECT_EQ(calls, 1);
    }
}

// Whatever a construction throws, the host gets a non-zero code that says what failed, and its
// handle is left alone; only a registered code passes through unchanged.
TEST(HostLoadOutcome, EveryFailureBecomesACode) {
    const std::wstring prefix = L"[construct-core] Unexpected failure: ";
    const int registered = addErrorMessage("[loadGSWM] Error: registered before");
    struct Case {
        std::function<void*()> make;
        std::wstring text;  // empty: the code is `registered`
    };
    const std::vector<Case> cases = {
        {[&]() -> void* { throw registered; }, L""},
        {[]() -> void* { throw 0; }, prefix + L"error code 0"},
        {[]() -> void* { throw -3; }, prefix + L"error code -3"},
        {[]() -> void* { throw 1 << 30; }, prefix + L"error code 1073741824"},
        {[]() -> void* { throw std::runtime_error("disk on fire"); }, prefix + L"disk on fire"},
        {[]() -> void* { throw 2.5; }, prefix + L"unknown exception"},
    };
    void* const untouched = reinterpret_cast<void*>(0x77);
    for (const Case& c : cases) {
        void* instance = untouched;
        const int code = hostLoadOutcome(c.make, instance);
        EXPECT_EQ(instance, untouched);
        ASSERT_GT(code, 0);
        if (c.text.empty())
            EXPECT_EQ(code, registered);
        else
            EXPECT_EQ(std::wstring(GratingSurface::ErrorDescriptions.get(code)), c.text);
    }

    int made = 0;
    void* instance = nullptr;
    EXPECT_EQ(hostLoadOutcome([&]() -> void* { return &made; }, instance), 0);
    EXPECT_EQ(instance, &made);
}
