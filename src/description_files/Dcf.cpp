#include "Dcf.h"

#include "common/FileIo.h"
#include "configuration/GeneralParameters.h"

namespace lumarsel {
namespace {

// What the parameter block holds before ParGen.xml is read; an absent key or
// a text that is no integer gives the key's compiled fall-back: the DCF
// describes the unit that the compiled images make.
constexpr uint32_t Initial_Node_ID = 0;
constexpr uint32_t Initial_Baudrate = 125;

// The converter is an NMT slave without LSS (its EDS says so), on the one
// network it is configured for.
constexpr const char* Fixed_Lines = "NetNumber=1\r\n"
                                    "NetworkName=CANopen\r\n"
                                    "CANopenManager=0\r\n"
                                    "LSS_SerialNumber=0\r\n";

// The folder's name, in the file's ASCII: other bytes become '_'.
std::string Node_Name_Of(const ConfigurationFiles& files) {
    std::string name =
        Path_Text(fs::absolute(files.ParGen).lexically_normal().parent_path().filename());
    for (char& c : name) {
        if (c < 0x20 || c > 0x7E) c = '_';
    }
    return name;
}

} // namespace

Commissioning Read_Commissioning(const ConfigurationFiles& files) {
    return Read_Commissioning(Read_Configuration(files, {Configuration_Part::ParGen}));
}

Commissioning Read_Commissioning(const Configuration& configuration) {
    Commissioning commissioning{Initial_Node_ID, Initial_Baudrate,
                                Node_Name_Of(configuration.Files())};
    const ParGen_File& file = configuration.Parameters();
    if (!file.Exists) return commissioning;
    commissioning.Node_ID = static_cast<uint32_t>(file.Compiled(ParGenKey::CANopen_IDDev));
    commissioning.Baudrate = Baud_Rate_Bits(file.Compiled(ParGenKey::CANopen_BAUDRATE)) / 1000;
    return commissioning;
}

std::string Commissioning_Text(const Commissioning& commissioning) {
    return "[DeviceComissioning]\r\n"
           "NodeID=" +
           std::to_string(commissioning.Node_ID) + "\r\nNodeName=" + commissioning.Node_Name +
           "\r\nBaudrate=" + std::to_string(commissioning.Baudrate) + "\r\n" + Fixed_Lines + "\r\n";
}

std::string Build_DCF_Text(const EDS_Data& data, const EDS_Time& time,
                           const Commissioning& commissioning) {
    return Build_EDS_Text(data, time) + Commissioning_Text(commissioning);
}

void Write_DCF_File(const ConfigurationFiles& files, const std::filesystem::path& target,
                    const EDS_Time& time) {
    Configuration_Parts parts = EDS_Parts;
    parts.push_back(Configuration_Part::ParGen);
    const Configuration configuration = Read_Configuration(files, parts);
    const EDS_Data data = Gather_EDS_Data(configuration);
    const Commissioning commissioning = Read_Commissioning(configuration);
    Write_File_Whole(target, Build_DCF_Text(data, time, commissioning));
}

void Write_DCF_File(const ConfigurationFiles& files, const std::filesystem::path& target) {
    Write_DCF_File(files, target, Local_Time_Now());
}

} // namespace lumarsel
