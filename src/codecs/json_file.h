#pragma once
// A JSON document parsed straight from a FileSession's open file while it is read, never from
// a copy of the whole text: a file that is no JSON document is refused as soon as the bytes
// read show it, whatever its size, and a valid one costs its parsed document and one block.

#include <nlohmann/json.hpp>

#include "file_session.h"

// Parses the session's file from its first byte into `out`. False when the file cannot be
// read (`out` unchanged); a file that is not one JSON document throws the parser's own
// exception, with the same text a parse of the whole text would give. `keep`, when given,
// filters what the parse keeps, as the parser's callback does.
bool parse_json_file(FileSession& session, nlohmann::json& out,
                     const nlohmann::json::parser_callback_t& keep = nullptr);
