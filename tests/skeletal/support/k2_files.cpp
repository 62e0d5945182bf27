// The skeletal tests' file writer.
#include "tests/skeletal/support/k2_files.h"

#include <cmath>
#include <cstring>

namespace {

// Appends a model file's fields in order to one growing string and fills in forward offsets
// afterwards. K2Kra and K2Krm write a zero where an offset is not known yet, keep the position
// that Int returned, and patch the word with Set once the block it points to begins. Header
// offsets count from the start of the file, table entries from the start of their own table. The
// loader tests damage words at fixed distances, so the order and sizes written here must stay in
// step with them.
struct Out {
    std::string bytes;

    size_t Int(int v) {
        const size_t at = bytes.size();
        for (int i = 0; i < 4; i++)
            bytes.push_back(static_cast<char>((static_cast<unsigned>(v) >> (8 * i)) & 0xFF));
        return at;
    }
    void Float(float f) {
        int v;
        memcpy(&v, &f, 4);
        Int(v);
    }
    void Short(int v) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    void Name(const std::string &name) {
        std::string field(64, '\0');
        // At most 63 bytes are copied, so the 64-byte field ends in a zero however long the name
        // is.
        memcpy(field.data(), name.data(), std::min<size_t>(name.size(), 63));
        bytes += field;
    }
    void Set(size_t at, int v) { K2PutInt(bytes, at, v); }
    size_t Size() const { return bytes.size(); }
};

int Round(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

int K2GetInt(const std::string &bytes, size_t offset) {
    unsigned v = 0;
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bytes.
    for (int i = 0; i < 4; i++)
        v |= static_cast<unsigned>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return static_cast<int>(v);
}

void K2PutInt(std::string &bytes, size_t offset, int value) {
    for (int i = 0; i < 4; i++)
        bytes[offset + i] = static_cast<char>((static_cast<unsigned>(value) >> (8 * i)) & 0xFF);
}

std::string K2Kra(const K2AnimDesc &desc) {
    const int numBones = static_cast<int>(desc.bones.size());
    const int numFrames = static_cast<int>(desc.frames.size());
    Out out;
    out.bytes = "2RKA";
    out.Int(6);
    out.Name(desc.name);
    out.Float(1.0f);
    out.Int(numFrames);
    const size_t ofsFrames = out.Int(0);
    out.Int(numBones);
    const size_t ofsPool = out.Int(0);
    out.Int(100);
    const size_t ofsEnd = out.Int(0);
    const size_t table = out.Size();
    for (int b = 0; b < numBones; b++)
        out.Int(0);
    for (int b = 0; b < numBones; b++) {
        out.Set(table + 4 * b, static_cast<int>(out.Size() - table));
        const K2BoneDesc &bone = desc.bones[b];
        out.Name(bone.name);
        out.Int(0);
        out.Int(bone.parent);
        // Two 3x4 matrices, the base pose and its inverse. With an identity rotation, negating the
        // translation column is the exact inverse.
        for (int inverse = 0; inverse < 2; inverse++)
            for (int row = 0; row < 3; row++)
                for (int col = 0; col < 4; col++)
                    out.Float(col == 3 ? (inverse ? -bone.base[row] : bone.base[row]) : (row == col ? 1.0f : 0.0f));
        std::vector<int> children;
        for (int c = 0; c < numBones; c++)
            if (desc.bones[c].parent == b)
                children.push_back(c);
        out.Int(static_cast<int>(children.size()));
        for (int c : children)
            out.Int(c);
    }
    out.Set(ofsFrames, static_cast<int>(out.Size()));
    int index = 0;
    for (int f = 0; f < numFrames; f++) {
        // Each bone of each frame gets a pool entry of its own, numbered frame * numBones + bone
        // in three bytes. The pool below is written in the same order, so every frame must hold
        // exactly numBones poses or the indexes name the wrong ones.
        for (int b = 0; b < numBones; b++, index++) {
            out.bytes.push_back(static_cast<char>(index & 0xFF));
            out.bytes.push_back(static_cast<char>((index >> 8) & 0xFF));
            out.bytes.push_back(static_cast<char>((index >> 16) & 0xFF));
        }
    }
    while (out.Size() % 4)
        out.bytes.push_back(0);
    out.Set(ofsPool, static_cast<int>(out.Size()));
    for (const std::vector<K2Pose> &frame : desc.frames) {
        for (const K2Pose &pose : frame) {
            // Both parts are shifted to be non-negative before they are stored in 16 bits: a
            // quaternion part of 1 becomes 3 * 16383 = 49149, a translation of 1 becomes 513 * 64
            // = 32832. Translations must lie from -512 to just under 512, since Short keeps only
            // the low 16 bits.
            for (float q : pose.q)
                out.Short(Round((q + 2.0) * 16383.0));
            for (float t : pose.t)
                out.Short(Round((t + 512.0) * 64.0));
        }
    }
    while (out.Size() % 4)
        out.bytes.push_back(0);
    out.Set(ofsEnd, static_cast<int>(out.Size()));
    return out.bytes;
}

std::string K2Krm(const K2MeshDesc &desc) {
    const int numSurfaces = static_cast<int>(desc.surfaces.size());
    Out out;
    out.bytes = "2RKM";
    out.Int(6);
    out.Name(desc.name);
    out.Name(desc.anim);
    out.Int(0);
    out.Int(desc.numBones);
    out.Int(desc.lods);
    const size_t ofsLODs = out.Int(0);
    out.Int(numSurfaces);
    const size_t ofsHierarchy = out.Int(0);
    const size_t ofsEnd = out.Int(0);
    const size_t table = out.Size();
    for (int s = 0; s < numSurfaces; s++)
        out.Int(0);
    out.Set(ofsHierarchy, static_cast<int>(out.Size()));
    for (int s = 0; s < numSurfaces; s++) {
        out.Set(table + 4 * s, static_cast<int>(out.Size() - table));
        const K2SurfaceDesc &surf = desc.surfaces[s];
        out.Name(surf.name);
        out.Int(static_cast<int>(surf.flags));
        out.Name(surf.shader);
        out.Int(0);
        out.Int(surf.parent);
        std::vector<int> children;
        for (int c = 0; c < numSurfaces; c++)
            if (desc.surfaces[c].parent == s)
                children.push_back(c);
        out.Int(static_cast<int>(children.size()));
        for (int c : children)
            out.Int(c);
    }
    out.Set(ofsLODs, static_cast<int>(out.Size()));
    for (int lod = 0; lod < desc.lods; lod++) {
        const size_t lodStart = out.Int(0);
        const size_t offsets = out.Size();
        for (int s = 0; s < numSurfaces; s++)
            out.Int(0);
        for (int s = 0; s < numSurfaces; s++) {
            const K2SurfaceDesc &surf = desc.surfaces[s];
            const size_t start = out.Size();
            out.Set(offsets + 4 * s, static_cast<int>(start - (lodStart + 4)));
            const int numVerts = static_cast<int>(surf.verts.size());
            const int numTris = static_cast<int>(surf.tris.size() / 3);
            const int numRefs = static_cast<int>(surf.boneRefs.size());
            // Ten header words take 40 bytes. A vertex counts as 40 bytes too: 32 in the vertex
            // block and 8 in the texture coordinates that follow all vertices. One reference, one
            // triangle and three vertices give offsets 40, 44, 56 and 176.
            const int ofsRefs = 40;
            const int ofsTris = ofsRefs + 4 * numRefs;
            const int ofsVerts = ofsTris + 12 * numTris;
            const int ofsNext = ofsVerts + 40 * numVerts;
            for (int v : {0, s, 0, numVerts, ofsVerts, numTris, ofsTris, numRefs, ofsRefs, ofsNext})
                out.Int(v);
            for (int r : surf.boneRefs)
                out.Int(r);
            for (int i : surf.tris)
                out.Int(i);
            for (const K2VertexDesc &v : surf.verts) {
                for (int k = 0; k < 3; k++)
                    out.Float(k == 2 ? 1.0f : 0.0f);  // normal +z
                for (float p : v.pos)
                    out.Float(p);
                const int count = static_cast<int>(v.weights.size());
                // The top two bits hold the weight count less one, so a vertex needs one to four
                // weights. Each reference takes five bits and must be below 32. A weight is ten
                // bits, split between this word and a byte in low: 0.75 becomes 767, stored as 2
                // here and 255 there. The last weight is left out, as it is what remains to 1.
                unsigned packed = static_cast<unsigned>(count - 1) << 30;
                unsigned char low[4] = {0, 0, 0, 0};
                for (int w = 0; w < count; w++) {
                    packed |= static_cast<unsigned>(v.weights[w].first) << (5 * w);
                    if (w < count - 1) {
                        const int value = Round(v.weights[w].second * 1023.0);
                        packed |= static_cast<unsigned>((value >> 8) & 3) << (20 + 2 * w);
                        low[w] = static_cast<unsigned char>(value & 0xFF);
                    }
                }
                out.Int(static_cast<int>(packed));
                out.bytes.append(reinterpret_cast<const char *>(low), 4);
            }
            for (int v = 0; v < numVerts; v++) {
                out.Float(0);
                out.Float(0);
            }
        }
        // The level's size includes this word itself, so lodStart plus the size is where the next
        // level begins.
        out.Set(lodStart, static_cast<int>(out.Size() - lodStart));
    }
    out.Set(ofsEnd, static_cast<int>(out.Size()));
    return out.bytes;
}

K2AnimDesc K2OneBoneAnim(int frames) {
    K2AnimDesc desc;
    desc.bones = {{"root", -1, {0, 0, 0}}};
    for (int f = 0; f < frames; f++) {
        K2Pose pose;
        // The pool's translation range ends below 512, so more than 512 frames would wrap around.
        pose.t[0] = static_cast<float>(f);
        desc.frames.push_back({pose});
    }
    return desc;
}

K2MeshDesc K2OneTriangleMesh(const std::string &anim) {
    K2MeshDesc desc;
    desc.anim = anim;
    K2SurfaceDesc body;
    body.name = "body";
    body.verts.resize(3);
    body.verts[1].pos[0] = 1;
    body.verts[2].pos[1] = 1;
    body.tris = {0, 1, 2};
    desc.surfaces = {body};
    return desc;
}
