/*
 * Reads one object of a node by SDO upload and prints it. The call is resolved into bus, node,
 * object and type first, then Transfer carries the client's upload over the link until there is a
 * result. An abort becomes an error before anything is printed; data is formatted by its type.
 */
#include "Commands.h"

#include "cli/CanMaster.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

using namespace can;

int Read(const Invocation& call) {
    Sdo_Call sdo = Sdo_Call_Of(call);
    const uint16_t type = Type_Of(call, sdo.Target);
    Bus_Link bus(sdo.Address, sdo.Known.Bit_Rate, false, *sdo.Known.Monitor);
    canopen::SDO_Client client(canopen::Default_SDO_Channel(sdo.Node), sdo.Timeout);
    const canopen::SDO_Result result =
        Transfer(bus, client, client.Upload(sdo.Target.Index, sdo.Target.Sub_Index, Clock::now()));
    if (result.Abort) throw Error(Failure("read", sdo.Node, sdo.Target, result, sdo.Timeout));
    if (call.Option("--value")) {
        const monitor::Value_Texts texts = monitor::Format_Value(type, result.Data);
        // The decimal form wins; the text form serves types whose decimal form is empty.
        std::printf("%s\n", (texts.Decimal.empty() ? texts.Text : texts.Decimal).c_str());
        return Exit_Ok;
    }
    // An unknown type does not stop a read, as it does a write: the size then stands in for the
    // type's name, "1 byte" or "4 bytes".
    const monitor::Data_Type_Info* info = monitor::Data_Type_Of(type);
    const std::string kind =
        info ? info->Name
             : std::to_string(result.Data.size()) + (result.Data.size() == 1 ? " byte" : " bytes");
    std::printf("%s (%s): %s\n", sdo.Target.Text.c_str(), kind.c_str(),
                Value_Line(type, result.Data).c_str());
    return Exit_Ok;
}

} // namespace

Command Can_Read_Command() {
    return {
        "read",
        "BUS NODE INDEX [SUB]",
        {Eds_Option, Config_Option, Type_Option, {"--value"}, Bit_Rate_Option, Timeout_Option},
        false,
        "read the object INDEX SUB (decimal or 0x hexadecimal) of the node by SDO, or the object "
        "a NAME alone names (its ParameterName, or the SDO server table's mnemonic with "
        "--config), "
        "and print it with its type (--value: the value alone)",
        Guarded<Read>};
}

} // namespace lumarsel::cli
