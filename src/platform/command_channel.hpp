#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatcher.hpp"

namespace quor::platform {

/// The checks a message from the page passes before it is dispatched. Kept apart from the web
/// view so they can be tested without one.
class CommandChannel {
public:
    /// `invoke_key` is the secret only the top frame's bootstrap knows; `origin` is the
    /// application's own origin ("quor://localhost/").
    CommandChannel(const CommandDispatcher& dispatcher, std::string invoke_key, std::string origin);

    /// Handles one message: `message` is the page's JSON text, `page_uri` the address the web
    /// view shows. Answers exactly once through `done`, with an error text for anything malformed
    /// or refused.
    void receive(std::string_view message, std::string_view page_uri, const CommandDispatcher::Reply& done) const;

    /// The same, naming the window whose page sent the message.
    void receive(std::string_view message, std::string_view page_uri, std::string_view window,
                 const CommandDispatcher::Reply& done) const;

    /// Looks up one request header by name (case-insensitively); nothing when it is absent.
    using HeaderLookup = std::function<std::optional<std::string>(std::string_view name)>;

    /// Handles one command sent as a raw request to the reserved path (`raw_command_prefix`
    /// followed by the URI-encoded command name): the invoke key travels in the header
    /// "Quor-Invoke-Key", the arguments in the headers `path` (URI-encoded text), `options` (JSON
    /// text) and `rid` (a number), and `body` holds the raw bytes. Same checks and answers as
    /// `receive`.
    void receive_raw(std::string_view url_path, const HeaderLookup& header, std::string_view body,
                     std::string_view page_uri, std::string_view window, const CommandDispatcher::Reply& done) const;

    const std::string& invoke_key() const { return m_invoke_key; }

private:
    /// The refusal text when the sender is not the application's main frame, else nothing.
    std::optional<std::string> refusal(std::string_view key, std::string_view page_uri) const;

    const CommandDispatcher& m_dispatcher;
    std::string m_invoke_key;
    std::string m_origin;
};

/// The asset scheme's path under which raw command requests arrive.
inline constexpr std::string_view raw_command_prefix = "/__quor_ipc__/";

/// The name of the header that carries the invoke key of a raw command request.
inline constexpr const char* invoke_key_header = "Quor-Invoke-Key";

/// A fresh random invoke key (128 bits as hex) from the system's random source.
std::string make_invoke_key();

}  // namespace quor::platform
