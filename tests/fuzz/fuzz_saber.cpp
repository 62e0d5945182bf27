// Fuzzes the saber files: the input, cut at its 0 bytes into up to three
// ".sab" files, is loaded as the menus load the saber folder, then every query
// is asked of the stock sabers and of the first word of each file, the move
// list picks its sabers under three kinds of title and attaches their hilts
// to a preview character.
// Seeds: the demo's saber file and a few broken blocks (scripts/fuzz).
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/ui/support/ui_files.h"
#include "ui/ui_saber.h"

namespace {

class FuzzSaber : public UiFilesTest {
public:
    void TestBody() override {}
    void Begin() { SetUp(); }
};

FuzzSaber *fuzzSaber;

void AskEverything(const char *saber) {
    char out[64], number[8];
    UI_SaberModelForSaber(saber, out, sizeof(out));
    UI_SaberSkinForSaber(saber, out, sizeof(out));
    if (UI_SaberTypeForSaber(saber, out, sizeof(out)))
        TranslateSaberType(out);
    UI_SaberProperNameForSaber(saber, out, sizeof(out));
    if (UI_SaberParseParm(saber, "saberColor", number, sizeof(number)))
        TranslateSaberColor(number);
    // The first blade and the second, which the per-blade keys and the second style reach.
    const int blades = UI_SaberNumBladesForSaber(saber) < 2 ? 1 : 2;
    for (int blade = 0; blade < blades; blade++) {
        UI_SaberShouldDrawBlade(saber, blade);
        UI_SaberBladeLengthForSaber(saber, blade);
        UI_SaberBladeRadiusForSaber(saber, blade);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > (256 << 10))
        return 0;
    if (!fuzzSaber) {
        fuzzSaber = new FuzzSaber;
        fuzzSaber->Begin();
        static char discard[MAX_PRINT_MSG];
        Com_EndRedirect();
        Com_BeginRedirect(discard, sizeof(discard), [](char *) {});
    }
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::string words[3];
    size_t at = 0;
    for (int file = 0; file < 3 && at <= input.size(); file++) {
        const size_t end = std::min(input.find('\0', at), input.size());
        const std::string text = input.substr(at, end - at);
        rec.files["ext_data/sabers/" + std::string(1, static_cast<char>('a' + file)) + ".sab"] = text;
        const size_t first = text.find_first_not_of(" \t\r\n{}");
        if (first != std::string::npos)
            words[file] = text.substr(first, std::min<size_t>(63, text.find_first_of(" \t\r\n{}", first) - first));
        at = end + 1;
    }
    Fuzz_Run([&] {
        UI_SaberLoadParms();
        for (const char *saber : {"single_1", "dual_1"})
            AskEverything(saber);
        for (const std::string &word : words)
            AskEverything(word.c_str());
        rec.cvars["g_saber"] = words[0];
        rec.cvars["g_saber2"] = words[1];
        itemDef_s item;
        memset(&item, 0, sizeof(item));
        testDC.k2InitModel(&item.modelInstance, "models/players/fuzz/model.krm", 0, 0, 0, 0, 0);
        // A title that keeps the saber, the one of two sabers, the staff's.
        for (short title : {0, 4, 5}) {
            uiInfo.moveTitle = title;
            UI_SaberAttachToChar(&item);
        }
        testDC.k2CleanModels(&item.modelInstance);
    });
    while (parseDataCount >= 0)
        COM_EndParseSession();
    rec.files = {};
    rec.events = {};
    rec.cvars = {};
    rec.shaders = {};
    k2Calls = {};
    return 0;
}
