/*
 * Derives spelling languages from locale names, sets them on the WebKit context with a fallback,
 * and offers a command that switches checking on and off. The command sets the languages before
 * its first enable and keeps them afterwards, so later switches only change the enabled flag.
 */
#include "platform/spell_check.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>

#include "platform/command_names.hpp"

namespace quor::platform {

std::vector<std::string> spelling_languages_of(const char* const* names) {
    std::vector<std::string> languages;
    for (; names && *names; ++names) {
        std::string name = *names;
        // For de_DE.UTF-8, de_DE, de.UTF-8, de and C, the cut gives de_DE, de_DE, de, de and C,
        // and the result is de_DE, de. A name with neither character is kept whole, since substr
        // accepts npos as a length.
        name = name.substr(0, name.find_first_of(".@"));
        if (name.empty() || name == "C" || name == "POSIX") continue;
        if (std::ranges::find(languages, name) == languages.end()) languages.push_back(std::move(name));
    }
    return languages;
}

namespace {

std::vector<std::string> set_languages(WebKitWebContext* context, const std::vector<std::string>& languages) {
    std::vector<const char*> list;
    for (const auto& language : languages) list.push_back(language.c_str());
    // WebKit reads the list up to a null pointer; the other entries borrow their text from the
    // languages argument.
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    // WebKit keeps only the languages whose dictionary it could load.
    std::vector<std::string> loaded;
    const gchar* const* in_use = webkit_web_context_get_spell_checking_languages(context);
    // Copied, because the array belongs to the context and a second call with the fallback
    // replaces it.
    for (; in_use && *in_use; ++in_use) loaded.emplace_back(*in_use);
    return loaded;
}

}  // namespace

std::vector<std::string> set_spelling_languages(WebKitWebContext* context, const std::vector<std::string>& wanted) {
    std::vector<std::string> loaded = set_languages(context, wanted);
    if (loaded.empty()) loaded = set_languages(context, {fallback_spelling_language});
    return loaded;
}

void SpellCheckPlugin::initialize(PluginContext& context) {
    context.dispatcher.add_plugin_command(
        commands::spellcheck_set_enabled,
        [web_context = context.web_context, languages_set = false](const CommandRequest& request,
                                                                   CommandDispatcher::Reply done) mutable {
            const bool enabled = get_command_arg<bool>(request, "enabled");
            if (!web_context) throw CommandError("there is no web view to check spelling in");
            // Loading the dictionaries takes tens of milliseconds and some megabytes: only once
            // checking is first wanted, not while the window starts.
            if (enabled && !languages_set) {
                set_spelling_languages(web_context, spelling_languages_of(g_get_language_names()));
                // Set even when no dictionary was found, so later enables do not search again.
                languages_set = true;
            }
            webkit_web_context_set_spell_checking_enabled(web_context, enabled);
            done(CommandReply::ok());
        });
}

}  // namespace quor::platform
