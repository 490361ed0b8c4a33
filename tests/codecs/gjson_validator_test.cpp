// The schema validator behind json_validator: bad schemas, and the form of a violation.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "json_validator.h"

namespace {

using json = nlohmann::json;

std::string violation(const json& schema, const json& doc) {
    json_validator v;
    v.set_root_schema(schema);
    try {
        v.validate(doc);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

const json kSchema = json::parse(R"({
  "$schema": "http://json-schema.org/draft-07/schema#",
  "$id": "https://example.org/test.schema.json",
  "type": "object",
  "required": ["a"],
  "properties": {
    "a": {"$ref": "#/definitions/pair"},
    "list": {"type": "array", "items": {"type": "number"}},
    "x/y": {"type": "string"},
    "m~n": {"type": "object", "properties": {"0": {"type": "boolean"}}}
  },
  "definitions": {
    "pair": {"type": "object", "required": ["p", "q"],
             "properties": {"p": {"type": "number", "exclusiveMinimum": 0}, "q": {"const": "x"}}}
  }
})");

TEST(JsonValidator, ValidDocumentPasses) {
    json_validator v;
    v.set_root_schema(kSchema);
    EXPECT_NO_THROW(v.validate(json::parse(R"({"a": {"p": 1, "q": "x"}, "list": [1, 2.5], "m~n": {"0": true}})")));
}

TEST(JsonValidator, ViolationNamesPointerValueAndRule) {
    struct Case {
        const char* doc;
        std::string starts_with;  // "At <pointer> of <value> - "
    };
    const Case cases[] = {
        // The deepest violation wins over the failures it causes further up.
        {R"({"a": {"p": -1, "q": "x"}})", "At /a/p of -1 - "},
        {R"({"a": {"p": 1, "q": "y"}})", "At /a/q of \"y\" - "},
        {R"({"a": {"p": 1, "q": "x"}, "list": [1, "two", 3]})", "At /list/1 of \"two\" - "},
        // Pointer tokens are escaped, and a key "0" is told from an index.
        {R"({"a": {"p": 1, "q": "x"}, "x/y": 5})", "At /x~1y of 5 - "},
        {R"({"a": {"p": 1, "q": "x"}, "m~n": {"0": 0}})", "At /m~0n/0 of 0 - "},
        // A violation at the root has the empty pointer.
        {R"({"b": 1})", "At  of {\"b\":1} - "},
        {R"([1])", "At  of [1] - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        const std::string text = violation(kSchema, json::parse(c.doc));
        EXPECT_EQ(text.rfind(c.starts_with, 0), 0u) << text;
        EXPECT_GT(text.size(), c.starts_with.size()) << "a rule follows";
    }
}

// A large offending value is shown by its first 120 characters only.
TEST(JsonValidator, OffendingValueIsCut) {
    json doc = {{"a", {{"p", 1}, {"q", json::array()}}}};
    for (int k = 0; k < 100000; ++k) doc["a"]["q"].push_back(k);
    const std::string text = violation(kSchema, doc);
    const std::string head = "At /a/q of ";
    ASSERT_EQ(text.rfind(head, 0), 0u) << text.substr(0, 300);
    const std::size_t dash = text.find(" - ", head.size());
    ASSERT_NE(dash, std::string::npos);
    const std::string value = text.substr(head.size(), dash - head.size());
    EXPECT_EQ(value.size(), 120u);
    EXPECT_EQ(value, doc["a"]["q"].dump().substr(0, 120));
}

TEST(JsonValidator, BadSchemaOrNoSchemaThrowsInvalidArgument) {
    for (const char* schema : {R"({"type": 5})", R"({"$ref": "#/definitions/missing"})",
                               R"({"$ref": "https://elsewhere.invalid/remote.json"})", "[1, 2]", "3"}) {
        SCOPED_TRACE(schema);
        json_validator v;
        EXPECT_THROW(v.set_root_schema(json::parse(schema)), std::invalid_argument);
        // A failed schema leaves none behind.
        EXPECT_THROW(v.validate(json::object()), std::invalid_argument);
    }
    json_validator fresh;
    EXPECT_THROW(fresh.validate(json::object()), std::invalid_argument);
}

}  // namespace
