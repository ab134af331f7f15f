#pragma once
// A reference server started in-process on an ephemeral port for one test, its log lines kept for
// the test to read, and raw clients connected to it with the START exchange done.
#include <gtest/gtest.h>

#include "server/raw_client.h"
#include "support/reference_server_test.h"

class ServerTest : public ReferenceServerTest {
 protected:
  void SetUp() override { StartServer(Options()); }

  // A connected client, before START.
  rawtarn::RawClient Raw() {
    rawtarn::RawClient client;
    EXPECT_TRUE(client.Connect(server_->Port()));
    return client;
  }

  // A connected client whose START exchange succeeded.
  rawtarn::RawClient Client() {
    rawtarn::RawClient client = Raw();
    rawtarn::Reply reply = client.Call(rawtarn::StartMessage());
    EXPECT_EQ(reply.Flag(), '3') << reply.bytes;
    EXPECT_EQ(reply.Number(12, 5), 1) << reply.bytes;
    return client;
  }
};
