// A test that starts 'zorp serve' in the test's process on a free loopback
// port and stops it after the test.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "serve/page_server.h"
#include "tool_dir.h"

class ServedPageTest : public ToolDirTest {
protected:
    ServeOptions options;  // set before start()
    std::unique_ptr<PageServer> server;
    std::thread serving;
    std::string song = slurp(example);

    void start()
    {
        options.port = 0;  // the system's choice of a free port
        server = std::make_unique<PageServer>(options);
        ASSERT_EQ(server->bind(), std::nullopt);
        serving = std::thread([this] { server->serve(); });
    }
    void TearDown() override
    {
        if (server) server->stop();
        if (serving.joinable()) serving.join();
        ToolDirTest::TearDown();
    }
};
