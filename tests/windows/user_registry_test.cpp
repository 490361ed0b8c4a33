// The registry helper the lens-design surface tests rely on: a value set through the user's
// registry is read back by the same call the adapter makes, and removing it removes it.
#include <gtest/gtest.h>

#include "windows_registry.h"

namespace {

const std::wstring kKey = L"SOFTWARE\\GorvaneTests";

TEST(UserRegistry, ValuesAreSetReadAndRemoved) {
    {
        test_support::ScopedUserString set(kKey, L"Root", std::wstring(L"C:\\m\u00E9\u03A9"));
        EXPECT_EQ(test_support::readUserString(kKey, L"Root"), std::wstring(L"C:\\m\u00E9\u03A9"));
        {
            test_support::ScopedUserString unset(kKey, L"Root", std::nullopt);
            EXPECT_FALSE(test_support::readUserString(kKey, L"Root").has_value());
        }
        EXPECT_EQ(test_support::readUserString(kKey, L"Root"), std::wstring(L"C:\\m\u00E9\u03A9"));
    }
    EXPECT_FALSE(test_support::readUserString(kKey, L"Root").has_value());
}

// A value that is not a string is not read as one.
TEST(UserRegistry, ValuesOfAnotherTypeAreNotStrings) {
    const DWORD number = 7;
    ASSERT_TRUE(test_support::ScopedUserString::setRaw(kKey, L"Number", REG_DWORD, &number,
                                                       sizeof number));
    EXPECT_FALSE(test_support::readUserString(kKey, L"Number").has_value());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey.c_str(), L"Number");
}

}  // namespace
