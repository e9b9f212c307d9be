/*
 * Copies a device's two images into a new configuration folder. The address, the target and the
 * optional Like folder are checked before the updater starts, so a mistake there costs no contact
 * with the device. The images are read through a job file, checked as a pair, and rebuilt into
 * files in a temporary folder, which is renamed to the target as the last step. Compiling the
 * rebuilt files gives the differences that are returned.
 */
#include "ReadDevice.h"

#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Xml.h"
#include "images/ImageLayout.h"
#include "images/ImagePair.h"
#include "images/ImageRebuild.h"
#include "update/ChildProgram.h"
#include "update/DeviceUpdate.h"
#include "update/JobFile.h"
#include "update/Ping.h"

namespace lumarsel {
namespace {

bool Empty_Or_Missing(const fs::path& folder) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to nowhere counts as present and is then
    // refused as no directory.
    if (!fs::exists(fs::symlink_status(folder, ec))) return true;
    if (!fs::is_directory(folder, ec)) return false;
    // A lock file alone does not make the folder count as filled.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename() != Lock_File_Name) return false;
    return true;
}

// The two images as the device holds them, through a read job of its own.
Images Read_Images(const Device_Read& read) {
    const Run_Folder run("lumarsel-read");
    const fs::path job = Job_File_Path(run.Path());
    // Bank 1 is first and bank 2 second; the loop that loads the files pairs them with the images
    // by these positions.
    const std::vector<Read_Operation> parts = {
        {run.Path() / "bank1.bin", Bank1_Device_Address, uint32_t(Parameter_Block_Size)},
        {run.Path() / "bank2.bin", Bank2_Device_Address, uint32_t(Bank2_Size)}};
    Save_Xml(Read_Job_Document(read.Address, parts), job, true);
    const Program_End end =
        Run_Program({read.Updater, {"--quiet", "--read", "--job", Path_Text(job)}, {}});
    if (!end.Succeeded())
        throw Error(Updater_Reason(end, Updater_Result_Line(job), Built_In_Catalogue()));
    Images images;
    // The pairs hold pointers, so assign fills the images that are returned and not copies of
    // them.
    for (const auto& [part, image] :
         {std::pair{&parts[0], &images.Bank1}, std::pair{&parts[1], &images.Bank2}}) {
        const std::string bytes = Read_File(part->File, part->Length);
        image->assign(bytes.begin(), bytes.end());
    }
    return images;
}

// Byte for byte, zeros included, because the text is built from a range and not from a C string.
std::string Text_Of(const std::vector<uint8_t>& image) {
    return {image.begin(), image.end()};
}

} // namespace

std::vector<std::string> Read_Device_Configuration(const Device_Read& read) {
    if (!Numeric_IPv4(read.Address))
        throw Error("\"" + read.Address + "\" is not an IP address: four numbers from 0 to 255");
    fs::path target = fs::absolute(read.Out).lexically_normal();
    // "out/unit1/" ends in an empty file name; its parent path "out/unit1" names the same folder
    // and gives the temporary folder and the rename a name to work with.
    if (!target.has_filename()) target = target.parent_path();
    if (!Empty_Or_Missing(target))
        throw Error(Path_Text(read.Out) + " already exists and is not an empty folder");
    std::optional<ConfigurationFiles> like;
    if (read.Like) {
        std::error_code ec;
        if (!fs::is_directory(*read.Like, ec))
            throw Error(Path_Text(*read.Like) + " is not a folder");
        like = Configuration_Files_In(*read.Like);
    }
    const Images images = Read_Images(read);
    const std::string bank1 = Text_Of(images.Bank1), bank2 = Text_Of(images.Bank2);
    // On a mismatch only the raw images are written, straight into the target's bin folder, and
    // the error tells where they are. This comes before any rebuilding.
    if (const auto fault = Image_Pair_Fault(bank1, bank2, std::nullopt)) {
        const fs::path bin = Configuration_Files_In(target).Bin_Dir;
        fs::create_directories(bin);
        Write_Files_Whole({{bin / "bank1.bin", bank1}, {bin / "bank2.bin", bank2}});
        throw Error("the device at " + read.Address + " holds no images of one compile (" + *fault +
                    "); they are in " + Path_Text(bin));
    }
    // Made beside the target and moved in whole, so that a failure or a
    // kill leaves no half configuration.
    Remove_Stray_Temporaries(target);
    const fs::path work = Temporary_Beside(target);
    std::vector<std::string> differences;
    try {
        // Creating the bin folder also creates the work folder above it.
        fs::create_directories(Configuration_Files_In(work).Bin_Dir);
        {
            // The shared lock on the Like folder lives only in this block, as nothing after the
            // rebuild reads from it.
            std::optional<Configuration_Lock> reading;
            if (like) reading.emplace(like->Folder, Lock_Kind::Shared);
            Write_Rebuilt_Configuration(images, like, work);
        }
        const ConfigurationFiles files = Configuration_Files_In(work);
        // The device's own images go into the bin folder, not the compiled ones, so they are kept
        // even where the two differ.
        Write_Images(files, images);
        differences = Image_Differences(images, Compile_Images(files));
        std::error_code ec;
        // The target can only be an empty folder or one with a lock file, by the check above. It
        // has to go, as a rename onto an existing folder can fail.
        if (fs::exists(target, ec)) fs::remove_all(target);
        // Work folder and target share a parent, so this is one rename and no copy across file
        // systems.
        fs::rename(work, target);
    } catch (const fs::filesystem_error& failure) {
        std::error_code ec;
        // With the error code, a failed clean-up cannot throw and hide the first error.
        fs::remove_all(work, ec);
        throw Error("Cannot create " + Path_Text(read.Out) + ": " + failure.code().message());
    } catch (...) {
        std::error_code ec;
        // Other errors already carry their own message, so they pass on unchanged once the work
        // folder is removed.
        fs::remove_all(work, ec);
        throw;
    }
    return differences;
}

} // namespace lumarsel
