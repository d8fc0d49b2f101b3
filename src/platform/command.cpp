/*
 * Turns command answers into JSON text and reads typed arguments out of a request. Each
 * get_command_arg specialization takes the same path: require finds the key, a type test follows,
 * and only then is the value copied out. A missing key or a wrong type leaves by a thrown
 * CommandError whose text comes from invalid_args_text, so a handler needs no error branch of its
 * own.
 */
#include "platform/command.hpp"

#include <charconv>
#include <vector>

namespace quor::platform {

std::string CommandReply::answer_json() const {
    // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler
    // would throw.
    if (!value.is_binary()) return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto& bytes = value.get_binary();
    std::string text;
    // A byte takes at most three digits and a comma, plus two brackets for the list: bytes 0 and
    // 255 give "[0,255]", 7 characters of the 10 reserved.
    text.reserve(bytes.size() * 4 + 2);
    text += '[';
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) text += ',';
        // The largest byte, 255, needs three digits, so the conversion always fits and ec needs no
        // check. No terminator is written, hence the append up to end.
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, bytes[i]);
        text.append(digits, end);
    }
    text += ']';
    return text;
}

std::string command_not_found_text(std::string_view name) { return "command " + std::string(name) + " not found"; }

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view problem) {
    return "invalid argument `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(problem);
}

namespace {

// The result refers into request.args and is valid only as long as that is. A key holding null
// counts as present and fails later, at the caller's type test.
const nlohmann::json& require(const CommandRequest& request, std::string_view key) {
    auto it = request.args.find(key);
    if (it == request.args.end()) {
        throw CommandError(invalid_args_text(request.name, key, "missing required key"));
    }
    return *it;
}

[[noreturn]] void wrong_type(const CommandRequest& request, std::string_view key, const char* expected,
                             const nlohmann::json& got) {
    throw CommandError(
        invalid_args_text(request.name, key, std::string("expected ") + expected + ", got " + got.type_name()));
}

}  // namespace

template <>
std::string get_command_arg<std::string>(const CommandRequest& request, std::string_view key) {
    const auto& value = require(request, key);
    if (!value.is_string()) wrong_type(request, key, "a string", value);
    return value.get<std::string>();
}

template <>
bool get_command_arg<bool>(const CommandRequest& request, std::string_view key) {
    const auto& value = require(request, key);
    if (!value.is_boolean()) wrong_type(request, key, "a boolean", value);
    return value.get<bool>();
}

template <>
std::int64_t get_command_arg<std::int64_t>(const CommandRequest& request, std::string_view key) {
    const auto& value = require(request, key);
    // Tests how the number is stored, not its value: 3 passes, 3.0 is refused.
    if (!value.is_number_integer()) wrong_type(request, key, "an integer", value);
    return value.get<std::int64_t>();
}

template <>
nlohmann::json::array_t get_command_arg<nlohmann::json::array_t>(const CommandRequest& request, std::string_view key) {
    const auto& value = require(request, key);
    if (!value.is_array()) wrong_type(request, key, "a list", value);
    return value.get<nlohmann::json::array_t>();
}

template <>
std::vector<std::string> get_command_arg<std::vector<std::string>>(const CommandRequest& request,
                                                                   std::string_view key) {
    const auto& value = require(request, key);
    if (!value.is_array()) wrong_type(request, key, "a list of strings", value);
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& item : value) {
        // One bad item refuses the whole list, and the text names the item's type: ["a", true]
        // reports "got boolean". An empty list is accepted.
        if (!item.is_string()) wrong_type(request, key, "a list of strings", item);
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

}  // namespace quor::platform
