#include "ParGen.h"

#include "common/IntegerText.h"

#include <optional>

namespace lumarsel {
namespace {

// One range check of the editor: the value must lie in Min..Max (and differ
// from Except, when given); a check with Only_When runs only while that flag
// is set.
struct Range_Check {
    ParGenKey Key;
    int32_t Min;
    int32_t Max;
    int Message;
    std::optional<ParGenKey> Only_When = std::nullopt;
    std::optional<int32_t> Except = std::nullopt;
};

using K = ParGenKey;
// The order decides which message the user sees when several values are wrong. CANopen_BAUDRATE
// and the flags have no row here.
const Range_Check Checks[] = {
    {K::MTCPs_IP1, 0, 255, 469},
    {K::MTCPs_IP2, 0, 255, 470},
    {K::MTCPs_IP3, 0, 255, 471},
    {K::MTCPs_IP4, 0, 255, 472},
    {K::MTCPs_SUB1, 0, 255, 473},
    {K::MTCPs_SUB2, 0, 255, 474},
    {K::MTCPs_SUB3, 0, 255, 475},
    {K::MTCPs_SUB4, 0, 255, 476},
    {K::MTCPs_GAT1, 0, 255, 477, K::MTCPs_EN_GAT},
    {K::MTCPs_GAT2, 0, 255, 478, K::MTCPs_EN_GAT},
    {K::MTCPs_GAT3, 0, 255, 479, K::MTCPs_EN_GAT},
    {K::MTCPs_GAT4, 0, 255, 480, K::MTCPs_EN_GAT},
    {K::CANopen_IDDev, 1, 127, 1846},
    {K::CANopen_Delay, 0, 255, 1847, K::CANopen_Network_Start},
    {K::CANopen_SDO_TimeOut, 0, 100000, 1848},
    {K::DALI_CONSOLE_PORT, 0, 65535, 466, std::nullopt, 10000},
};

// A delay of "300" passes while CANopen_Network_Start is "0" and fails with message 1847 once it
// is "1".
bool Passes(const Range_Check& check, const Par_Gen& record) {
    if (check.Only_When && record[*check.Only_When] != "1") return true;
    const int32_t value = Int_Or_Minus_One(record[check.Key]);
    // No Min is below 0, so a value of -1 fails every row. Comparing with an empty Except gives
    // "different", so rows without one are unaffected; port 10000 fails, 10001 passes.
    return value >= check.Min && value <= check.Max && value != check.Except;
}

} // namespace

int Controllo_Dati(const Par_Gen& record) {
    for (const Range_Check& check : Checks) {
        if (!Passes(check, record)) return check.Message;
    }
    // 0 means success, so no row may use 0 as its message number.
    return 0;
}

} // namespace lumarsel
