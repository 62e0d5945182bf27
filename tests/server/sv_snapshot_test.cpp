// Snapshots: what each client state is sent, decoding, delta depth, removed
// entities, the entity ring's limits and wrap, the closed portal, the sight
// test and portal entities. Fixture: the server tests' scratch install tree
// and scripted loopback client; a scripted client game in cgvm answers the
// view origin and angles.
#include "tests/server/support/sv_fixture.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "client/client.h"
#include "common/cvar.h"

namespace {

// Each helper runs on the one before: NextMessages runs a frame and parses what arrived,
// NextSnapshot insists that this was a single message, and Acknowledge names the last message
// received as the base for the next delta. Setup loads a map first, because the tests need a
// running server before a client can connect.
class SvSnapshotTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        StartMap();
    }
    // The next game frame's messages to the client, parsed.
    std::vector<ParsedMessage> NextMessages(ScriptedClient &client, int msec = 50) {
        Frame(msec);
        std::vector<ParsedMessage> parsed;
        for (const std::vector<byte> &m : client.ReceiveMessages())
            parsed.push_back(SvParseMessage(m));
        return parsed;
    }
    ParsedMessage NextSnapshot(ScriptedClient &client) {
        std::vector<ParsedMessage> messages = NextMessages(client);
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value. With no message the caller gets a default ParsedMessage and its own checks fail,
        // instead of an index into an empty vector.
        EXPECT_EQ(messages.size(), 1u);
        return messages.empty() ? ParsedMessage{} : messages[0];
    }
    // Acknowledges the last message, so the next snapshot is a delta from it.
    void Acknowledge(ScriptedClient &client, int newest) {
        // The command carries the current server time, and newest is its number. EnterWorld leaves
        // command 2 as the last one used, so a test's first call passes 3 and its second 4.
        usercmd_s cmd = {};
        cmd.serverTime = sv.time;
        client.SendMove(sv.serverId, newest, {cmd}, -1, client.lastMessage);
    }
    static bool Lists(const ParsedMessage &m, int number) {
        // A removal entry carries the entity's number too, so the number alone doesn't prove that
        // the entity is present.
        return std::any_of(m.entities.begin(), m.entities.end(),
                           [&](const ParsedEntity &e) { return e.number == number && !e.removed; });
    }
    // Builds a bare 8-unit cube in the given slot, overwriting whatever the slot held. Flags that
    // don't affect linking may be changed on the returned entity afterwards.
    gentity_s *Marker(int number, const vec3_t at, int svFlags = 0) {
        gentity_s *e = SV_GentityNum(number);
        memset(e, 0, sizeof(gentity_s));
        e->inuse = 1;
        e->s.number = number;
        e->svFlags = svFlags;
        VectorSet(e->mins, -4, -4, -4);
        VectorSet(e->maxs, 4, 4, 4);
        VectorCopy(at, e->currentOrigin);
        // num_entities is a count, so slot 20 needs it to be at least 21. It is only ever raised
        // here.
        if (number >= ge->num_entities)
            ge->num_entities = number + 1;
        // Linking comes last because it works from the origin and bounds set above.
        SV_LinkEntity(e);
        return e;
    }
};

TEST_F(SvSnapshotTest, WhatEachStateOfTheClientIsSent) {
    ScriptedClient client;
    client.Connect();
    client.ReceiveTexts();
    Frame(50);
    std::vector<std::vector<byte>> raw = client.ReceiveRaw();
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].size(), 8u) << "connected: the bare channel header";

    // This first move, sent with server id 0, is what takes the client from connected to primed.
    // The replies are then discarded so that the next count covers one frame only.
    client.SendMove(0, 1, {usercmd_s{}});
    client.ReceiveRaw();
    ASSERT_EQ(svs.clients->state, CS_PRIMED);
    Frame(50);
    raw = client.ReceiveRaw();
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].size(), 8u) << "primed: the bare channel header";

    svs.clients->state = CS_ZOMBIE;
    Frame(50);
    EXPECT_TRUE(client.ReceiveRaw().empty()) << "a zombie gets nothing";
}

TEST_F(SvSnapshotTest, AnActiveClientGetsASnapshotItCanDecode) {
    ScriptedClient client;
    EnterWorld(client);
    client.ReceiveRaw();
    ParsedMessage snap = NextSnapshot(client);
    ASSERT_TRUE(snap.snapshot);
    EXPECT_FALSE(snap.bad);
    EXPECT_EQ(snap.serverTime, sv.time);
    // Sending has already advanced outgoingSequence, so the message just received is one behind
    // it.
    EXPECT_EQ(snap.messageNum, svs.clients->netchan.outgoingSequence - 1);
    // A delta of 0 means a full snapshot, with no earlier message needed to decode it.
    EXPECT_EQ(snap.delta, 0);
    EXPECT_EQ(snap.userCommand, 2);
    // Sent frames are kept in a ring of 16, so the low four bits of the message number find the
    // record. Message 18, for example, is in slot 2.
    EXPECT_EQ(snap.areabits.size(), static_cast<size_t>(svs.clients->frames[snap.messageNum & 15].areabytes));
    EXPECT_FLOAT_EQ(snap.ps.origin[0], -128) << "the player state, from the start spot";
    ASSERT_FALSE(snap.entities.empty());
    EXPECT_EQ(snap.entities[0].number, 0) << "the client's own entity first";
    const entityState_s &ring = svs.snapshotEntities[snap.entities[0].ringIndex];
    EXPECT_EQ(ring.number, 0);
    // The view origin is the eyes of the player state.
    EXPECT_FLOAT_EQ(svs.clients->gentity->client->serverViewOrg[2], 25 + 26);
}

TEST_F(SvSnapshotTest, DeltasReachTwelveMessagesBackAndNoFurther) {
    ScriptedClient client;
    EnterWorld(client);
    // Enough frames that both 12 and 13 messages back name a message that was really sent.
    for (int i = 0; i < 14; i++)
        NextMessages(client);
    for (int back : {12, 13}) {
        SCOPED_TRACE(back);
        // Before the frame, outgoingSequence is the number of the message about to go out. At 20,
        // going 12 back makes message 8 the base, while 13 back asks for message 7 and gets a full
        // snapshot. It is recomputed on each pass because the sequence has moved on.
        svs.clients->deltaMessage = svs.clients->netchan.outgoingSequence - back;
        ParsedMessage snap = NextSnapshot(client);
        EXPECT_EQ(snap.delta, back == 12 ? 12 : 0);
    }
}

TEST_F(SvSnapshotTest, ARemovedEntityIsSentOnce) {
    ScriptedClient client;
    EnterWorld(client);
    const vec3_t inRoomA = {-200, 60, 24};
    gentity_s *m = Marker(20, inRoomA);
    ParsedMessage snap = NextSnapshot(client);
    ASSERT_TRUE(Lists(snap, 20));
    // The base must be a snapshot that lists entity 20, or there would be nothing to remove.
    Acknowledge(client, 3);
    SV_UnlinkEntity(m);
    snap = NextSnapshot(client);
    ASSERT_NE(snap.delta, 0);
    auto removal =
        std::find_if(snap.entities.begin(), snap.entities.end(), [](const ParsedEntity &e) { return e.number == 20; });
    ASSERT_NE(removal, snap.entities.end());
    EXPECT_TRUE(removal->removed);
    // Acknowledging the removal makes a snapshot without entity 20 the new base.
    Acknowledge(client, 4);
    snap = NextSnapshot(client);
    // Without this the next check would prove little, since a full snapshot has no removals in it
    // either.
    EXPECT_NE(snap.delta, 0);
    EXPECT_TRUE(
        std::none_of(snap.entities.begin(), snap.entities.end(), [](const ParsedEntity &e) { return e.number == 20; }));
}

TEST_F(SvSnapshotTest, AClientWhoseEntityAsksForNoMessagesStillAdvancesTheRing) {
    ScriptedClient client;
    EnterWorld(client);
    client.ReceiveRaw();
    svs.clients->gentity->svFlags |= SVF_BOT;
    int ring = svs.nextSnapshotEntities;
    int counter = sv.snapshotCounter;
    Frame(50);
    EXPECT_TRUE(client.ReceiveRaw().empty());
    // The snapshot is still built and takes ring slots; only the sending is skipped.
    EXPECT_GT(svs.nextSnapshotEntities, ring);
    EXPECT_EQ(sv.snapshotCounter, counter + 1);
    svs.clients->gentity->svFlags &= ~SVF_BOT;
}

TEST_F(SvSnapshotTest, AClosedPortalHidesTheOtherRoom) {
    ScriptedClient client;
    EnterWorld(client);
    const vec3_t inRoomB = {128, 60, 24};
    Marker(20, inRoomB);
    EXPECT_FALSE(Lists(NextSnapshot(client), 20));
    SvCommand("tg_door open");
    EXPECT_TRUE(Lists(NextSnapshot(client), 20));
    SvCommand("tg_door close");
    EXPECT_FALSE(Lists(NextSnapshot(client), 20));
    // Broadcast entities pass closed portals; permanent ones are never listed.
    Marker(21, inRoomB, SVF_BROADCAST);
    gentity_s *permanent = Marker(22, inRoomB, SVF_BROADCAST);
    // Entities 21 and 22 differ only in this flag, so it alone accounts for 22 being left out.
    permanent->s.eFlags = EF_PERMANENT;
    ParsedMessage snap = NextSnapshot(client);
    EXPECT_TRUE(Lists(snap, 21));
    EXPECT_FALSE(Lists(snap, 22));
}

TEST_F(SvSnapshotTest, AFrameTakesAtMostTheRingsSlots) {
    ScriptedClient client;
    EnterWorld(client);
    const vec3_t at = {-200, 60, 24};
    for (int i = 20; i < 620; i++)
        Marker(i, at, SVF_BROADCAST);
    // The counter goes up by one a frame, so two passes cover both an odd and an even value.
    for (int i = 0; i < 2; i++) {
        int ring = svs.nextSnapshotEntities;
        ParsedMessage snap = NextSnapshot(client);
        int taken = svs.nextSnapshotEntities - ring;
        EXPECT_LE(taken, MAX_SNAPSHOT_ENTITIES);
        // An odd counter keeps one slot back.
        EXPECT_EQ(taken, (sv.snapshotCounter & 1) ? MAX_SNAPSHOT_ENTITIES - 1 : MAX_SNAPSHOT_ENTITIES);
        EXPECT_EQ(static_cast<int>(snap.entities.size()), taken);
    }
}

TEST_F(SvSnapshotTest, TheRingIndexWrapsCleanly) {
    ScriptedClient client;
    EnterWorld(client);
    // The index reaches INT_MAX after one step. A plain increment past that could go negative, and
    // so would its remainder, which the lower bound below would catch.
    svs.nextSnapshotEntities = INT_MAX - 1;
    ParsedMessage snap = NextSnapshot(client);
    ASSERT_FALSE(snap.entities.empty());
    for (const ParsedEntity &e : snap.entities) {
        EXPECT_GE(e.ringIndex, 0);
        EXPECT_LT(e.ringIndex, MAX_SNAPSHOT_ENTITIES);
        EXPECT_EQ(svs.snapshotEntities[e.ringIndex].number, e.number);
    }
}

TEST_F(SvSnapshotTest, ASightLevelOutsideTheTableIsClamped) {
    ScriptedClient client;
    EnterWorld(client);
    playerState_s *ps = svs.clients->gentity->client;
    ps->forcePowersActive |= 1 << 15;
    int level = 1000000;
    // The offset is in bytes, hence the char pointer, and memcpy writes the int without relying on
    // alignment or type.
    memcpy(reinterpret_cast<char *>(ps) + PS_SIGHT_LEVEL_OFFSET, &level, sizeof(level));
    EXPECT_TRUE(NextSnapshot(client).snapshot);
    // The snapshot above tried a level far too high; this call tries one below zero.
    EXPECT_EQ(SV_PlayerCanSeeEnt(SV_GentityNum(1), -7), 0) << "no client game gives a view here";
    ps->forcePowersActive = 0;
}

// A client game that looks from a given point in a given direction.
vec3_t viewOrigin, viewAngles;
// The signature has to match vmMain_t, which leaves no room for a context pointer, so the view is
// passed in through the two globals. The first argument is the address of the vector to fill, and
// a return of 1 says that a view was given.
intptr_t AnswerView(intptr_t command, intptr_t a0, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                    intptr_t, intptr_t) {
    float *out = reinterpret_cast<float *>(a0);
    if (command == CG_GET_VIEW_ORIGIN)
        VectorCopy(viewOrigin, out);
    else if (command == CG_GET_VIEW_ANGLES)
        VectorCopy(viewAngles, out);
    else
        return 0;
    return 1;
}

TEST_F(SvSnapshotTest, TheSightTestSendsWhatIsNearOrAheadWithinRange) {
    ScriptedClient client;
    EnterWorld(client);
    // Kept so the real entry point can be put back at the end. The checks in this test's body
    // after the swap are EXPECTs, so a failed one doesn't skip the restore.
    vmMain_t module = cgvm;
    cgvm = AnswerView;
    playerState_s *ps = svs.clients->gentity->client;
    struct Case {
        const char *name;
        int level;
        float viewX, yaw;
        int eFlags;
        bool sent;
    };
    // The viewer stands in room A, the marker in room B behind the closed
    // door: only the sight test can send it.
    const Case cases[] = {
        {"ahead within range", 1, -128, 0, 0, true},
        {"behind", 1, -128, 180, 0, false},
        {"no range at level 0", 0, -128, 0, 0, false},
        {"near, though behind", 1, -60, 180, 0, true},
        {"no distance rules: behind stays unseen", 1, -60, 180, EF_IN_ATST, false},
        {"no distance rules: ahead is seen", 1, -60, 0, EF_IN_ATST, true},
        {"a level past the table counts as the last", 77, -128, 0, 0, true},
    };
    const vec3_t inRoomB = {60, 0, 40};
    gentity_s *m = Marker(20, inRoomB);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ps->forcePowersActive = 1 << 15;
        memcpy(reinterpret_cast<char *>(ps) + PS_SIGHT_LEVEL_OFFSET, &c.level, sizeof(c.level));
        VectorSet(viewOrigin, c.viewX, 0, 40);
        VectorSet(viewAngles, 0, c.yaw, 0);
        m->s.eFlags = c.eFlags;
        EXPECT_EQ(Lists(NextSnapshot(client), 20), c.sent);
        // The direct call gets the same unclamped level and must agree with the snapshot.
        EXPECT_EQ(SV_PlayerCanSeeEnt(m, c.level), c.sent);
    }
    ps->forcePowersActive = 0;
    // The last case left the marker ahead and visible, so clearing the power is the only change.
    EXPECT_FALSE(Lists(NextSnapshot(client), 20)) << "without the power the door hides it";
    cgvm = module;
}

TEST_F(SvSnapshotTest, APortalEntitySendsWhatItsSecondOriginSees) {
    ScriptedClient client;
    EnterWorld(client);
    const vec3_t inRoomA = {-200, 60, 40}, inRoomB = {128, 60, 40};
    Marker(20, inRoomB);
    gentity_s *portal = Marker(21, inRoomA);
    // With the flag still unset, entity 21 is an ordinary marker and room B stays hidden.
    EXPECT_FALSE(Lists(NextSnapshot(client), 20));
    portal->svFlags = SVF_PORTAL;
    // The second origin is in room B, 60 units from marker 20, while the portal entity itself
    // stays in room A where the client can see it.
    VectorSet(portal->s.origin2, 128, 0, 40);
    ParsedMessage snap = NextSnapshot(client);
    EXPECT_TRUE(Lists(snap, 21));
    EXPECT_TRUE(Lists(snap, 20)) << "seen through the portal's view";
}

}  // namespace
