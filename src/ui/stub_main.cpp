/*
 * Prints that the desktop window is not built, and exits with 0.
 */
#include <cstdio>

int main() {
    std::puts("tarvel-ja: the desktop window is not built yet; try tarvel-ja-cli.");
    return 0;
}
