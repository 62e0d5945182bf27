// Save files read and made by the tests: a chunk walker with its own
// run-length decoder, and a writer of plain chunks.
#include "tests/server/support/sv_savefile.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "common/md4.h"
#include "tests/server/support/sv_fixture.h"

// Turns save files into lists of chunks and back, in memory, so tests can inspect, alter and
// rebuild them. A chunk is an id, a length, the data and a checksum; a negative length marks
// run-length coded data, with the packed length following it. Reading undoes the coding and keeps
// the stored checksum without judging it; comparing it is left to the step that lists names.
// Writing always gives plain chunks with fresh checksums. Integers are in the host's byte order
// both ways.
unsigned SvChunkId(const char *letters) {
    unsigned id = 0;
    for (int i = 0; i < 4; i++)
        id = id << 8 | static_cast<unsigned char>(letters[i]);
    return id;
}

// The reverse of SvChunkId: 0x434F4D4D gives "COMM", taking the byte at shift 24 first.
std::string SvChunkName(unsigned id) {
    std::string name;
    for (int i = 0; i < 4; i++)
        name += static_cast<char>(id >> (24 - 8 * i));
    return name;
}

static bool ReadWord(const std::vector<byte> &file, size_t &at, unsigned &word) {
    // With fewer than four bytes left, neither the position nor the word is changed.
    if (at + 4 > file.size())
        return false;
    memcpy(&word, file.data() + at, 4);
    at += 4;
    return true;
}

// Count byte c: 1..127 repeats the next byte, -1..-127 copies -c bytes, 0 is nothing.
static bool Decode(const std::vector<byte> &packed, size_t length, std::vector<byte> &out) {
    size_t i = 0;
    // Every run is checked against the remaining length, so the loop can only end at exactly
    // length bytes. With length 5, the bytes 03 41 FE 42 43 give "AAABC": three times 41, then FE
    // read as -2 copies two bytes.
    while (out.size() < length) {
        if (i >= packed.size())
            return false;
        int c = static_cast<signed char>(packed[i++]);
        if (c > 0) {
            if (i >= packed.size() || out.size() + c > length)
                return false;
            out.insert(out.end(), c, packed[i++]);
        } else if (c < 0) {
            if (i + -c > packed.size() || out.size() + -c > length)
                return false;
            out.insert(out.end(), packed.begin() + i, packed.begin() + i + -c);
            i += -c;
        }
    }
    return true;
}

std::vector<SaveChunk> SvParseSave(const std::vector<byte> &file, bool *whole) {
    std::vector<SaveChunk> chunks;
    size_t at = 0;
    if (whole)
        *whole = true;
    while (at < file.size()) {
        SaveChunk chunk;
        chunk.offset = at;
        unsigned length;
        if (!ReadWord(file, at, chunk.id) || !ReadWord(file, at, length))
            break;
        chunk.lengthField = static_cast<int>(length);
        bool ok = true;
        // A length of -100 means 100 bytes once decoded; the next word then tells how many packed
        // bytes follow.
        if (chunk.lengthField < 0) {
            unsigned packedLength;
            ok = ReadWord(file, at, packedLength) && static_cast<int>(packedLength) >= 0 &&
                 at + packedLength <= file.size();
            if (ok) {
                chunk.packedLength = static_cast<int>(packedLength);
                chunk.dataOffset = at;
                chunk.packed.assign(file.begin() + at, file.begin() + at + packedLength);
                at += packedLength;
                // Negated as a wider type because the most negative int has no positive
                // counterpart in 32 bits.
                ok = Decode(chunk.packed, -static_cast<long long>(chunk.lengthField), chunk.data);
            }
        } else {
            ok = at + length <= file.size();
            if (ok) {
                chunk.dataOffset = at;
                chunk.data.assign(file.begin() + at, file.begin() + at + length);
                at += length;
            }
        }
        // The checksum is read only when the data fitted; otherwise the position would not be at a
        // checksum.
        ok = ok && ReadWord(file, at, chunk.checksum);
        if (!ok) {
            if (whole)
                *whole = false;
            break;
        }
        // Only complete chunks are added, so those before a broken one are still returned.
        chunks.push_back(chunk);
    }
    return chunks;
}

std::vector<std::string> SvChunkNames(const std::vector<SaveChunk> &chunks) {
    std::vector<std::string> names;
    for (const SaveChunk &c : chunks) {
        // The checksum covers the decoded data, not the packed bytes. A mismatch changes the name,
        // so comparing name lists catches it too.
        bool sound = c.checksum == Com_BlockChecksum(c.data.data(), static_cast<int>(c.data.size()));
        names.push_back(SvChunkName(c.id) + (sound ? "" : "(bad checksum)"));
    }
    return names;
}

// The count starts at 0 and goes down only on matching ids: with nth 1 the first match is passed
// over and the second returned. The pointer leads into the caller's vector and is good only while
// that is alive and unchanged.
const SaveChunk *SvFindChunk(const std::vector<SaveChunk> &chunks, const char *letters, int nth) {
    for (const SaveChunk &c : chunks)
        if (c.id == SvChunkId(letters) && nth-- == 0)
            return &c;
    return nullptr;
}

std::vector<byte> SvInt(int value) {
    std::vector<byte> bytes(4);
    memcpy(bytes.data(), &value, 4);
    return bytes;
}

std::vector<byte> SvText(const std::string &text, size_t size) {
    std::vector<byte> bytes(text.begin(), text.end());
    // "abc" gives 4 bytes with size 0, and 8 bytes with size 8, five of them zero. A size of 2
    // cuts it to "ab" with no terminator.
    bytes.resize(size ? size : text.size() + 1, 0);
    return bytes;
}

// Three bytes of data make 4 + 4 + 3 + 4 = 15 bytes.
std::vector<byte> SvPlainChunk(unsigned id, const std::vector<byte> &data) {
    std::vector<byte> out;
    auto put = [&](const std::vector<byte> &b) { out.insert(out.end(), b.begin(), b.end()); };
    put(SvInt(static_cast<int>(id)));
    put(SvInt(static_cast<int>(data.size())));
    put(data);
    put(SvInt(static_cast<int>(Com_BlockChecksum(data.data(), static_cast<int>(data.size())))));
    return out;
}

std::vector<byte> SvWriteSave(const std::vector<SaveChunk> &chunks) {
    std::vector<byte> out;
    for (const SaveChunk &c : chunks) {
        // Only the id and data are used, so changed data gets a matching checksum and a coded
        // chunk comes back plain.
        std::vector<byte> one = SvPlainChunk(c.id, c.data);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

std::string SvSavePath(const std::string &name) { return SvHomeGameDir() + "/saves/" + name + ".sav"; }

// A file that cannot be opened gives an empty vector, which parses to no chunks.
std::vector<byte> SvReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<byte>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SvWriteFile(const std::string &path, const std::vector<byte> &data) {
    // Built from a range, so zero bytes in the data are kept.
    WriteHostFile(path, std::string(data.begin(), data.end()));
}
