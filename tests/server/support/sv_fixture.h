// The server tests' world: a scratch install tree with the demo map (built by
// the map tool) under several names and the test game module, the common
// services the server needs, a replaceable clock, and a scripted loopback
// client that speaks the client's side of the packet layouts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/common.h"
#include "common/msg.h"
#include "server/sv_local.h"
#include "tests/support/test_support.h"

// The scratch tree's install root: "<root>/install" with "base/maps" and "Zarvik".
std::string SvInstallDir();

// Where the engine writes: "<root>/home/base", under which saves go to "saves/".
std::string SvHomeGameDir();

// Runs a console command as the frame loop does: a drop is caught and handled
// (the server shuts down); returns the drop's message or "".
std::string SvCommand(const std::string &text);

// Looks for the game module in one of the loader variants' trees
// ("v7", "noapi", "nullapi", "nocgame", "refuse"); "" is the real module.
void SvUseModule(const std::string &variant);

// The client's side of the loopback: connectionless texts, its channel, the
// packets it receives.
class ScriptedClient {
public:
    ScriptedClient();
    // Sends a connectionless text and lets the server read it.
    void SendConnectionless(const std::string &text);
    // The "connect" request with the given protocol; qport from the channel.
    void Connect(int protocol = PROTOCOL_VERSION);
    // Every packet the server has sent since the last call, raw.
    std::vector<std::vector<byte>> ReceiveRaw();
    // Connectionless texts among the received packets, marker removed.
    std::vector<std::string> ReceiveTexts();
    // Channel messages among the received packets, processed by the client's
    // channel (header read, ready for the ops).
    std::vector<std::vector<byte>> ReceiveMessages();

    // A move: acknowledge, server id, delta message, newest command number
    // and the commands (count taken from the list unless given).
    void SendMove(int serverId, int newest, const std::vector<usercmd_s> &cmds, int count = -1, int deltaMessage = -1);
    void SendClientCommand(int sequence, const std::string &text);
    void SendRaw(const std::vector<byte> &message);

    netchan_t chan;
    int reliableAcknowledge = 0;
    int lastMessage = 0;  // sequence of the last channel message received
};

// A map spawned from "map tworooms" with the test module; a connected,
// primed, or active scripted client on request.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void StartMap(const std::string &map = "tworooms");
    // Connects, takes the game state and enters the world.
    void EnterWorld(ScriptedClient &client);
    // Runs one server frame of msec milliseconds on the test clock.
    void Frame(int msec);
};

// A server message as the client reads it.
struct ParsedEntity {
    int number;
    bool removed;
    int ringIndex;
};
struct ParsedMessage {
    std::vector<std::pair<int, std::string>> commands;  // number, text after the operation byte
    bool gamestate = false;
    std::vector<std::pair<int, std::string>> configstrings;
    bool snapshot = false;
    int clientCommand = 0, serverTime = 0, messageNum = 0, delta = 0, userCommand = 0, flags = 0;
    std::vector<byte> areabits;
    playerState_s ps = {};
    std::vector<ParsedEntity> entities;
    bool bad = false;  // an operation the client does not know
};
// Reads one message; the player state is read against base (zero without).
ParsedMessage SvParseMessage(const std::vector<byte> &message, const playerState_s *base = nullptr);
