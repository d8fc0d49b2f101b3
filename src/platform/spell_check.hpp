#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace quor::platform {

/// The language tags of the locale names `names` (NULL-terminated, most wanted first, as
/// g_get_language_names answers them): each without its codeset and modifier, in order, once;
/// "C" and "POSIX" are left out.
std::vector<std::string> spelling_languages_of(const char* const* names);

/// The language checked when the locale names none with an installed dictionary (the C locale).
inline constexpr const char* fallback_spelling_language = "en_US";

/// Sets the languages `context` checks spelling in: those of `wanted` with an installed
/// dictionary, else `fallback_spelling_language`. WebKit checks nothing until they are set.
/// Answers the languages in use (empty when not even the fallback has a dictionary).
std::vector<std::string> set_spelling_languages(WebKitWebContext* context, const std::vector<std::string>& wanted);

/// "spellcheck:set_enabled" {enabled}: the web views check spelling where the page allows it, or
/// check nothing and drop every mark they have drawn, which the page's own spellcheck attribute
/// leaves in place. The first enable sets the languages (`set_spelling_languages`, from the
/// locale). Answers an error where there is no web view (the test bridge).
class SpellCheckPlugin final : public Plugin {
public:
    std::string_view name() const override { return "spellcheck"; }
    void initialize(PluginContext& context) override;
};

}  // namespace quor::platform
