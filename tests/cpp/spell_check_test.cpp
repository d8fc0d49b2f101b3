/*
 * Checks the choice of spell checking languages in two steps: turning the system's locale names
 * into language names, which needs no display, and setting them on a WebKit context, which keeps
 * those that have a dictionary.
 */
#include "platform/spell_check.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using quor::platform::set_spelling_languages;
using quor::platform::spelling_languages_of;
using Languages = std::vector<std::string>;

TEST(SpellingLanguages, AreTheLocaleNamesWithoutCodesetOrModifierInOrderOnce) {
    struct Case {
        std::vector<const char*> names;
        Languages expected;
    };
    // Taken by value, because each list still needs the null that marks its end. In the first case
    // "en_US.UTF-8" and "en_US" give one "en_US", the next two give one "en", and "C" is dropped.
    for (Case c : {Case{{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US", "en"}},
                   Case{{"de_DE@euro", "de_DE", "de@euro", "de", "C"}, {"de_DE", "de"}},
                   Case{{"pt_BR", "fr_FR.UTF-8", "pt_BR.UTF-8", "C"}, {"pt_BR", "fr_FR"}}, Case{{"C.UTF-8", "C"}, {}},
                   Case{{"POSIX"}, {}}, Case{{}, {}}}) {
        c.names.push_back(nullptr);
        EXPECT_EQ(spelling_languages_of(c.names.data()), c.expected) << c.names.front();
    }
}

TEST(SpellingLanguages, KeepThoseWithADictionaryAndFallBackToEnglish) {
    // gtk_init_check returns false where gtk_init would end the process, so the test can be
    // skipped.
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    WebKitWebContext* context = webkit_web_context_new();
    // The set-up installs the English dictionary; no dictionary has these names.
    EXPECT_EQ(set_spelling_languages(context, {"zz_ZZ", "en_US"}), Languages{"en_US"});
    // With no usable name left, or none given, English is set instead of an empty list.
    EXPECT_EQ(set_spelling_languages(context, {"zz_ZZ", "qq"}), Languages{"en_US"});
    EXPECT_EQ(set_spelling_languages(context, {}), Languages{"en_US"});
    g_object_unref(context);
}

}  // namespace
