#include <cstdio>

int main() {
    std::fputs("usage: lumarsel-cli COMMAND CONFIG_DIR\n", stderr);
    return 2;
}
