// The character and saber tests' world: the UI's file imports (open, read,
// close, folder and extension lists) over the fixture's in-memory files, the
// renderer's animation-file cache over the same files, and the display
// context's skeletal slots over the real instance registry, with models that
// only note their file name and what was done to them.
#pragma once

#include <string>
#include <vector>

#include "tests/ui/support/ui_fixture.h"

// Installs the file imports, the animation-file cache and the skeletal slots.
void UiUseFiles();

// What the skeletal slots and the renderer's skeletal exports were asked to do,
// one line each ("init models/x.krm 1", "remove 2", "skin 1 0 5", "bolt 0 *r_hand",
// "attach 1 0 3", "anim model_root 10 22 144 1 250 -1 150").
extern std::vector<std::string> k2Calls;
// What k2InitModel answers instead of adding the model; K2_INIT_ADDS: it adds.
constexpr int K2_INIT_ADDS = -1000;
extern int k2InitAnswer;
extern std::string k2AnimFileName;  // what the models' animation-file name is

class UiFilesTest : public UiTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The live models (slot index not -1) of an instance, by file name.
    static std::vector<std::string> LiveModels(int instance);
};
