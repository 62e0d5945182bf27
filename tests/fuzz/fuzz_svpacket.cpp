// Fuzzes the server's client-packet entry with a level loaded and the client
// in the world: the input is a message on the client's channel (its sequence
// and channel number right, so the server reads the operations), or with the
// first byte odd a whole raw packet (connectionless texts, headers).
// Fixture: the server tests' world (the demo map and the test game module).
// Most inputs end the connection (an unknown operation, a bad acknowledge);
// the level stays, and the client connects and enters again, as it would
// after its zombie time. Only an input that ends the level loads it again.
#include <cstdio>
#include <cstdlib>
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
        // The map's print capture ends the muting when it closes: mute again.
        static char quiet[MAX_PRINT_MSG];
        Com_BeginRedirect(quiet, sizeof(quiet), [](char *) {});
        Reconnect();
    }
    // A fresh client in the standing level. A record that still holds a
    // connection is dropped first; a zombie's record is freed, as the time-out
    // check frees it once its zombie time is over.
    void Reconnect() {
        client_s *cl = svs.clients;
        if (cl->state > CS_ZOMBIE)
            SV_DropClient(cl, "was replaced");
        cl->state = CS_FREE;
        delete fuzzClient;
        fuzzClient = new ScriptedClient;
        fuzzClient->ReceiveRaw();
        EnterWorld(*fuzzClient);
    }
};

FuzzServerSetup *fuzzServer;

TEST_F(FuzzServerSetup, Start) { Enter(); }

}  // namespace

// Longest input taken. A longer message only repeats operations (moves of up
// to 32 commands, each a think of the game module): the corpus filled with
// such messages and executions became ten times slower, without reaching
// more of the server. What only a message over the fragment size reaches is
// the channel splitting it into full fragments and the server waiting for
// the rest, which the message tests cover. fuzz_svpacket.options has libFuzzer
// make none longer.
constexpr size_t LONGEST_INPUT = 4096;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    int gtestArgc = 2;
    char program[] = "fuzz_svpacket", filter[] = "--gtest_filter=FuzzServerSetup.Start";
    char *gtestArgv[] = {program, filter, nullptr};
    ::testing::InitGoogleTest(&gtestArgc, gtestArgv);
    int failed = RUN_ALL_TESTS();
    fuzzServer = new FuzzServerSetup;  // the level's own steps again after a drop
    return failed;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static_assert(LONGEST_INPUT <= MAX_MSGLEN - 16, "an input and the channel header fit one packet");
    if (size < 1 || size > LONGEST_INPUT)
        return 0;
    Fuzz_Start();
    Fuzz_Run([&] {
        // A drop may end the level, a dropped client its connection: bring back what is gone.
        // A raw packet may also have moved the server's channel past every
        // sequence our client would send, which would then all be refused.
        if (sv.state != SS_GAME || !svs.clients)
            fuzzServer->Enter();
        else if (svs.clients->state != CS_ACTIVE ||
                 svs.clients->netchan.incomingSequence >= fuzzClient->chan.outgoingSequence)
            fuzzServer->Reconnect();
        if (sv.state != SS_GAME || svs.clients->state != CS_ACTIVE) {
            fprintf(stderr, "fuzz_svpacket: the client could not enter the world again\n");
            abort();
        }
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
