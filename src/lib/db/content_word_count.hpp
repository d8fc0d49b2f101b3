#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct sqlite3;

namespace quor::db {

/// The words of a stored chapter content text by the history's rule: every `text` string of the
/// nodes reached from `root` through `children` lists, split at runs of white space (the web
/// platform's `\s`). Reads the JSON in one pass without building it. nullopt for a text that is
/// not strict JSON in valid UTF-8, or that nests deeper than stored content ever does; the page
/// then counts it itself, so its answer (or its error) stays the page's own.
std::optional<std::int64_t> content_word_count(std::string_view json);

/// Registers `content_word_count(text)` on the connection: the count, or NULL where the function
/// above answers nullopt or the value is not text. Throws DatabaseError.
void register_content_word_count(sqlite3* db);

}  // namespace quor::db
