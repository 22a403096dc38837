// A signed-in cloud client handed to the AI service, against its own
// reference server, in a simulated application folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "cloud_client/cloud_client.h"
#include "core/ai/ai_service.h"
#include "imaging/ai_picture.h"
#include "support/refserver.h"
#include "support/sim_env.h"

namespace tramelo::test {

class AiServiceTest : public ::testing::Test {
 protected:
  AiServiceTest() {
    ::setenv("TRAMELO_SERVER_URL", server.url().c_str(), 1);
    cloud.login(DEMO_USER, DEMO_PASSWORD);
    core::set_cloud_client(&cloud);
  }
  ~AiServiceTest() override {
    core::set_cloud_client(nullptr);
    ::unsetenv("TRAMELO_SERVER_URL");
  }

  static core::AiText prepare(const std::string& file, int longest_side) {
    core::AiText out;
    if (auto p = imaging::prep_image_file(file, longest_side, out.error)) out.value = p->jpeg;
    return out;
  }

  SimEnv env;
  RefServer server;
  cloud_client::CloudClient cloud;
};

}  // namespace tramelo::test
