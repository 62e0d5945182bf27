// Fuzzes the server's client-packet entry with a level loaded and the client
// in the world: the input is a message on the client's channel (its sequence
// and channel number right, so the server reads the operations), or with the
// first byte odd a whole raw packet (connectionless texts, headers).
// Fixture: the server tests' world (the demo map and the test game module).
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/server/support/sv_fixture.h"

namespace {

ScriptedClient *fuzzClient;

// Brings the server up through the server tests' own set-up, run once by
// GoogleTest so that its environment starts the common services; the
// teardown is skipped so that the level stays loaded.
class FuzzServerSetup : public ServerTest {
protected:
    void TearDown() override {}

public:
    void TestBody() override {}
    void Enter() {
        SV_Shutdown("fuzz restart");
        StartMap();
        delete fuzzClient;
        fuzzClient = new ScriptedClient;
        EnterWorld(*fuzzClient);
    }
};

FuzzServerSetup *fuzzServer;

TEST_F(FuzzServerSetup, Start) { Enter(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    int gtestArgc = 2;
    char program[] = "fuzz_svpacket", filter[] = "--gtest_filter=FuzzServerSetup.Start";
    char *gtestArgv[] = {program, filter, nullptr};
    ::testing::InitGoogleTest(&gtestArgc, gtestArgv);
    int failed = RUN_ALL_TESTS();
    fuzzServer = new FuzzServerSetup;  // the level's own steps again after a drop
    return failed;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > MAX_MSGLEN - 16)
        return 0;
    Fuzz_Start();
    Fuzz_Run([&] {
        // A drop or a disconnect ends the level or the client: bring both back first.
        if (sv.state != SS_GAME || svs.clients->state != CS_ACTIVE)
            fuzzServer->Enter();
        std::vector<byte> message(data + 1, data + size);
        if (data[0] & 1) {
            msg_t msg;
            MSG_Init(&msg, message.data(), static_cast<int>(message.size()));
            msg.cursize = static_cast<int>(message.size());
            netadr_t from{};
            from.type = NA_LOOPBACK;
            SV_PacketEvent(from, &msg);
        } else {
            fuzzClient->SendRaw(message);
        }
        fuzzClient->ReceiveRaw();
    });
    return 0;
}
