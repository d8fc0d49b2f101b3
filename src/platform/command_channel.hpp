#pragma once

#include <functional>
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

    const std::string& invoke_key() const { return m_invoke_key; }

private:
    const CommandDispatcher& m_dispatcher;
    std::string m_invoke_key;
    std::string m_origin;
};

/// A fresh random invoke key (128 bits as hex) from the system's random source.
std::string make_invoke_key();

}  // namespace quor::platform
