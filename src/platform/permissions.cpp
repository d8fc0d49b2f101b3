/*
 * Stores grants under full command names and decides whether a caller may run a command, using
 * `glob_match` on its labels. A name without grants is refused.
 */
#include "platform/permissions.hpp"

#include <algorithm>

namespace quor::platform {

// Repeated calls for one name add alternatives; they do not replace earlier entries.
void PermissionGrants::allow(std::string_view full_name, GrantEntry entry) {
    m_allowed[std::string(full_name)].push_back(std::move(entry));
}

bool PermissionGrants::allows(std::string_view full_name, const CommandCaller& caller) const {
    const auto it = m_allowed.find(full_name);
    if (it == m_allowed.end()) return false;
    const auto matches = [](const std::vector<std::string>& patterns, std::string_view label) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [label](const std::string& p) { return glob_match(p, label); });
    };
    return std::any_of(it->second.begin(), it->second.end(), [&](const GrantEntry& entry) {
        if (entry.local_only && !caller.local) return false;
        // One matching label is enough. An empty pattern list matches nothing.
        return matches(entry.window_patterns, caller.window) || matches(entry.webview_patterns, caller.webview);
    });
}

std::string acl_refusal_text(std::string_view full_name) {
    return "Command " + std::string(full_name) + " not allowed by ACL";
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one backtrack point for the last '*'.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for no characters.
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character. For "a*c" and "abc", "c" fails
            // against "b", the star absorbs "b", and "c" then matches.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Left-over pattern characters other than stars mean no match.
    return p == pattern.size();
}

}  // namespace quor::platform
