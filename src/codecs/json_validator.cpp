/*
 * Checks JSON documents against a draft-07 schema parsed by valijson and reports every failure as
 * std::invalid_argument. set_root_schema must succeed before validate: it parses the schema into
 * the private Impl, and validate then reads that schema without changing it. validate runs a cheap
 * early-exit pass first and collects errors only when that pass fails. It picks the deepest error,
 * walks the document along that error's context to build a JSON pointer, and adds a shortened text
 * of the value found there.
 */
#include "json_validator.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

namespace {

using json = nlohmann::json;

// Compact text of `j`, stopping as soon as it passes `limit` characters: the offending value
// may be a large array, and only its start is shown.
bool dump_limited(const json& j, std::string& out, std::size_t limit) {
    // Stops as soon as the text passes the limit, and false tells every caller up the recursion to
    // stop too, so a huge array or object is never written out whole.
    if (out.size() > limit) return false;
    switch (j.type()) {
        case json::value_t::array: {
            out += '[';
            bool first = true;
            for (const json& e : j) {
                if (!first) out += ',';
                first = false;
                if (!dump_limited(e, out, limit)) return false;
            }
            out += ']';
            break;
        }
        case json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = j.begin(); it != j.end(); ++it) {
                if (!first) out += ',';
                first = false;
                out += json(it.key()).dump(-1, ' ', false, json::error_handler_t::replace);
                out += ':';
                if (!dump_limited(it.value(), out, limit)) return false;
            }
            out += '}';
            break;
        }
        case json::value_t::string: {
            const auto& s = j.get_ref<const std::string&>();
            // A string longer than the limit is cut to `limit` characters before escaping. A null
            // `cut` means the whole string fits and is escaped as it is.
            const json cut = s.size() > limit ? json(s.substr(0, limit)) : json();
            out += (cut.is_null() ? j : cut).dump(-1, ' ', false, json::error_handler_t::replace);
            break;
        }
        default:
            out += j.dump(-1, ' ', false, json::error_handler_t::replace);
            break;
    }
    return out.size() <= limit;
}

std::string value_text(const json& j) {
    std::string out;
    dump_limited(j, out, json_validator::kValueTextLimit);
    // The last value written can push past the limit, so the text is trimmed here to exactly
    // kValueTextLimit (120) characters.
    if (out.size() > json_validator::kValueTextLimit) out.resize(json_validator::kValueTextLimit);
    return out;
}

// A valijson context component is "[name]" or "[index]"; the root is "<root>".
std::string strip_brackets(const std::string& part) {
    if (part.size() >= 2 && part.front() == '[' && part.back() == ']')
        return part.substr(1, part.size() - 2);
    return part;
}

std::string escape_pointer_token(const std::string& token) {
    std::string out;
    for (char c : token) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

bool parse_index(const std::string& s, std::size_t& index) {
    // At most 18 digits keeps the value below 10^18, so strtoull cannot overflow a 64-bit value.
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    index = static_cast<std::size_t>(std::strtoull(s.c_str(), nullptr, 10));
    return true;
}

// Walks the document along a context, building the JSON pointer; the component names are
// resolved against the document itself (an array takes an index, an object a key), so a
// property named "0" and element 0 are told apart.
std::string describe(const json& document, const valijson::ValidationResults::Error& error) {
    const json* node = &document;
    std::string pointer;
    for (std::size_t k = 0; k < error.context.size(); ++k) {
        // The root marker adds no token, so an error at the root gives the empty pointer.
        if (k == 0 && error.context[k] == "<root>") continue;
        const std::string token = strip_brackets(error.context[k]);
        pointer += '/';
        pointer += escape_pointer_token(token);
        // Once a token does not resolve, the rest of the pointer is still built, and the value is
        // shown as "<unknown>".
        if (!node) continue;
        std::size_t index = 0;
        if (node->is_object()) {
            auto it = node->find(token);
            node = it == node->end() ? nullptr : &*it;
        } else if (node->is_array() && parse_index(token, index) && index < node->size()) {
            node = &(*node)[index];
        } else {
            node = nullptr;
        }
    }
    return "At " + pointer + " of " + (node ? value_text(*node) : std::string("<unknown>")) +
           " - " + error.description;
}

}  // namespace

struct json_validator::Impl {
    valijson::Schema schema;
};

json_validator::json_validator() = default;
json_validator::~json_validator() = default;

void json_validator::set_root_schema(const nlohmann::json& schema) {
    // Clearing first means a schema that fails to parse leaves no schema set.
    impl_.reset();
    if (!schema.is_object() && !schema.is_boolean())
        throw std::invalid_argument("The root schema must be a JSON object or a boolean.");
    auto impl = std::make_unique<Impl>();
    try {
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
        valijson::adapters::NlohmannJsonAdapter adapter(schema);
        parser.populateSchema(adapter, impl->schema);
    } catch (const std::invalid_argument&) {
        throw;
    } catch (const std::exception& e) {
        throw std::invalid_argument(std::string("Invalid JSON schema: ") + e.what());
    }
    // The new schema is installed only after parsing succeeded.
    impl_ = std::move(impl);
}

void json_validator::validate(const nlohmann::json& document) const {
    if (!impl_) throw std::invalid_argument("No root schema has been set.");
    valijson::adapters::NlohmannJsonAdapter adapter(document);
    try {
        // A valid document is the common case: check it with early exit first, and collect
        // every error only for a document that fails.
        valijson::Validator quick;
        // With no results object, the validator stops at the first failure.
        if (quick.validate(impl_->schema, adapter, nullptr)) return;

        valijson::Validator full;
        valijson::ValidationResults results;
        full.validate(impl_->schema, adapter, &results);
        const valijson::ValidationResults::Error* deepest = nullptr;
        for (const auto& error : results)
            if (!deepest || error.context.size() >= deepest->context.size()) deepest = &error;
        // A failed document with no recorded error is reported at the root, whose pointer is
        // empty.
        if (!deepest) throw std::invalid_argument("At  of " + value_text(document) + " - invalid");
        throw std::invalid_argument(describe(document, *deepest));
    } catch (const std::invalid_argument&) {
        throw;
    } catch (const std::exception& e) {
        throw std::invalid_argument(std::string("Validation could not run: ") + e.what());
    }
}
