#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quor::platform {

/// One grant of a platform command: which windows may call it and from which pages.
struct GrantEntry {
    std::vector<std::string> window_patterns;   ///< glob patterns over window labels
    std::vector<std::string> webview_patterns;  ///< glob patterns over web-view labels
    bool local_only = true;                     ///< only pages served from the embedded assets
};

/// Who sent a command: its window's and web view's labels and whether the page is our own.
struct CommandCaller {
    std::string_view window = "main";
    std::string_view webview = "main";
    bool local = true;
};

/// The resolved permission grants of the platform commands ("facility:command"); fixed at build
/// time. The host's own commands (no facility prefix) are never checked against them.
class PermissionGrants {
public:
    void allow(std::string_view full_name, GrantEntry entry);

    /// True when some entry of `full_name` matches the caller's page and window or web view.
    bool allows(std::string_view full_name, const CommandCaller& caller) const;

    std::size_t size() const { return m_allowed.size(); }

private:
    std::map<std::string, std::vector<GrantEntry>, std::less<>> m_allowed;
};

/// The refusal text for a command outside the grants.
std::string acl_refusal_text(std::string_view full_name);

/// Glob match with '*' (any run) and '?' (one character), used for window patterns.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace quor::platform
