// The net channel and loopback: variables, set-up, header bytes, fragments
// and their reassembly, duplicates and gaps, bad fragments, the loopback
// rings' limits and out-of-band text. Fixture: byte patterns sent over the
// loopback in the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "tests/common/support/command_support.h"

namespace {

// EXPECT rather than ASSERT is needed here, because a gtest ASSERT can only be used in a function
// that returns void.
netadr_t Loopback() {
    netadr_t adr;
    EXPECT_TRUE(NET_StringToAdr("localhost", &adr));
    return adr;
}

// Since i * 31 repeats modulo 256 every 256 bytes, i >> 8 shifts each further block by one: with
// seed 0, byte 0 is 0 and byte 256 is 1. Data misplaced by a multiple of 256 therefore still shows
// up as a mismatch.
std::vector<byte> Pattern(int length, int seed) {
    std::vector<byte> bytes(length);
    for (int i = 0; i < length; i++)
        bytes[i] = static_cast<byte>(i * 31 + seed + (i >> 8));
    return bytes;
}

class NetChan : public testing::Test {
protected:
    // Backing store of msg, shared by Drain and Receive. Either one overwrites what the other left
    // there, so a test must call Receive again before each Netchan_Process, even for the same
    // packet.
    byte buffer[MAX_MSGLEN];
    msg_t msg;

    void SetUp() override {
        // The low 16 bits are 0x2345, which is 9029, the qport most tests pass to Netchan_Setup.
        Netchan_Init(0x12345);
        MSG_Init(&msg, buffer, sizeof(buffer));
    }
    // The queues are read out before Netchan_Shutdown takes the rings away. The variables are set
    // back so that one test's printing does not leak into the next.
    void TearDown() override {
        Drain(NS_CLIENT);
        Drain(NS_SERVER);
        Cvar_Set("showpackets", "0");
        Cvar_Set("showdrop", "0");
        Netchan_Shutdown();
    }

    // Every packet waiting for one side, in order.
    std::vector<std::vector<byte>> Drain(netsrc_t sock) {
        std::vector<std::vector<byte>> packets;
        netadr_t from;
        // sock is the receiving side, so what NS_CLIENT sent is drained with NS_SERVER. Each
        // packet is copied out at once, because the next call writes over buffer.
        while (NET_GetLoopPacket(sock, &from, &msg)) {
            EXPECT_EQ(from.type, NA_LOOPBACK);
            packets.emplace_back(buffer, buffer + msg.cursize);
        }
        return packets;
    }

    // Goes straight to the loopback without a channel, so no sequence header is added and the
    // bytes must arrive exactly as given. sock is the sender.
    void Send(netsrc_t sock, const std::vector<byte> &packet) {
        NET_SendPacket(sock, static_cast<int>(packet.size()), packet.data(), Loopback());
    }

    // Puts a packet into msg as the event loop would.
    void Receive(const std::vector<byte> &packet) {
        // Starting afresh puts the read position back to the beginning. The copy below is
        // unchecked, so a packet must not be longer than MAX_MSGLEN.
        MSG_Init(&msg, buffer, sizeof(buffer));
        memcpy(buffer, packet.data(), packet.size());
        // memcpy bypasses the MSG_Write functions, so the size has to be set by hand.
        msg.cursize = static_cast<int>(packet.size());
    }
};

TEST_F(NetChan, InitCreatesTheVariables) {
    EXPECT_STREQ(Cvar_VariableString("net_qport"), "9029");  // low 16 bits of 0x12345
    EXPECT_EQ(Cvar_FindVar("net_qport")->flags & CVAR_WRITE_PROTECTED, CVAR_WRITE_PROTECTED);
    EXPECT_STREQ(Cvar_VariableString("showpackets"), "0");
    EXPECT_STREQ(Cvar_VariableString("showdrop"), "0");
}

TEST_F(NetChan, SetupClearsTheChannel) {
    netchan_t chan;
    // Garbage beforehand proves that the zeros checked below come from Netchan_Setup and not from
    // memory that happened to be clear.
    memset(&chan, 0x5A, sizeof(chan));
    Netchan_Setup(NS_SERVER, &chan, Loopback(), 77);
    EXPECT_EQ(chan.sock, NS_SERVER);
    EXPECT_EQ(chan.qport, 77);
    // Sending starts at 1 while receiving starts at 0, so the very first packet already counts as
    // newer than anything the peer has seen.
    EXPECT_EQ(chan.outgoingSequence, 1);
    EXPECT_EQ(chan.incomingSequence, 0);
    EXPECT_EQ(chan.fragmentLength, 0);
    EXPECT_EQ(chan.fragmentBuffer[100], 0);
    EXPECT_TRUE(NET_IsLocalAddress(chan.remoteAddress));
}

TEST_F(NetChan, HeaderBytesAreLeastSignificantFirst) {
    netchan_t chan;
    Netchan_Setup(NS_CLIENT, &chan, Loopback(), 9029);
    // Every byte of the sequence differs, so any swap in the byte order shows.
    chan.outgoingSequence = 0x01020304;
    chan.incomingSequence = 0x0A0B;
    const byte body[] = {0xEE};
    Netchan_Transmit(&chan, 1, body);
    auto packets = Drain(NS_SERVER);
    ASSERT_EQ(packets.size(), 1u);
    // Four bytes of outgoing sequence, four of incoming sequence, two of qport (9029 is 0x2345, so
    // 45 23), then the body. Only the client side sends the qport.
    const std::vector<byte> expected = {0x04, 0x03, 0x02, 0x01, 0x0B, 0x0A, 0x00, 0x00, 0x45, 0x23, 0xEE};
    EXPECT_EQ(packets[0], expected);
    EXPECT_EQ(chan.outgoingSequence, 0x01020305);
}

TEST_F(NetChan, MessagesAreSplitIntoFragmentsAndReassembled) {
    struct Case {
        int length;
        std::vector<int> fragments;  // message bytes per packet; empty for a whole packet
        // The reassembled message is delivered behind a 4-byte sequence word, and both must fit in
        // MAX_MSGLEN: 17404 + 4 = 17408 just does.
        bool delivered;              // fits the receiver's buffers
    };
    // A fragment shorter than FRAGMENT_SIZE (17308) ends a message. That is why 17307 bytes go
    // whole, while exactly 17308 bytes need a second, empty fragment to mark the end.
    const Case cases[] = {
        {0, {}, true},
        {17307, {}, true},
        {17308, {17308, 0}, true},
        {17404, {17308, 96}, true},     // the longest message that arrives
        {20000, {17308, 2692}, false},  // longer than a reassembly buffer
    };
    for (const Case &c : cases) {
        for (netsrc_t side : {NS_CLIENT, NS_SERVER}) {
            netsrc_t peer = side == NS_CLIENT ? NS_SERVER : NS_CLIENT;
            // Both headers hold two 4-byte sequences; the client's has the 2-byte qport as well.
            int header = side == NS_CLIENT ? 10 : 8;
            netchan_t sender, receiver;
            Netchan_Setup(side, &sender, Loopback(), 9029);
            Netchan_Setup(peer, &receiver, Loopback(), 9029);
            std::vector<byte> message = Pattern(c.length, c.length);
            Netchan_Transmit(&sender, c.length, message.data());
            // The sequence goes up once per message, not per fragment: all fragments of one
            // message carry the same number, here 1.
            EXPECT_EQ(sender.outgoingSequence, 2);

            auto packets = Drain(peer);
            if (c.fragments.empty()) {
                ASSERT_EQ(packets.size(), 1u) << c.length;
                EXPECT_EQ(static_cast<int>(packets[0].size()), header + c.length);
                Receive(packets[0]);
                ASSERT_TRUE(Netchan_Process(&receiver, &msg));
                // Reading is left just past the header, so the caller's next read gets the first
                // body byte.
                EXPECT_EQ(msg.readcount, header);
                EXPECT_EQ(std::vector<byte>(buffer + header, buffer + msg.cursize), message);
                continue;
            }
            ASSERT_EQ(packets.size(), c.fragments.size()) << c.length;
            for (size_t i = 0; i < packets.size(); i++) {
                // The extra 4 bytes are the fragment's start and length, two bytes each.
                EXPECT_EQ(static_cast<int>(packets[i].size()), header + 4 + c.fragments[i]) << c.length;
                // The sequence is sent low byte first, so byte 3 holds its top bit.
                EXPECT_EQ(packets[i][3] & 0x80, 0x80);  // the fragment flag
                EXPECT_EQ(std::vector<byte>(packets[i].end() - c.fragments[i], packets[i].end()),
                          std::vector<byte>(message.begin() + 17308 * i, message.begin() + 17308 * i + c.fragments[i]));
                Receive(packets[i]);
                // Each fragment but the last returns false, since there is no complete message to
                // read yet. The 20000-byte message returns false for its last fragment too.
                EXPECT_EQ(Netchan_Process(&receiver, &msg), c.delivered && i + 1 == packets.size()) << c.length;
            }
            if (!c.delivered) {
                EXPECT_EQ(receiver.incomingSequence, 0);
                continue;
            }
            // A reassembled message has a different layout from a whole packet: only the sequence
            // word comes before the data, with no acknowledgement or qport, on either side.
            EXPECT_EQ(msg.cursize, c.length + 4);
            EXPECT_EQ(msg.readcount, 4);
            // The fragment flag is gone from the sequence word, or the last byte would be 0x80.
            const byte sequence[] = {1, 0, 0, 0};
            EXPECT_EQ(memcmp(buffer, sequence, 4), 0);
            EXPECT_EQ(std::vector<byte>(buffer + 4, buffer + msg.cursize), message) << c.length;
            EXPECT_EQ(receiver.incomingSequence, 1);
            // The next fragmented message has to start from an empty buffer.
            EXPECT_EQ(receiver.fragmentLength, 0);
        }
    }
}

TEST_F(NetChan, FragmentSendsPrintWithShowpackets) {
    Cvar_Set("showpackets", "1");
    netchan_t chan;
    Netchan_Setup(NS_SERVER, &chan, Loopback(), 0);
    std::vector<byte> message = Pattern(20000, 1);
    PrintCapture capture;
    Netchan_Transmit(&chan, 20000, message.data());
    // Sizes include the 8-byte server header and 4 bytes of fragment fields: 17308 + 12 = 17320
    // and 2692 + 12 = 2704.
    EXPECT_EQ(capture.Text(), "server send 17320 : s=1 ack=0 fragment=0,17308\n"
                              "server send 2704 : s=1 ack=0 fragment=17308,2692\n");
}

TEST_F(NetChan, DuplicatesAreRefusedAndGapsCounted) {
    Cvar_Set("showdrop", "1");
    netchan_t client, server;
    Netchan_Setup(NS_CLIENT, &client, Loopback(), 9029);
    Netchan_Setup(NS_SERVER, &server, Loopback(), 9029);
    const byte body[] = {1, 2, 3};

    // Setting the sequence by hand stands for lost packets: the server sees 5 and then 8, with
    // nothing between.
    client.outgoingSequence = 5;
    Netchan_Transmit(&client, 3, body);
    client.outgoingSequence = 8;
    Netchan_Transmit(&client, 3, body);
    auto packets = Drain(NS_SERVER);
    ASSERT_EQ(packets.size(), 2u);

    Receive(packets[0]);
    EXPECT_TRUE(Netchan_Process(&server, &msg));
    EXPECT_EQ(server.incomingSequence, 5);
    EXPECT_EQ(server.dropped, 4);  // 1 to 4 never came

    // Capturing starts only now, so anything printed about the first gap stays out of the
    // comparison.
    PrintCapture capture;
    Receive(packets[0]);
    EXPECT_FALSE(Netchan_Process(&server, &msg));
    EXPECT_EQ(capture.Text(), "loopback:Out of order packet 5 at 5\n");

    capture.Clear();
    Receive(packets[1]);
    EXPECT_TRUE(Netchan_Process(&server, &msg));
    EXPECT_EQ(capture.Text(), "loopback:Dropped 2 packets at 8\n");
    // dropped describes the latest packet and is not a running total: 8 - (5 + 1) = 2 replaces the
    // earlier 4.
    EXPECT_EQ(server.dropped, 2);
    EXPECT_EQ(server.incomingSequence, 8);
    EXPECT_EQ(MSG_ReadByte(&msg), 1);
}

// A fragment packet as the server side sends it.
std::vector<byte> FragmentPacket(int sequence, int start, int length, int claimedLength) {
    byte data[MAX_MSGLEN];
    msg_t m;
    MSG_Init(&m, data, sizeof(data));
    // Bit 31 marks a fragment. The server side sends no qport, so the fragment fields follow
    // directly after the second long.
    MSG_WriteLong(&m, sequence | static_cast<int>(1u << 31));
    MSG_WriteLong(&m, 0);
    MSG_WriteShort(&m, start);
    // Written separately from the real body length so that a test can make the two disagree.
    MSG_WriteShort(&m, claimedLength);
    std::vector<byte> body = Pattern(length, start);
    MSG_WriteData(&m, body.data(), length);
    return std::vector<byte>(data, data + m.cursize);
}

TEST_F(NetChan, BadFragmentsAreRefused) {
    Cvar_Set("showdrop", "1");
    struct Case {
        std::vector<byte> packet;
        const char *printed;
    };
    // In turn: a fragment starting at 100 when nothing has been gathered yet, one claiming 11
    // bytes but holding 10, and a packet of 6 bytes where the header alone needs 8.
    const Case cases[] = {
        {FragmentPacket(1, 100, 10, 10), "loopback:Dropped a message fragment\n"},
        {FragmentPacket(1, 0, 10, 11), "loopback:illegal fragment length\n"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, "loopback:Truncated packet header\n"},
    };
    for (const Case &c : cases) {
        netchan_t client;
        Netchan_Setup(NS_CLIENT, &client, Loopback(), 0);
        PrintCapture capture;
        Receive(c.packet);
        EXPECT_FALSE(Netchan_Process(&client, &msg));
        EXPECT_EQ(capture.Text(), c.printed);
        EXPECT_EQ(client.incomingSequence, 0);
    }
}

TEST_F(NetChan, ReassemblyNeverPassesTheMessageSize) {
    netchan_t client;
    Netchan_Setup(NS_CLIENT, &client, Loopback(), 0);
    // A full-size fragment means more will follow, so this one is stored but completes nothing.
    Receive(FragmentPacket(2, 0, FRAGMENT_SIZE, FRAGMENT_SIZE));
    EXPECT_FALSE(Netchan_Process(&client, &msg));
    Receive(FragmentPacket(2, FRAGMENT_SIZE, 101, 101));  // one byte over
    EXPECT_FALSE(Netchan_Process(&client, &msg));
    // The refused fragment, which would have made 17409 bytes, leaves the gathered part untouched,
    // so another fragment with the same start can still be accepted.
    EXPECT_EQ(client.fragmentLength, FRAGMENT_SIZE);

    // A whole message that fits the fragment buffer but not behind the
    // sequence word in the receiver's buffer.
    Receive(FragmentPacket(2, FRAGMENT_SIZE, 98, 98));
    PrintCapture capture;
    EXPECT_FALSE(Netchan_Process(&client, &msg));
    // 17308 + 98 = 17406 fits in 17408, but 4 more bytes for the sequence word make 17410. This
    // line is printed even though showdrop is off.
    EXPECT_EQ(capture.Text(), "loopback:fragmentLength 17406 > msg->maxsize\n");
    EXPECT_EQ(client.incomingSequence, 0);

    // A new sequence restarts reassembly.
    Receive(FragmentPacket(4, 0, 5, 5));
    // Five bytes is less than FRAGMENT_SIZE, so a single fragment completes the message: 5 + 4 = 9
    // bytes.
    EXPECT_TRUE(Netchan_Process(&client, &msg));
    EXPECT_EQ(msg.cursize, 9);
    EXPECT_EQ(client.incomingSequence, 4);
}

// --- Loopback rings ---------------------------------------------------------------------

TEST_F(NetChan, PacketsAcrossTheRingsEndArriveIntact) {
    // Move the ring's positions round more than twice with odd sizes, reading
    // each packet back before the next.
    for (int i = 0; i < 12; i++) {
        std::vector<byte> packet = Pattern(MAX_MSGLEN - 1 - i * 997, i);
        Send(NS_CLIENT, packet);
        auto packets = Drain(NS_SERVER);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0], packet) << i;
    }
}

TEST_F(NetChan, LengthWordNeverStraddlesTheEnd) {
    // From an empty ring, fill the ring up to `gap` bytes before its end (each
    // packet read back at once), then send one more: with fewer than four
    // bytes left its length word goes to the start; with four or more the
    // data wraps.
    for (int gap : {1, 2, 3, 4, 5}) {
        // A new block puts the ring's positions back at the start, which the arithmetic on
        // remaining relies on.
        Netchan_Shutdown();
        Netchan_Init(0);
        int remaining = LOOPBACK_RING_SIZE - gap;
        while (remaining > 0) {
            int length = remaining - 4 < MAX_MSGLEN ? remaining - 4 : MAX_MSGLEN;
            // A leftover of 1 to 3 bytes could not hold a length word. Sending 4 bytes less leaves
            // 5 to 7, enough for a last packet of 1 to 3 bytes that ends exactly at the gap.
            if (remaining - (length + 4) > 0 && remaining - (length + 4) < 4)
                length -= 4;  // leave room for the next length word
            Send(NS_SERVER, Pattern(length, remaining));
            ASSERT_EQ(Drain(NS_CLIENT).size(), 1u);
            remaining -= length + 4;
        }
        // With a gap of 4 the length word fills the end and all data goes to the start; with 5,
        // one data byte stays at the end and 99 wrap. The second packet shows that reader and
        // writer still agree on the position afterwards.
        std::vector<byte> packet = Pattern(100, gap);
        Send(NS_SERVER, packet);
        Send(NS_SERVER, packet);
        auto packets = Drain(NS_CLIENT);
        ASSERT_EQ(packets.size(), 2u) << gap;
        EXPECT_EQ(packets[0], packet) << gap;
        EXPECT_EQ(packets[1], packet) << gap;
    }
}

TEST_F(NetChan, FullRingRefusesAPacketAndKeepsTheQueue) {
    std::vector<std::vector<byte>> sent;
    // Four of the largest packets with their length words take 4 * (17408 + 4) = 69648 bytes, and
    // the ring has no room for a fifth.
    for (int i = 0; i < 4; i++) {
        sent.push_back(Pattern(MAX_MSGLEN, i));
        Send(NS_CLIENT, sent.back());
    }
    PrintCapture capture;
    Send(NS_CLIENT, Pattern(MAX_MSGLEN, 9));
    // One byte over the limit is reported as too large, not as a full queue, although the ring is
    // full at this point.
    Send(NS_CLIENT, Pattern(MAX_MSGLEN + 1, 9));
    std::string printed = capture.Text();
    EXPECT_NE(printed.find("loopback queue to the server is full, dropped a packet of 17408 bytes"), std::string::npos);
    EXPECT_NE(printed.find("loopback packet of 17409 bytes for the server is too large"), std::string::npos);

    EXPECT_TRUE(Drain(NS_CLIENT).empty());  // the other side's queue
    auto packets = Drain(NS_SERVER);
    ASSERT_EQ(packets.size(), 4u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(packets[i], sent[i]) << i;
}

TEST_F(NetChan, PacketLargerThanTheReadersBufferIsSkipped) {
    Send(NS_SERVER, Pattern(300, 1));
    std::vector<byte> small = Pattern(200, 2);
    Send(NS_SERVER, small);
    byte little[256];
    msg_t m;
    MSG_Init(&m, little, sizeof(little));
    netadr_t from;
    PrintCapture capture;
    // One call passes over the 300-byte packet, which does not fit in 256 bytes, and returns the
    // one behind it. The skipped packet is used up, so the queue is empty afterwards.
    ASSERT_TRUE(NET_GetLoopPacket(NS_CLIENT, &from, &m));
    EXPECT_NE(capture.Text().find("loopback packet of 300 bytes for the client is larger"), std::string::npos);
    EXPECT_EQ(m.cursize, 200);
    EXPECT_EQ(memcmp(little, small.data(), 200), 0);
    EXPECT_FALSE(NET_GetLoopPacket(NS_CLIENT, &from, &m));
}

TEST_F(NetChan, NothingArrivesWhileTheRingsAreGone) {
    Send(NS_CLIENT, Pattern(10, 1));
    Netchan_Shutdown();
    netadr_t from;
    EXPECT_FALSE(NET_GetLoopPacket(NS_SERVER, &from, &msg));
    Netchan_Init(0);
    // The packet sent before the shutdown is lost with the old rings and does not reappear.
    EXPECT_FALSE(NET_GetLoopPacket(NS_SERVER, &from, &msg));  // a new, empty block
}

TEST_F(NetChan, OnlyTheLoopbackIsSent) {
    // A zeroed address is not a loopback address, so the packet must be dropped and not queued for
    // the other side.
    netadr_t nowhere{};
    const byte data[] = {1, 2, 3, 4};
    NET_SendPacket(NS_CLIENT, 4, data, nowhere);
    EXPECT_TRUE(Drain(NS_SERVER).empty());
}

// --- Connectionless packets and addresses -------------------------------------------------

TEST_F(NetChan, OutOfBandTextHasThePrefixAndNoTerminator) {
    Cvar_Set("showpackets", "1");
    PrintCapture capture;
    NET_OutOfBandPrint(NS_SERVER, Loopback(), "%s", "connectResponse");
    // Four 0xFF bytes and 15 characters make 19; a terminator would have made it 20.
    EXPECT_EQ(capture.Text(), "send packet   19\n");
    auto packets = Drain(NS_CLIENT);
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_EQ(packets[0].size(), 19u);
    EXPECT_EQ(std::string(packets[0].begin(), packets[0].begin() + 4), "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(std::string(packets[0].begin() + 4, packets[0].end()), "connectResponse");
}

TEST_F(NetChan, OutOfBandTextIsCutToThePacketBuffer) {
    std::string text(MAX_MSGLEN + 50, 'a');
    NET_OutOfBandPrint(NS_CLIENT, Loopback(), "%s", text.c_str());
    auto packets = Drain(NS_SERVER);
    ASSERT_EQ(packets.size(), 1u);
    // The range allows for one byte being given up to a terminator while the text is formatted.
    EXPECT_LE(packets[0].size(), static_cast<size_t>(MAX_MSGLEN));
    EXPECT_GE(packets[0].size(), static_cast<size_t>(MAX_MSGLEN - 1));
}

TEST(NetAdr, StringsAndComparisons) {
    netadr_t adr;
    EXPECT_TRUE(NET_StringToAdr("localhost", &adr));
    EXPECT_EQ(adr.type, NA_LOOPBACK);
    EXPECT_EQ(adr.port, 0);
    EXPECT_STREQ(NET_AdrToString(adr), "loopback");
    // Only the exact lower-case name is accepted: other case, a trailing space, a numeric address
    // and an empty string all fail.
    for (const char *text : {"LOCALHOST", "localhost ", "127.0.0.1", ""}) {
        netadr_t other;
        EXPECT_FALSE(NET_StringToAdr(text, &other)) << text;
        // other starts uninitialised, so this shows that a failed call still sets the type.
        EXPECT_EQ(other.type, NA_BAD);
    }

    netadr_t bad{};
    EXPECT_TRUE(NET_CompareAdr(adr, adr));
    EXPECT_TRUE(NET_CompareBaseAdr(adr, adr));
    EXPECT_FALSE(NET_CompareAdr(adr, bad));
    EXPECT_FALSE(NET_IsLocalAddress(bad));
    PrintCapture capture;
    // Two bad addresses do not count as equal, even when identical, and each comparison prints a
    // complaint.
    EXPECT_FALSE(NET_CompareAdr(bad, bad));
    EXPECT_FALSE(NET_CompareBaseAdr(bad, bad));
    EXPECT_EQ(capture.Text(), "NET_CompareAdr: bad address type\nNET_CompareBaseAdr: bad address type\n");
    EXPECT_STREQ(netsrcString[NS_CLIENT], "client");
    EXPECT_STREQ(netsrcString[NS_SERVER], "server");
}

}  // namespace
