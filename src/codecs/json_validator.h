#pragma once
// JSON Schema (draft-07) validation behind a small interface of our own, so that the schema
// library stays inside json_validator.cpp.
//
// set_root_schema parses a schema; validate checks a document against it. Both report by
// throwing std::invalid_argument. A violation reads
//   "At <JSON pointer> of <offending value, at most 120 characters> - <rule>"
// and names the deepest violation found (the last one at the deepest pointer), which is the
// most specific one. The pointer of the document root is empty, as JSON pointers write it.
// After set_root_schema, validate may run on several threads at once.

#include <memory>

#include <nlohmann/json.hpp>

class json_validator {
public:
    json_validator();
    ~json_validator();
    json_validator(const json_validator&) = delete;
    json_validator& operator=(const json_validator&) = delete;

    // Throws std::invalid_argument when `schema` is not a usable schema; the validator then
    // has no schema.
    void set_root_schema(const nlohmann::json& schema);

    // Throws std::invalid_argument when `document` violates the schema, or when no schema is set.
    void validate(const nlohmann::json& document) const;

    // Longest text of the offending value in a violation message.
    static constexpr std::size_t kValueTextLimit = 120;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
