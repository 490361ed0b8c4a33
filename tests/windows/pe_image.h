#pragma once
// A small reader of a 64-bit PE file's export and import tables: enough to check what a DLL
// offers and what it needs, without any tool of the platform. Every offset is checked against
// the file's size, so a damaged file gives an error text, never a read past the buffer.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace pe_image {

struct Tables {
    std::string error;                 // empty when the file was read
    std::vector<std::string> exports;  // exported names, in the table's (sorted) order
    std::vector<std::string> imports;  // names of the DLLs it imports from
};

class Reader {
public:
    explicit Reader(std::vector<unsigned char> bytes) : b_(std::move(bytes)) {}

    Tables read() {
        Tables t;
        try {
            parse(t);
        } catch (const Bad& e) {
            t.error = e.what;
        }
        return t;
    }

private:
    struct Bad {
        std::string what;
    };
    struct Section {
        std::uint32_t va, vsize, raw, rawsize;
    };

    template <typename T>
    T at(std::uint64_t off) const {
        if (off > b_.size() || b_.size() - off < sizeof(T)) throw Bad{"read past the end"};
        T v;
        std::memcpy(&v, b_.data() + off, sizeof(T));  // the file is little-endian, as x86 is
        return v;
    }

    std::uint64_t offsetOf(std::uint32_t rva) const {
        for (const Section& s : sections_) {
            const std::uint32_t size = s.vsize > s.rawsize ? s.vsize : s.rawsize;
            if (rva >= s.va && rva - s.va < size) return std::uint64_t(s.raw) + (rva - s.va);
        }
        throw Bad{"address outside every section"};
    }

    std::string text(std::uint32_t rva) const {
        std::uint64_t off = offsetOf(rva);
        std::string out;
        for (char c; (c = at<char>(off)) != '\0'; ++off) {
            out += c;
            if (out.size() > 4096) throw Bad{"name without end"};
        }
        return out;
    }

    void parse(Tables& t) {
        if (at<std::uint16_t>(0) != 0x5A4D) throw Bad{"no MZ header"};
        const std::uint32_t pe = at<std::uint32_t>(0x3C);
        if (at<std::uint32_t>(pe) != 0x00004550) throw Bad{"no PE signature"};
        const std::uint64_t coff = pe + 4;
        if (at<std::uint16_t>(coff) != 0x8664) throw Bad{"not an x86-64 image"};
        const std::uint16_t nsect = at<std::uint16_t>(coff + 2);
        const std::uint16_t optSize = at<std::uint16_t>(coff + 16);
        const std::uint64_t opt = coff + 20;
        if (at<std::uint16_t>(opt) != 0x20B) throw Bad{"not a PE32+ optional header"};
        const std::uint32_t ndirs = at<std::uint32_t>(opt + 108);
        for (std::uint64_t s = opt + optSize, k = 0; k < nsect; ++k, s += 40)
            sections_.push_back({at<std::uint32_t>(s + 12), at<std::uint32_t>(s + 8),
                                 at<std::uint32_t>(s + 20), at<std::uint32_t>(s + 16)});
        const std::uint32_t exportRva = ndirs > 0 ? at<std::uint32_t>(opt + 112) : 0;
        const std::uint32_t importRva = ndirs > 1 ? at<std::uint32_t>(opt + 120) : 0;

        if (exportRva != 0) {
            const std::uint64_t dir = offsetOf(exportRva);
            const std::uint32_t nnames = at<std::uint32_t>(dir + 24);
            const std::uint32_t namesRva = at<std::uint32_t>(dir + 32);
            if (nnames > 100000) throw Bad{"implausible export count"};
            for (std::uint32_t k = 0; k < nnames; ++k)
                t.exports.push_back(text(at<std::uint32_t>(offsetOf(namesRva) + 4ull * k)));
        }
        if (importRva != 0) {
            for (std::uint64_t d = offsetOf(importRva);; d += 20) {
                const std::uint32_t nameRva = at<std::uint32_t>(d + 12);
                if (nameRva == 0 && at<std::uint32_t>(d + 16) == 0) break;  // the closing entry
                t.imports.push_back(text(nameRva));
                if (t.imports.size() > 10000) throw Bad{"import table without end"};
            }
        }
    }

    std::vector<unsigned char> b_;
    std::vector<Section> sections_;
};

inline Tables readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Tables{"cannot open " + path.string(), {}, {}};
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    return Reader(std::move(bytes)).read();
}

}  // namespace pe_image
