#pragma once
// A global C++ locale that writes numbers the way many hosts' locales do: a decimal comma and
// thousands grouped with a point ("1.234.567,5"). Built from a numpunct of our own, so no
// system locale has to be installed. The previous global locale comes back at scope exit.

#include <clocale>
#include <locale>
#include <string>

namespace gorvane_test {

class CommaNumpunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

class WideCommaNumpunct : public std::numpunct<wchar_t> {
protected:
    wchar_t do_decimal_point() const override { return L','; }
    wchar_t do_thousands_sep() const override { return L'.'; }
    std::string do_grouping() const override { return "\3"; }
};

class CommaLocaleScope {
public:
    CommaLocaleScope()
        : previous_(std::locale::global(std::locale(
              std::locale(std::locale::classic(), new CommaNumpunct), new WideCommaNumpunct))) {}
    ~CommaLocaleScope() { std::locale::global(previous_); }
    CommaLocaleScope(const CommaLocaleScope&) = delete;
    CommaLocaleScope& operator=(const CommaLocaleScope&) = delete;

private:
    std::locale previous_;
};

// A C locale with a decimal comma, if the machine has one installed (none is needed for the
// C++ locale above); the previous C numeric locale comes back at scope exit.
class CommaCLocaleScope {
public:
    CommaCLocaleScope() {
        if (const char* now = std::setlocale(LC_NUMERIC, nullptr)) previous_ = now;
        for (const char* name :
             {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                active_ = true;
                break;
            }
        }
    }
    ~CommaCLocaleScope() {
        if (active_) std::setlocale(LC_NUMERIC, previous_.c_str());
    }
    bool active() const { return active_; }
    CommaCLocaleScope(const CommaCLocaleScope&) = delete;
    CommaCLocaleScope& operator=(const CommaCLocaleScope&) = delete;

private:
    std::string previous_ = "C";
    bool active_ = false;
};

}  // namespace gorvane_test
