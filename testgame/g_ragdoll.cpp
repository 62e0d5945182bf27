// The test game's ragdoll: "tg_ragdoll" kills the demo's skeletal figure and
// hands its skeleton to the engine's ragdoll, holding the frame it shows;
// "tg_bones" prints where the figure's ragdoll bones are, read through the
// bolt calls. Every frame after the kill the module's own update record goes
// to the animate entry, which moves nothing in this engine.
#include <cstdio>
#include <cstring>

#include "server/g_public.h"
#include "skeletal/K2_ragdoll.h"

namespace {

// The ragdoll's bones, whose places "tg_bones" prints.
const char *const ragdollBones[] = {"model_root", "pelvis",   "lower_lumbar", "upper_lumbar", "thoracic", "cranium",
                                    "ceyebrow",   "rhumerus", "rradius",      "rradiusX",     "rhand",    "lhumerus",
                                    "lradius",    "lradiusX", "lhand",        "rfemurYZ",     "rfemurX",  "rtibia",
                                    "rtalus",     "lfemurYZ", "lfemurX",      "ltibia",       "ltalus"};

// The module's update record: it reports what the ragdoll tells it.
class GameRagDollUpdate : public CRagDollUpdateParams {
public:
    gameimport_t *gi = nullptr;
    void EffectorCollision(const SRagDollEffectorCollision &) override {}
    void RagDollBegin() override {}
    void RagDollSettled() override { gi->Printf("tg_ragdoll: settled\n"); }
    void Collision() override {}
};

GameRagDollUpdate g_update;
bool g_dead;

void G_PrintBones(gameimport_t &gi, CKrael2Info_v &figure, gentity_s *entity) {
    CKrael2Info *model = &gi.TheKrael2InfoArray().Get(figure.handle)[0];
    const float scale[3] = {1, 1, 1};
    gi.Printf("tg_bones:\n");
    for (const char *name : ragdollBones) {
        const int bolt = gi.K2API_AddBolt(model, name);
        mdxaBone_t m;
        if (bolt < 0 || !gi.K2API_GetBoltMatrix(figure, 0, bolt, &m, entity->currentAngles, entity->currentOrigin, 0,
                                                nullptr, scale))
            continue;
        gi.Printf("tg_bone %s %.3f %.3f %.3f\n", name, m.matrix[0][3], m.matrix[1][3], m.matrix[2][3]);
        gi.K2API_RemoveBolt(model, bolt);
    }
}

void G_KillFigure(gameimport_t &gi, CKrael2Info_v &figure, gentity_s *entity) {
    CKrael2Info *model = &gi.TheKrael2InfoArray().Get(figure.handle)[0];
    float frame = 0;
    gi.K2API_GetBoneAnim(model, "model_root", 0, &frame, nullptr, nullptr, nullptr, nullptr, nullptr);
    CRagDollParams p;
    memset(&p, 0, sizeof(p));
    memcpy(p.angles, entity->currentAngles, sizeof(p.angles));
    memcpy(p.position, entity->currentOrigin, sizeof(p.position));
    p.entityNumber = entity->s.number;
    // The settle range's last frame is the one the figure shows.
    p.startFrame = static_cast<int>(frame);
    p.endFrame = p.startFrame + 2;
    p.phase = 3;
    gi.K2API_SetRagDoll(figure, &p);
    g_dead = p.started != 0;
    gi.Printf("tg_ragdoll: started %d flags 0x%x at frame %d\n", p.started, gi.K2API_GetKrael2ModelFlags(model),
              p.startFrame);
    memcpy(g_update.angles, p.angles, sizeof(p.angles));
    memcpy(g_update.position, p.position, sizeof(p.position));
    g_update.entityNumber = p.entityNumber;
    g_update.settleFrame = p.endFrame;
    g_update.gi = &gi;
}

}  // namespace

// The module's console commands of the ragdoll; 0 for another command.
int G_RagdollCommand(const char *cmd, gameimport_t &gi, CKrael2Info_v &figure, gentity_s *entity) {
    if (strcmp(cmd, "tg_ragdoll") && strcmp(cmd, "tg_bones"))
        return 0;
    if (!figure.handle || !entity) {
        gi.Printf("%s: no figure\n", cmd);
        return 1;
    }
    if (!strcmp(cmd, "tg_bones"))
        G_PrintBones(gi, figure, entity);
    else
        G_KillFigure(gi, figure, entity);
    return 1;
}

void G_RagdollFrame(gameimport_t &gi, CKrael2Info_v &figure, int levelTime) {
    if (g_dead && figure.handle)
        gi.K2API_AnimateK2Models(figure, levelTime, &g_update);
}

void G_RagdollReset() { g_dead = false; }

// A loaded save brought the figure's skeleton back: a figure that lay keeps
// lying, and its frames go on with the update record of where it lies.
void G_RagdollLoaded(gameimport_t &gi, CKrael2Info_v &figure, gentity_s *entity) {
    CKrael2Info *model = &gi.TheKrael2InfoArray().Get(figure.handle)[0];
    g_dead = (gi.K2API_GetKrael2ModelFlags(model) & K2_MODEL_RAGDOLL) != 0;
    if (!g_dead)
        return;
    memcpy(g_update.angles, entity->currentAngles, sizeof(g_update.angles));
    memcpy(g_update.position, entity->currentOrigin, sizeof(g_update.position));
    g_update.entityNumber = entity->s.number;
    g_update.gi = &gi;
}
