#include "lib/db/content_word_count.hpp"

#include <sqlite3.h>

#include <cstddef>

#include "lib/db/database_error.hpp"

namespace quor::db {

namespace {

// Stored content nests six JSON levels deep; far deeper text goes to the page, which walks any depth.
constexpr int max_depth = 64;

// JavaScript's \s: its white space and line terminators. All lie in the Basic Multilingual Plane
// outside the surrogates, so a UTF-16 unit and a code point are classified alike.
bool is_js_space(std::uint32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// What a value is to the count.
enum class Role {
    Document,  // the whole text: an object whose `root` is the first node
    Node,      // a node: its `text` and `children` count
    Text,      // a node's `text`: counted when it is a string
    Children,  // a node's `children`: its elements are nodes when it is a list
    Plain      // anything else: read and checked only
};

enum class Key { Other, Root, Text, Children };

class Scanner {
public:
    explicit Scanner(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    std::optional<std::int64_t> document() {
        std::int64_t words = 0;
        if (!value(Role::Document, words)) return std::nullopt;
        skip_space();
        if (m_at != m_end) return std::nullopt;
        return words;
    }

private:
    const char* m_at;
    const char* m_end;
    int m_depth = 0;

    void skip_space() {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r')) ++m_at;
    }

    bool take(char c) {
        if (m_at == m_end || *m_at != c) return false;
        ++m_at;
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }

    // One value; `words` gets what it counts for in its role (0 when it does not count).
    bool value(Role role, std::int64_t& words) {
        words = 0;
        skip_space();
        if (m_at == m_end) return false;
        switch (*m_at) {
            case '{': return object(role, words);
            case '[': return list(role, words);
            case '"': return string(role == Role::Text ? &words : nullptr, nullptr);
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number();
        }
    }

    bool object(Role role, std::int64_t& words) {
        if (++m_depth > max_depth) return false;
        ++m_at;
        // A key given twice counts by its last value, as the parsed object keeps only that one.
        std::int64_t text_words = 0;
        std::int64_t children_words = 0;
        std::int64_t root_words = 0;
        skip_space();
        if (!take('}')) {
            do {
                skip_space();
                if (m_at == m_end || *m_at != '"') return false;
                Key key = Key::Other;
                if (!string(nullptr, &key)) return false;
                skip_space();
                if (!take(':')) return false;
                Role inner = Role::Plain;
                if (role == Role::Document && key == Key::Root) inner = Role::Node;
                if (role == Role::Node && key == Key::Text) inner = Role::Text;
                if (role == Role::Node && key == Key::Children) inner = Role::Children;
                std::int64_t counted = 0;
                if (!value(inner, counted)) return false;
                if (inner == Role::Node) root_words = counted;
                if (inner == Role::Text) text_words = counted;
                if (inner == Role::Children) children_words = counted;
                skip_space();
            } while (take(','));
            if (!take('}')) return false;
        }
        if (role == Role::Node) words = text_words + children_words;
        if (role == Role::Document) words = root_words;
        --m_depth;
        return true;
    }

    bool list(Role role, std::int64_t& words) {
        if (++m_depth > max_depth) return false;
        ++m_at;
        skip_space();
        if (!take(']')) {
            do {
                std::int64_t counted = 0;
                // Only objects among a node's children are nodes; a list there holds no text or children.
                if (!value(role == Role::Children ? Role::Node : Role::Plain, counted)) return false;
                words += counted;
                skip_space();
            } while (take(','));
            if (!take(']')) return false;
        }
        --m_depth;
        return true;
    }

    bool number() {
        take('-');
        if (take('0')) {
        } else if (m_at != m_end && *m_at >= '1' && *m_at <= '9') {
            digits();
        } else {
            return false;
        }
        if (take('.') && !digits()) return false;
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }

    bool digits() {
        const char* start = m_at;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9') ++m_at;
        return m_at != start;
    }

    // One UTF-8 sequence, checked as strictly as a decoder that refuses overlong forms,
    // surrogates and values past U+10FFFF.
    bool code_point(std::uint32_t& c) {
        const auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(m_at[i]); };
        const std::ptrdiff_t left = m_end - m_at;
        const unsigned char lead = byte(0);
        std::ptrdiff_t length = 0;
        std::uint32_t min = 0;
        if (lead < 0x80) {
            c = lead;
            ++m_at;
            return true;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1F, min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, c = lead & 0x0F, min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (left < length) return false;
        for (std::ptrdiff_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80) return false;
            c = (c << 6) | (byte(i) & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        m_at += length;
        return true;
    }

    bool escape(std::uint32_t& unit) {
        if (m_at == m_end) return false;
        const char c = *m_at++;
        switch (c) {
            case '"': case '\\': case '/': unit = static_cast<unsigned char>(c); return true;
            case 'b': unit = 0x08; return true;
            case 'f': unit = 0x0C; return true;
            case 'n': unit = 0x0A; return true;
            case 'r': unit = 0x0D; return true;
            case 't': unit = 0x09; return true;
            case 'u': break;
            default: return false;
        }
        if (m_end - m_at < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = *m_at++;
            unit <<= 4;
            if (h >= '0' && h <= '9') unit |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') unit |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') unit |= static_cast<std::uint32_t>(h - 'A' + 10);
            else return false;
        }
        return true;
    }

    // A string at the opening quote. With `words`, counts its runs of non-space; with `key`,
    // tells which of the keys that matter it spells (escapes decoded).
    bool string(std::int64_t* words, Key* key) {
        ++m_at;
        bool in_word = false;
        // The decoded key, as far as it can still be one of ours; a unit beyond ASCII spells none.
        char spelled[9];
        std::size_t spelled_length = 0;
        bool spellable = true;
        for (;;) {
            if (m_at == m_end) return false;
            const unsigned char c = static_cast<unsigned char>(*m_at);
            std::uint32_t unit = 0;
            if (c == '"') {
                ++m_at;
                break;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                ++m_at;
                if (!escape(unit)) return false;
            } else if (!code_point(unit)) {
                return false;
            }
            if (words) {
                if (is_js_space(unit)) {
                    in_word = false;
                } else if (!in_word) {
                    in_word = true;
                    ++*words;
                }
            }
            if (key && spellable) {
                if (unit >= 0x80 || spelled_length == sizeof spelled) spellable = false;
                else spelled[spelled_length++] = static_cast<char>(unit);
            }
        }
        if (key) {
            const std::string_view name(spelled, spellable ? spelled_length : 0);
            *key = !spellable ? Key::Other
                   : name == "root" ? Key::Root
                   : name == "text" ? Key::Text
                   : name == "children" ? Key::Children
                                        : Key::Other;
        }
        return true;
    }
};

void content_word_count_sql(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) != SQLITE_TEXT) return sqlite3_result_null(context);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    const int bytes = sqlite3_value_bytes(args[0]);
    if (!text) return sqlite3_result_error_nomem(context);
    const auto words = content_word_count(std::string_view(text, static_cast<std::size_t>(bytes)));
    if (words) sqlite3_result_int64(context, *words);
    else sqlite3_result_null(context);
}

}  // namespace

std::optional<std::int64_t> content_word_count(std::string_view json) { return Scanner(json).document(); }

void register_content_word_count(sqlite3* db) {
    const int rc = sqlite3_create_function_v2(db, "content_word_count", 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                              content_word_count_sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw DatabaseError::from_code(db, rc);
}

}  // namespace quor::db
