/*
 * Writes one value to an object of a node by SDO download. The value is turned into bytes by the
 * object's type before the link is opened, so an unknown type or a value that does not fit it
 * fails with nothing sent.
 */
#include "Commands.h"

#include "cli/CanMaster.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

using namespace can;

int Write(const Invocation& call) {
    Sdo_Call sdo = Sdo_Call_Of(call);
    // Counts on SUB keeping its place in the list even when it is left out: BUS 0, NODE 1, INDEX
    // 2, SUB 3, VALUE 4.
    const std::string& value = call.Operands[4];
    const monitor::Data_Type_Info* info = monitor::Data_Type_Of(Type_Of(call, sdo.Target));
    if (!info)
        throw Error("the data type of " + sdo.Target.Text +
                    " is not known: give it with --type TYPE, or the node's EDS with --eds FILE "
                    "or --config DIR");
    // Parse_Value gives the reason here when it returns no bytes, and the error below ends with
    // it.
    std::string why;
    auto bytes = monitor::Parse_Value(info->Code, value, &why);
    if (!bytes)
        throw Error("VALUE \"" + value + "\" is no " + info->Name + " for " + sdo.Target.Text +
                    ": " + why);
    Bus_Link bus(sdo.Address, sdo.Known.Bit_Rate, false, *sdo.Known.Monitor);
    canopen::SDO_Client client(canopen::Default_SDO_Channel(sdo.Node), sdo.Timeout);
    // The bytes are moved into the client, so they must not be used after this call.
    const canopen::SDO_Result result = Transfer(
        bus, client,
        client.Download(sdo.Target.Index, sdo.Target.Sub_Index, std::move(*bytes), Clock::now()));
    if (result.Abort) throw Error(Failure("write", sdo.Node, sdo.Target, result, sdo.Timeout));
    return Exit_Ok;
}

} // namespace

Command Can_Write_Command() {
    return {"write",
            "BUS NODE INDEX [SUB] VALUE",
            {Eds_Option, Config_Option, Type_Option, Bit_Rate_Option, Timeout_Option},
            false,
            "write VALUE to the object by SDO: a number in decimal or 0x hexadecimal, a text for a "
            "VISIBLE_STRING, hexadecimal byte pairs for an OCTET_STRING or DOMAIN, as the object's "
            "type from the EDS, the configuration or --type says",
            Guarded<Write>};
}

} // namespace lumarsel::cli
