#include "json_file.h"

#include <cstddef>
#include <iterator>
#include <vector>

namespace {

// The file's bytes, a block at a time.
class BlockReader {
public:
    explicit BlockReader(FileSession& session) : session_(session), buf_(1 << 16) {}

    // Whether a byte is ready, reading the next block once the last one is used up.
    bool ready() { return pos_ != end_ || fill(); }
    char get() const { return *pos_; }
    void next() { ++pos_; }
    bool failed() const { return failed_; }

private:
    bool fill() {
        if (done_) return false;
        const long long n = session_.read_some(buf_.data(), buf_.size());
        if (n <= 0) {
            done_ = true;
            failed_ = n < 0;
            return false;
        }
        pos_ = buf_.data();
        end_ = pos_ + n;
        return true;
    }

    FileSession& session_;
    std::vector<char> buf_;
    const char* pos_ = nullptr;
    const char* end_ = nullptr;
    bool done_ = false;
    bool failed_ = false;
};

// The input iterator the parser reads through; a default one is the end. The parser only
// compares with the end, reads and steps, one byte at a time.
class ByteIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    ByteIterator() = default;
    explicit ByteIterator(BlockReader* reader) : reader_(reader) {}

    char operator*() const { return reader_->get(); }
    ByteIterator& operator++() {
        reader_->next();
        return *this;
    }
    ByteIterator operator++(int) {
        ByteIterator before = *this;
        reader_->next();
        return before;
    }
    bool operator==(const ByteIterator& o) const { return at_end() == o.at_end(); }
    bool operator!=(const ByteIterator& o) const { return !(*this == o); }

private:
    bool at_end() const { return !reader_ || !reader_->ready(); }
    BlockReader* reader_ = nullptr;
};

}  // namespace

bool parse_json_file(FileSession& session, nlohmann::json& out,
                     const nlohmann::json::parser_callback_t& keep) {
    if (!session.ok() || !session.rewind()) return false;
    BlockReader reader(session);
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(ByteIterator(&reader), ByteIterator(), keep);
    } catch (...) {
        // A read that failed part way shows up to the parser as an early end of the input.
        if (reader.failed()) return false;
        throw;
    }
    if (reader.failed()) return false;
    out = std::move(doc);
    return true;
}
