#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "client/logic/api_manager.h"
#include "standin_webapi.h"

namespace test_support {

// One stand-in web API per test process, back at its start-up state for every test,
// and a fresh web-API state that trusts its test CA.
class WebApiTest : public testing::Test {
 protected:
  static StandinWebApi& server() {
    static StandinWebApi instance;
    return instance;
  }

  void SetUp() override {
    ASSERT_TRUE(server().running()) << "the stand-in web API did not start";
    server().control(R"({"reset": true})");
    manager_ = std::make_unique<ApiManager>(server().endpoint());
  }

  ApiManager& manager() { return *manager_; }
  // Makes the next calls of `method` misbehave (a JSON object of the control's "methods").
  void misbehave(const std::string& method, const std::string& behaviour) {
    server().control(R"({"methods": {")" + method + R"(": )" + behaviour + "}}");
  }

  std::unique_ptr<ApiManager> manager_;
};

}  // namespace test_support
