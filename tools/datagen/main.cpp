// datagen FOLDER: writes the default data set into FOLDER (which the build packs
// into the base archive). FOLDER must be empty or missing.
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "datagen.h"

// Expanded here as declarations and again inside main as calls, so one line in parts.h both
// declares a part and runs it; a part without a definition fails at link time.
#define DATAGEN_PART(word) void datagen_##word();
#include "parts.h"
#undef DATAGEN_PART

namespace fs = std::filesystem;

// Parts only collect here. The map sorts by name, so main writes the files in name order whatever
// order the parts ran in.
static std::map<std::string, std::vector<uint8_t>> files;
static bool duplicate_seen, check_failed;

void datagen_add(const std::string& name, std::vector<uint8_t> bytes)
{
    // On a repeated name the first bytes stay. The run goes on, so later repeats are reported too.
    if (!files.emplace(name, std::move(bytes)).second) {
        fprintf(stderr, "datagen: \"%s\" is made twice\n", name.c_str());
        duplicate_seen = true;
    }
}

void datagen_error(const std::string& text)
{
    fprintf(stderr, "datagen: %s\n", text.c_str());
    check_failed = true;
}

// Data names are relative "/"-separated paths without "." or ".." parts.
static bool name_ok(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name.back() == '/') return false;
    for (const auto& part : fs::path(name))
        if (part == "." || part == ".." || part.empty()) return false;
    return name.find("//") == std::string::npos && name.find('\\') == std::string::npos;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: datagen FOLDER\n");
        return 2;
    }
    fs::path out(argv[1]);
    std::error_code ec;
    if (fs::exists(out, ec) && !fs::is_empty(out, ec)) {
        fprintf(stderr, "datagen: %s is not empty\n", argv[1]);
        return 1;
    }
#define DATAGEN_PART(word) datagen_##word();
#include "parts.h"
#undef DATAGEN_PART
    // Nothing is on disk yet at this point, so a failed part leaves the folder as it was.
    if (duplicate_seen || check_failed) return 1;
    for (const auto& [name, bytes] : files) {
        if (!name_ok(name)) {
            fprintf(stderr, "datagen: bad data name \"%s\"\n", name.c_str());
            return 1;
        }
        fs::path path = out / name;
        fs::create_directories(path.parent_path(), ec);
        FILE* f = fopen(path.c_str(), "wb");
        // Buffered bytes may reach the disk only at fclose, so its result counts as part of the
        // write.
        if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
            perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
