// The updater's job file, whatever it holds: read, or refused with an error.
#include "FuzzSupport.h"
#include "common/Errors.h"
#include "updater/Job.h"

using namespace lumarsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path job = fuzz::Scratch_Folder() / "Ethernet_Update.xml";
    fuzz::Place(job, {true, fuzz::As_Text(data, size)});
    try {
        updater::Read_Job(job);
    } catch (const Error&) {
    }
    return 0;
}
