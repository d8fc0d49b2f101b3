/*
 * Checks that request_url_path cuts a URI down to what follows the host, query and fragment
 * included, and answers "/" when there is nothing to cut.
 */
#include "platform/asset_scheme.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CutCase {
    const char* uri;
    const char* path;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in CutCase's namespace.
void PrintTo(const CutCase& c, std::ostream* os) { *os << '"' << c.uri << '"'; }

class RequestUrlPathTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(RequestUrlPathTest, KeepsThePathWithItsQueryAndFragment) {
    EXPECT_EQ(quor::platform::request_url_path(GetParam().uri), GetParam().path);
}

// Percent escapes come back undecoded and a double slash stays double. Text that is no URI gets
// "/" too, not an error.
INSTANTIATE_TEST_SUITE_P(
    Uris, RequestUrlPathTest,
    ::testing::Values(CutCase{"quor://localhost/", "/"}, CutCase{"quor://localhost", "/"},
                      CutCase{"quor://localhost/index.html", "/index.html"},
                      CutCase{"quor://localhost/_app/version.json?cache=0#top", "/_app/version.json?cache=0#top"},
                      CutCase{"quor://localhost/?q=/x", "/?q=/x"},
                      CutCase{"quor://localhost/sidebar.leading%2Esvg", "/sidebar.leading%2Esvg"},
                      CutCase{"quor://localhost/__quor_ipc__/fs%3Aread_file", "/__quor_ipc__/fs%3Aread_file"},
                      CutCase{"quor://localhost//double", "//double"}, CutCase{"not a uri", "/"}, CutCase{"", "/"}));

}  // namespace
