// The settings file, and the language it names.
#include "FuzzSupport.h"
#include "localisation/MessageCatalogue.h"
#include "shell/Settings.h"

using namespace lumarsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ProgramState state;
    // Set before Settings_File takes the state, so that the path can follow this folder.
    state.Exe_Dir = fuzz::Scratch_Folder();
    fuzz::Place(Settings_File(state), {true, fuzz::As_Text(data, size)});
    Read_Settings(state);
    MessageCatalogue catalogue;
    Load_Language(catalogue, state.Language_Dir, state.Language_Name);
    // With no try around these calls, unusable settings or an unknown language must still leave
    // messages loaded.
    FUZZ_REQUIRE(!catalogue.Empty());
    return 0;
}
