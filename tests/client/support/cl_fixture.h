// The client tests' world: the engine started once for the whole program on
// a scratch install tree (demo map built by the map tool, the test game
// module, the string packages), with a clock that moves one millisecond at
// every reading, and helpers that run frames, commands and drops as the
// frame loop does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/cl_local.h"
#include "common/common.h"
#include "common/msg.h"
#include "tests/support/test_support.h"

// Starts the engine on the scratch tree; the test program's environment does
// it once before the first test, a fuzz harness before its first input.
void ClStartEngine();
// One whole engine frame: with "com_maxfps" 20 it lasts 50 ms of the clock.
void ClFrame();
void ClFrames(int count);
// Runs frames until the client reaches the state, at most limit frames;
// false when it never did.
bool ClFramesUntil(connectionState_t state, int limit = 100);
// Queues a command line and runs one frame, which executes it.
void ClCommand(const std::string &text);
// Ends any level and connection: the client disconnects, the server stops.
void ClStopLevel();
// Moves the clock a second on, so that the next error starts no quick run
// of errors (which would end the process).
void ClQuietClock();
// Gives the clock back to the fixture after a test set its own.
void ClRestoreClock();

// Every packet the client has queued for the server since the last call,
// read through a server-side channel: the message body after the header.
std::vector<std::vector<byte>> ClSentMessages();
// Connectionless texts among the packets queued for the server, marker removed.
std::vector<std::string> ClSentTexts();
// Empties the server's loopback queue.
void ClDrainServerQueue();

// Runs body as the frame loop runs a frame and returns the message of the
// drop it raised ("" for none); the drop is then handled (Com_CatchError).
template <typename Body>
std::string ClCatchDrop(Body body) {
    std::string message;
    ClQuietClock();
    try {
        body();
    } catch (const comThrownError_t &error) {
        message = error.code == ERR_DROP ? com_errorMessage : "(code " + std::to_string(error.code) + ")";
        Com_CatchError(error.code);
    }
    return message;
}

// A message as the server writes it, for the parser.
struct ClMessage {
    ClMessage();
    msg_t msg;
    byte data[MAX_MSGLEN];
    // Rewinds the message for reading; its end reads as the end of data.
    msg_t *Done();
};
