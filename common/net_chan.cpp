// The loopback transport and the sequenced channel: two packet rings in one
// zone block (index 0 carries packets to the client, 1 to the server), the
// loopback address, connectionless text packets, and netchan_t's sequence,
// acknowledgement and fragmentation of long messages.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "common/zone.h"

// Moves messages between the in-process client and server. Netchan_Transmit puts a sequence header
// on a message, splits a long one into fragments and hands each packet to NET_SendPacket, which
// queues it in the other side's ring. NET_GetLoopPacket takes packets out in the order they went
// in, and Netchan_Process then checks the sequence, rebuilds fragments and leaves the read
// position at the message itself. Netchan_Init has to run before anything is sent, since it
// creates the rings and the cvars that the sending code reads.
constexpr unsigned int FRAGMENT_BIT = 1u << 31;

// A packet in a ring is a length word in host order and its bytes.
struct loopback_t {
    byte data[LOOPBACK_RING_SIZE];
    int get;   // next byte to read
    int send;  // next byte to write; the ring is empty when get == send
};

// Null before Netchan_Init and after Netchan_Shutdown; NET_GetLoopPacket treats null as an empty
// queue.
static loopback_t *loopbacks;

static cvar_t *showpackets;
static cvar_t *showdrop;
// The channel number a client puts in its headers. Netchan_WriteHeader takes it from this cvar,
// not from the channel's qport.
static cvar_t *net_qport;

const char *const netsrcString[2] = {"client", "server"};

// A repeated call keeps the existing rings and whatever is queued in them. The port is cut to 16
// bits because the header carries it as a short.
void Netchan_Init(int port) {
    if (!loopbacks)
        loopbacks = static_cast<loopback_t *>(Z_Malloc(2 * sizeof(loopback_t), TAG_NEWDEL, 1));
    showpackets = Cvar_Get("showpackets", "0", 0);
    showdrop = Cvar_Get("showdrop", "0", 0);
    net_qport = Cvar_Get("net_qport", va("%i", port & 0xffff), CVAR_WRITE_PROTECTED);
}

void Netchan_Shutdown() {
    if (loopbacks) {
        Z_Free(loopbacks);
        // Null lets a later Netchan_Init allocate the rings again.
        loopbacks = nullptr;
    }
}

void Netchan_Setup(netsrc_t sock, netchan_t *chan, netadr_t address, int channelPort) {
    memset(chan, 0, sizeof(*chan));
    chan->sock = sock;
    chan->remoteAddress = address;
    chan->qport = channelPort;
    // The cleared incomingSequence is 0 and the receiver wants a number above it, so the first
    // packet has to be 1; a packet numbered 0 would be refused as old.
    chan->outgoingSequence = 1;
}

// --- Sending ---------------------------------------------------------------------

// Sequence and acknowledgement, then the client's channel number.
static void Netchan_WriteHeader(const netchan_t *chan, msg_t *send, unsigned int sequence) {
    MSG_WriteLong(send, static_cast<int>(sequence));
    MSG_WriteLong(send, chan->incomingSequence);
    if (chan->sock == NS_CLIENT)
        MSG_WriteShort(send, net_qport->integer);
}

// Sends one message under one sequence number, whole or in fragments. With a fragment size of
// 17308, a message of 17307 bytes goes out whole, while 17308 bytes become a full fragment and an
// empty one. The 100 bytes between FRAGMENT_SIZE and MAX_MSGLEN leave room for the header, at most
// 14 bytes: two longs and up to three shorts.
void Netchan_Transmit(netchan_t *chan, int length, const byte *data) {
    byte buffer[MAX_MSGLEN];
    msg_t send;

    if (length < FRAGMENT_SIZE) {
        MSG_Init(&send, buffer, sizeof(buffer));
        Netchan_WriteHeader(chan, &send, chan->outgoingSequence);
        MSG_WriteData(&send, data, length);
        NET_SendPacket(chan->sock, send.cursize, send.data, chan->remoteAddress);
        if (showpackets->integer)
            Com_Printf("%s send %4i : s=%i ack=%i\n", netsrcString[chan->sock], send.cursize, chan->outgoingSequence,
                       chan->incomingSequence);
        chan->outgoingSequence++;
        return;
    }

    // Every fragment but the last is full, so a length that is a multiple of
    // the fragment size ends with an empty one.
    int start = 0;
    int fragmentLength;
    // A message of 20000 bytes gives a fragment of 17308 bytes at start 0 and one of 2692 at start
    // 17308. The short one ends the loop here and tells the receiver that the message is complete.
    do {
        fragmentLength = length - start < FRAGMENT_SIZE ? length - start : FRAGMENT_SIZE;
        MSG_Init(&send, buffer, sizeof(buffer));
        Netchan_WriteHeader(chan, &send, static_cast<unsigned int>(chan->outgoingSequence) | FRAGMENT_BIT);
        MSG_WriteShort(&send, start);
        MSG_WriteShort(&send, fragmentLength);
        MSG_WriteData(&send, data + start, fragmentLength);
        NET_SendPacket(chan->sock, send.cursize, send.data, chan->remoteAddress);
        if (showpackets->integer)
            Com_Printf("%s send %4i : s=%i ack=%i fragment=%i,%i\n", netsrcString[chan->sock], send.cursize,
                       chan->outgoingSequence, chan->incomingSequence, start, fragmentLength);
        start += fragmentLength;
    } while (fragmentLength == FRAGMENT_SIZE);
    // Raised once for the whole message, because the receiver groups fragments by their common
    // sequence number.
    chan->outgoingSequence++;
}

// --- Receiving -------------------------------------------------------------------

static bool Netchan_Verbose() { return showdrop->integer || showpackets->integer; }

// Returns true when msg holds a complete message with readcount at its first byte after the
// header. False covers refused packets and also a fragment that was stored while more are
// expected. The header must be read in the order Netchan_WriteHeader wrote it.
bool Netchan_Process(netchan_t *chan, msg_t *msg) {
    MSG_BeginReading(msg);
    unsigned int sequence = static_cast<unsigned int>(MSG_ReadLong(msg));
    int acknowledge = MSG_ReadLong(msg);
    if (chan->sock == NS_SERVER)
        MSG_ReadShort(msg);  // the channel number, matched by the server's packet entry

    bool fragmented = (sequence & FRAGMENT_BIT) != 0;
    int fragmentStart = 0;
    int fragmentLength = 0;
    if (fragmented) {
        sequence &= ~FRAGMENT_BIT;
        fragmentStart = MSG_ReadShort(msg);
        fragmentLength = MSG_ReadShort(msg);
    }
    // A packet shorter than its header would read as a huge sequence and
    // shut the channel to every later packet.
    if (msg->readcount > msg->cursize) {
        if (Netchan_Verbose())
            Com_Printf("%s:Truncated packet header\n", NET_AdrToString(chan->remoteAddress));
        return false;
    }
    int seq = static_cast<int>(sequence);

    if (showpackets->integer) {
        if (fragmented)
            Com_Printf("%s recv %4i : s=%i ack=%i fragment=%i,%i\n", netsrcString[chan->sock], msg->cursize, seq,
                       acknowledge, fragmentStart, fragmentLength);
        else
            Com_Printf("%s recv %4i : s=%i ack=%i\n", netsrcString[chan->sock], msg->cursize, seq, acknowledge);
    }

    // Refuses duplicates as well as late packets. Fragments of one message all pass, since
    // incomingSequence does not move until the last of them is in.
    if (seq <= chan->incomingSequence) {
        if (Netchan_Verbose())
            Com_Printf("%s:Out of order packet %i at %i\n", NET_AdrToString(chan->remoteAddress), seq,
                       chan->incomingSequence);
        return false;
    }

    // After packet 5, packet 8 gives 8 - 6 = 2 dropped.
    chan->dropped = seq - (chan->incomingSequence + 1);
    if (chan->dropped > 0 && Netchan_Verbose())
        Com_Printf("%s:Dropped %i packets at %i\n", NET_AdrToString(chan->remoteAddress), chan->dropped, seq);

    if (!fragmented) {
        chan->incomingSequence = seq;
        chan->incomingAcknowledged = acknowledge;
        return true;
    }

    // A fragment of another message abandons whatever was gathered for the previous one.
    if (seq != chan->fragmentSequence) {
        chan->fragmentSequence = seq;
        chan->fragmentLength = 0;
    }
    // Fragments are accepted strictly in order: each must start where the gathered bytes end. Once
    // one is lost, the later ones no longer fit and the message stays incomplete until a new
    // sequence number resets the buffer.
    if (fragmentStart != chan->fragmentLength) {
        if (Netchan_Verbose())
            Com_Printf("%s:Dropped a message fragment\n", NET_AdrToString(chan->remoteAddress));
        return false;
    }
    // The length comes from the packet, so it is held against both the bytes really present in the
    // packet and the room left in fragmentBuffer before the copy.
    if (fragmentLength < 0 || msg->readcount + fragmentLength > msg->cursize ||
        chan->fragmentLength + fragmentLength > MAX_MSGLEN) {
        if (Netchan_Verbose())
            Com_Printf("%s:illegal fragment length\n", NET_AdrToString(chan->remoteAddress));
        return false;
    }
    memcpy(chan->fragmentBuffer + chan->fragmentLength, msg->data + msg->readcount, fragmentLength);
    chan->fragmentLength += fragmentLength;
    // A full fragment means that another follows, even if that one is empty.
    if (fragmentLength == FRAGMENT_SIZE)
        return false;

    // The whole message goes behind a copy of the sequence word.
    if (chan->fragmentLength + 4 > msg->maxsize) {
        Com_Printf("%s:fragmentLength %i > msg->maxsize\n", NET_AdrToString(chan->remoteAddress), chan->fragmentLength);
        return false;
    }
    for (int i = 0; i < 4; i++)
        msg->data[i] = static_cast<byte>(sequence >> (8 * i));
    memcpy(msg->data + 4, chan->fragmentBuffer, chan->fragmentLength);
    msg->cursize = chan->fragmentLength + 4;
    // Puts the reader just past the sequence word and on a byte boundary, as if the message had
    // arrived in one packet.
    msg->readcount = 4;
    msg->bit = 0;
    chan->fragmentLength = 0;
    chan->incomingSequence = seq;
    chan->incomingAcknowledged = acknowledge;
    return true;
}

// --- Loopback rings ----------------------------------------------------------------

// A length word never straddles the ring's end: with fewer than four bytes
// left it goes to the start.
static int NET_LengthWordPosition(int position) { return position > LOOPBACK_RING_SIZE - 4 ? 0 : position; }

// Adding the ring size keeps the difference positive after a wrap: send 100 and get 69600 give 164
// bytes.
static int NET_RingUsed(const loopback_t *loop) {
    return (loop->send - loop->get + LOOPBACK_RING_SIZE) % LOOPBACK_RING_SIZE;
}

// Queues a packet for the other side: sock ^ 1 turns the client's 0 into the server's ring 1 and
// back. A packet that is too large or finds no room is dropped with a warning, and the ring stays
// unchanged.
void NET_SendLoopPacket(netsrc_t sock, int length, const void *data, netadr_t to) {
    loopback_t *loop = &loopbacks[sock ^ 1];
    if (length < 0 || length > MAX_MSGLEN) {
        Com_Printf(S_COLOR_YELLOW "WARNING: loopback packet of %i bytes for the %s is too large, dropped\n", length,
                   netsrcString[sock ^ 1]);
        return;
    }
    int wordAt = NET_LengthWordPosition(loop->send);
    // Bytes skipped at the ring's end count as used: with send at 69662 the packet needs 2 + 4 +
    // length.
    int needed = (wordAt == loop->send ? 0 : LOOPBACK_RING_SIZE - loop->send) + 4 + length;
    // One byte stays free so that a full ring never looks empty.
    if (NET_RingUsed(loop) + needed >= LOOPBACK_RING_SIZE) {
        Com_Printf(S_COLOR_YELLOW "WARNING: loopback queue to the %s is full, dropped a packet of %i bytes\n",
                   netsrcString[sock ^ 1], length);
        return;
    }
    memcpy(loop->data + wordAt, &length, 4);
    int start = (wordAt + 4) % LOOPBACK_RING_SIZE;
    // Unlike the length word, the bytes may wrap. With start 69000 and length 1000, 664 bytes go
    // to the end and 336 to the beginning; without a wrap the second copy is empty.
    int first = LOOPBACK_RING_SIZE - start < length ? LOOPBACK_RING_SIZE - start : length;
    memcpy(loop->data + start, data, first);
    memcpy(loop->data, static_cast<const byte *>(data) + first, length - first);
    loop->send = (start + length) % LOOPBACK_RING_SIZE;
}

// Takes the oldest packet queued for sock. It sets the data and cursize but not the read position,
// which Netchan_Process resets through MSG_BeginReading.
bool NET_GetLoopPacket(netsrc_t sock, netadr_t *from, msg_t *msg) {
    if (!loopbacks)  // before the channel starts or after it stops nothing is queued
        return false;
    loopback_t *loop = &loopbacks[sock];
    while (loop->get != loop->send) {
        int wordAt = NET_LengthWordPosition(loop->get);
        // The most bytes this packet can have: what is queued, less the skipped tail and the
        // length word.
        int available = NET_RingUsed(loop) - (wordAt == loop->get ? 0 : LOOPBACK_RING_SIZE - loop->get) - 4;
        int length;
        memcpy(&length, loop->data + wordAt, 4);
        if (length < 0 || length > available) {
            // Emptying the queue before raising the error keeps the next call from meeting the
            // same bad length.
            loop->get = loop->send;
            Com_Error(ERR_DROP, "NET_GetLoopPacket: bad packet length %i in the %s queue", length, netsrcString[sock]);
        }
        int start = (wordAt + 4) % LOOPBACK_RING_SIZE;
        // Moved on before the size check, so a packet too large for msg is passed over and the
        // loop tries the next one.
        loop->get = (start + length) % LOOPBACK_RING_SIZE;
        if (length > msg->maxsize) {
            Com_Printf(S_COLOR_YELLOW "WARNING: loopback packet of %i bytes for the %s is larger than its buffer\n",
                       length, netsrcString[sock]);
            continue;
        }
        int first = LOOPBACK_RING_SIZE - start < length ? LOOPBACK_RING_SIZE - start : length;
        memcpy(msg->data, loop->data + start, first);
        memcpy(msg->data + first, loop->data, length - first);
        msg->cursize = length;
        memset(from, 0, sizeof(*from));
        from->type = NA_LOOPBACK;
        return true;
    }
    return false;
}

void NET_SendPacket(netsrc_t sock, int length, const void *data, netadr_t to) {
    if (showpackets->integer && length >= 4) {
        int first;
        memcpy(&first, data, 4);
        // Four 0xff bytes read as -1 mark a connectionless packet. Sequenced packets are logged by
        // Netchan_Transmit instead.
        if (first == -1)
            Com_Printf("send packet %4i\n", length);
    }
    // A packet to an address of another type is discarded without a message.
    if (to.type == NA_LOOPBACK)
        NET_SendLoopPacket(sock, length, data, to);
}

void NET_OutOfBandPrint(netsrc_t sock, netadr_t to, const char *format, ...) {
    char packet[MAX_MSGLEN];
    memset(packet, 0xff, 4);
    va_list args;
    va_start(args, format);
    vsnprintf(packet + 4, sizeof(packet) - 4, format, args);
    va_end(args);
    // The length is measured from the buffer because vsnprintf returns the untruncated length when
    // the text is cut. The terminating zero is not sent.
    NET_SendPacket(sock, 4 + static_cast<int>(strlen(packet + 4)), packet, to);
}

// --- Addresses -----------------------------------------------------------------------

// Only the loopback exists, so an address and its base are the same thing.
static bool NET_CompareTypes(netadr_t a, netadr_t b, const char *caller) {
    if (a.type != b.type)
        return false;
    if (a.type == NA_LOOPBACK)
        return true;
    Com_Printf("%s: bad address type\n", caller);
    return false;
}

bool NET_CompareAdr(netadr_t a, netadr_t b) { return NET_CompareTypes(a, b, "NET_CompareAdr"); }
bool NET_CompareBaseAdr(netadr_t a, netadr_t b) { return NET_CompareTypes(a, b, "NET_CompareBaseAdr"); }

bool NET_IsLocalAddress(netadr_t a) { return a.type == NA_LOOPBACK; }

// The text lives in one static buffer that the next call overwrites.
const char *NET_AdrToString(netadr_t a) {
    static char text[64];
    Y_strncpyz(text, a.type == NA_LOOPBACK ? "loopback" : "invalid", sizeof(text));
    return text;
}

// Accepts exactly "localhost", case included; any other name leaves a zeroed address, which is
// NA_BAD.
bool NET_StringToAdr(const char *s, netadr_t *a) {
    memset(a, 0, sizeof(*a));
    if (strcmp(s, "localhost"))
        return false;
    a->type = NA_LOOPBACK;
    return true;
}
