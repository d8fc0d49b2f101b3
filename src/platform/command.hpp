#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace quor::platform {

/// The answer to one command: a JSON value or a plain error text. Raw bytes are a binary value
/// (nlohmann::json::binary_t): the raw channel answers them as they are, the JSON channel as a list
/// of numbers 0 to 255.
struct CommandReply {
    bool failed = false;
    nlohmann::json value;  ///< the answer when !failed
    std::string error;     ///< the error text when failed

    static CommandReply ok(nlohmann::json v = nullptr) { return {false, std::move(v), {}}; }
    static CommandReply fail(std::string text) { return {true, nullptr, std::move(text)}; }

    /// The JSON text of a successful answer. Raw bytes are written as their list of numbers
    /// directly: a JSON value per byte would take sixteen times their size.
    std::string answer_json() const;
};

/// Application state managed by type: one value per type for the life of the process.
class StateRegistry {
public:
    /// Stores the value; throws std::logic_error when a value of the type is already managed.
    template <class T>
    void manage(std::shared_ptr<T> value) {
        auto [it, inserted] = m_values.emplace(std::type_index(typeid(T)), std::move(value));
        if (!inserted) {
            throw std::logic_error("state for type '" + std::string(typeid(T).name()) + "' is already being managed");
        }
    }

    /// The managed value of type T, or nullptr when none is.
    template <class T>
    T* get() const {
        auto it = m_values.find(std::type_index(typeid(T)));
        return it == m_values.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
};

/// One command call as the host's handler sees it; nothing here names the transport.
struct CommandRequest {
    std::string_view name;
    const nlohmann::json& args;  ///< always a JSON object
    const StateRegistry& states;
    std::string_view window = "main";        ///< label of the window whose page sent the command
    std::optional<std::string_view> body{};  ///< the raw request body, for commands sent with one
};

/// The host's command handler: answers the commands it knows, nullopt for any other name.
using CommandHandler = std::function<std::optional<CommandReply>(const CommandRequest&)>;

/// Thrown by get_command_arg and get_state; the dispatcher turns it into the answer text.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Text answered for a command name that nothing handles.
std::string command_not_found_text(std::string_view name);

/// The managed state of type T; throws CommandError when it is not managed.
template <class T>
T& get_state(const CommandRequest& request, std::string_view key) {
    if (T* value = request.states.get<T>()) return *value;
    throw CommandError("state not managed for field `" + std::string(key) + "` on command `" +
                       std::string(request.name) + "`");
}

/// Text for an argument that is missing or of the wrong JSON type.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view problem);

/// Reads argument `key` as T (std::string, bool, std::int64_t, nlohmann::json::array_t,
/// std::vector<std::string>);
/// throws CommandError naming the key and the command when it is missing or of another type.
template <class T>
T get_command_arg(const CommandRequest& request, std::string_view key);

}  // namespace quor::platform
