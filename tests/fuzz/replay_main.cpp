// Runs the fuzz target once over every file in the given files and
// directories: the seed corpus in ordinary builds, a crash input when one
// needs looking at. Builds that link libFuzzer use its own entry point.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void runFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    size_t runs = 0;
    for (int i = 1; i < argc; i++) {
        const std::filesystem::path path = argv[i];
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) {
                    runFile(entry.path());
                    runs++;
                }
            }
        } else {
            runFile(path);
            runs++;
        }
    }
    fprintf(stderr, "%zu inputs run\n", runs);
    // No input at all means a missing corpus, which must not pass for a clean run.
    return runs > 0 ? 0 : 1;
}
