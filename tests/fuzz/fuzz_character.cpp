// Fuzzes the character files the menus read: with the first byte's low two
// bits 0 the rest is a model's animation.cfg, read into an animation set and
// played through the animation call; 1 a sounds.cfg, read for the voice and
// sex; 2 or 3 a PlayerChoice.txt, read while the player-model list is built
// from a folder with one skin of each kind.
// Seeds: the demo figure's animation.cfg, sounds.cfg and PlayerChoice.txt (scripts/fuzz).
#include <cstring>
#include <memory>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/ui/support/ui_files.h"
#include "ui/ui_character.h"

namespace {

class FuzzCharacter : public UiFilesTest {
public:
    void TestBody() override {}
    void Begin() { SetUp(); }
};

FuzzCharacter *fuzzCharacter;

void ReadAnimations(const std::string &text) {
    rec.files["models/players/fuzz/animation.cfg"] = text;
    memset(ui_knownAnimFileSets, 0, sizeof(ui_knownAnimFileSets));
    ui_numKnownAnimFileSets = 0;
    k2AnimFileName = "models/players/fuzz/model";
    itemDef_s item;
    memset(&item, 0, sizeof(item));
    testDC.k2InitModel(&item.modelInstance, "models/players/fuzz/model.krm", 0, 0, 0, 0, 0);
    for (const char *anim : {"BOTH_STAND1", "BOTH_WALK1", "FACE_TALK0", "BOTH_CIN_50", "TORSO_WEAPONREADY1"})
        for (int repeat = 0; repeat < 2; repeat++)
            UI_K2SetAnim(&item, "model_root", UI_AnimNumberForName(anim), repeat);
    testDC.k2CleanModels(&item.modelInstance);
}

void ReadSounds(const std::string &text) {
    // Exactly as long as the text, so that a read outside it is caught.
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    memcpy(copy.get(), text.c_str(), text.size() + 1);
    UI_ParseCharacterSounds(copy.get(), static_cast<int>(text.size()));
    rec.files["models/players/fuzz/sounds.cfg"] = text;
    rec.cvars["ui_char_model"] = "fuzz";
    UI_UpdateCharacterCvars();
}

void ReadChoices(const std::string &text) {
    rec.files["models/players/fuzz/PlayerChoice.txt"] = text;
    for (const char *skin : {"head_a", "torso_a", "lower_a"}) {
        rec.files[std::string("models/players/fuzz/") + skin + ".skin"] = "";
        rec.files[std::string("models/players/fuzz/icon_") + skin + ".tga"] = "";
    }
    UI_BuildPlayerModel_List(1);
    if (!uiInfo.playerSpeciesCount)
        return;
    // The colour feeder runs each choice's script on an item of a menu.
    static menuDef_t menu;
    static itemDef_s item;
    Menu_Init(&menu);
    Item_Init(&item);
    item.parent = &menu;
    // The pools emptied without reading every key's binding again.
    auto bindings = testDC.getBindingBuf;
    testDC.getBindingBuf = nullptr;
    String_Init();
    testDC.getBindingBuf = bindings;
    for (int feeder = 16; feeder <= 20; feeder++)
        UI_CharacterFeederIndex(&item, feeder);
    testDC.k2CleanModels(&item.modelInstance);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size < 1 || size > (128 << 10))
        return 0;
    if (!fuzzCharacter) {
        fuzzCharacter = new FuzzCharacter;
        fuzzCharacter->Begin();
        // Printing goes nowhere: the fixture's capture would grow with every warning.
        static char discard[MAX_PRINT_MSG];
        Com_EndRedirect();
        Com_BeginRedirect(discard, sizeof(discard), [](char *) {});
    }
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    Fuzz_Run([&] {
        switch (data[0] & 3) {
        case 0:
            ReadAnimations(text);
            break;
        case 1:
            ReadSounds(text);
            break;
        default:
            ReadChoices(text);
            break;
        }
    });
    while (parseDataCount >= 0)
        COM_EndParseSession();
    // Everything the recording context allocated goes within the input.
    rec.files = {};
    rec.events = {};
    rec.cvars = {};
    rec.shaders = {};
    k2Calls = {};
    return 0;
}
