#pragma once
// libcurl's process-wide set-up around a test program's tests, as the program does it
// around its own run. Included once by each test program that makes requests.

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace zd::test {

class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
    void TearDown() override { curl_global_cleanup(); }
};

[[maybe_unused]] inline const auto* const curlEnvironment = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

} // namespace zd::test
