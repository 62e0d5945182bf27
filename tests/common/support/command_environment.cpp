// Every test of this program runs with the variable table, the command buffer
// and the built-in commands started, as the engine has them after start-up.
#include <gtest/gtest.h>

#include "common/cmd.h"
#include "common/cvar.h"

namespace {

class CommandEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Cvar_Init();
        Cbuf_Init();
        Cmd_Init();
    }
};

const ::testing::Environment *const commandEnvironment = ::testing::AddGlobalTestEnvironment(new CommandEnvironment);

}  // namespace
