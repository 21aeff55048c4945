#include "words.h"

#include "executable_dir.h"

#include <libintl.h>
#include <sys/stat.h>

#include <clocale>
#include <string>
#include <vector>

namespace wexel::text {

namespace {

const char* const kDomain = "wexel";
// Beside the executable in the build tree; where the build installs them, relative to the executable's directory.
const char* const kCatalogueDirs[] = {"locale", WEXEL_LOCALE_DIR_FROM_BIN};

void openCatalogues()
{
    // The program sets only the character type; the language of messages
    // comes from the environment as for any program.
    setlocale(LC_MESSAGES, "");
    const std::string base = ExecutableDir();
    for (const char* dir : kCatalogueDirs) {
        const std::string path = base + dir;
        struct stat status {};
        if (!base.empty() && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            bindtextdomain(kDomain, path.c_str());
            break;
        }
    }
    // The displays take UTF-8, and the terminal converts to its own set.
    bind_textdomain_codeset(kDomain, "UTF-8");
}

}  // namespace

const char* Words(const char* english)
{
    static const bool opened = (openCatalogues(), true);
    (void)opened;
    return dgettext(kDomain, english);
}

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> arguments)
{
    const std::vector<std::string_view> args(arguments);
    std::string out;
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '0' &&
            static_cast<size_t>(pattern[i + 1] - '0') < args.size()) {
            out += args[static_cast<size_t>(pattern[i + 1] - '0')];
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace wexel::text
