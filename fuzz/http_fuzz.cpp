// The version check's URL (the web site is a setting) and the reply a web
// server sends, whatever they hold: the input is cut at its first NUL.
#include "FuzzSupport.h"
#include "shell/SocketHttpGet.h"

using namespace lumarsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<fuzz::Part> parts = fuzz::Split(fuzz::As_Text(data, size), 2);
    if (const auto url = Parse_Http_Url(parts[0].Bytes)) {
        // The request names only what the URL holds, on one line each.
        const std::string request = Http_Request(*url);
        FUZZ_REQUIRE(request.find("\r\n\r\n") == request.size() - 4);
    }
    if (const auto body = Http_Body(parts[1].Bytes))
        FUZZ_REQUIRE(body->size() < parts[1].Bytes.size());
    return 0;
}
