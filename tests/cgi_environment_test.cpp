#include "request/cgi_environment.h"

#include <gtest/gtest.h>

namespace {

// A request's parameters are found by their whole name, the first of a
// repeated name counting, as getenv finds a variable.
TEST(RequestParameters, AValueIsFoundByItsWholeNameOnly) {
    const char* const entries[] = {
        "SERVER_NAMES=many",  "SERVER_NAME", "SERVER_NAM=short", "=nameless", "SERVER_NAME=first",
        "SERVER_NAME=second", "EMPTY=",      "HTTP_X=a=b",       nullptr,
    };
    const RequestParameters parameters(entries);
    EXPECT_EQ(parameters.Value("SERVER_NAME"), "first");
    EXPECT_EQ(parameters.Value("SERVER_NAMES"), "many");
    EXPECT_EQ(parameters.Value("SERVER_NAM"), "short");
    EXPECT_EQ(parameters.Value("HTTP_X"), "a=b");
    EXPECT_TRUE(parameters.Value("EMPTY").empty());
    EXPECT_TRUE(parameters.Value("SERVER").empty());
    EXPECT_TRUE(parameters.Value("SERVER_NAME_LONGER").empty());
    EXPECT_TRUE(parameters.Value("server_name").empty());

    const CgiEnvironment environment = ReadCgiEnvironment(parameters);
    EXPECT_EQ(environment[ServerName], "first");
    EXPECT_TRUE(environment[ServerSoftware].empty());
    EXPECT_EQ(environment.Value("HTTP_X"), "a=b");
}

}  // namespace
