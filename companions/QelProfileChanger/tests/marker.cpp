// Started by the switcher in its tests: one line per start, and the folder
// it was started in.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main() {
    const char *marker = std::getenv("PROFILECHANGER_MARKER");
    if (!marker)
        return 1;
    char folder[4096] = {};
    if (!::getcwd(folder, sizeof folder))
        return 1;
    std::FILE *file = std::fopen(marker, "a");
    if (!file)
        return 1;
    std::fprintf(file, "%s\n", folder);
    std::fclose(file);
    return 0;
}
