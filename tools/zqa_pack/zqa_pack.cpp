// zqa_pack FOLDER ARCHIVE: packs every file under FOLDER into one ".zqa" archive.
//
// The archive is a text header of "<size> <name>\n" lines ended by a "-" line,
// then the members' bytes back to back in header order. Names are relative to
// FOLDER with "/" separators, which is where the archive is meant to sit in a
// search folder. Members are sorted by name and nothing about the packing run
// (time stamps, owners, the order the folder lists its files) enters the
// archive, so one folder always packs to the same bytes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

constexpr long long archive_max = 2147483647;  // offsets and sizes are 32-bit
constexpr size_t header_line_max = 1023;       // a header line with its newline

struct member {
    std::string name;  // data name, "/"-separated
    std::string path;  // the file to copy
    long long size;
};

static int fail(const std::string& text)
{
    fprintf(stderr, "zqa_pack: %s\n", text.c_str());
    return 1;
}

static std::string folded(const std::string& name)
{
    std::string s = name;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
    return s;
}

// Copies exactly `size` bytes of the file to out; false on any shortfall.
static bool copy_member(const member& m, FILE* out)
{
    FILE* in = fopen(m.path.c_str(), "rb");
    if (!in) return false;
    std::vector<char> block(65536);
    long long left = m.size;
    while (left > 0) {
        size_t want = (size_t)std::min<long long>(left, (long long)block.size());
        size_t got = fread(block.data(), 1, want, in);
        if (got != want || fwrite(block.data(), 1, got, out) != got) {
            fclose(in);
            return false;
        }
        left -= (long long)got;
    }
    // A file that grew while packing would no longer match its header line.
    bool exact = getc(in) == EOF && !ferror(in);
    fclose(in);
    return exact;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: zqa_pack FOLDER ARCHIVE\n");
        return 2;
    }
    fs::path root = argv[1];
    fs::path archive = argv[2];
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return fail("not a folder: " + root.string());

    // The archive (or its temporary) may be written inside the folder it packs.
    fs::path temp = archive;
    temp += ".tmp";
    fs::path archive_abs = fs::weakly_canonical(archive, ec);
    fs::path temp_abs = fs::weakly_canonical(temp, ec);

    std::vector<member> members;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) return fail("cannot list " + root.string() + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return fail("cannot list " + root.string() + ": " + ec.message());
        if (!it->is_regular_file(ec)) continue;
        fs::path canon = fs::weakly_canonical(it->path(), ec);
        if (canon == archive_abs || canon == temp_abs) continue;
        std::string name = it->path().lexically_relative(root).generic_string();
        if (name.find('\n') != std::string::npos) return fail("a name holds a line break: " + name);
        uintmax_t size = it->file_size(ec);
        if (ec) return fail("cannot read the size of " + it->path().string());
        members.push_back({name, it->path().string(), (long long)size});
    }
    std::sort(members.begin(), members.end(),
              [](const member& a, const member& b) { return a.name < b.name; });

    // Names that differ only in case would make the lookup's choice arbitrary.
    std::vector<std::string> folded_names;
    for (const member& m : members) folded_names.push_back(folded(m.name));
    std::sort(folded_names.begin(), folded_names.end());
    for (size_t i = 1; i < folded_names.size(); i++)
        if (folded_names[i] == folded_names[i - 1]) return fail("names differ only in case: " + folded_names[i]);

    std::string header;
    for (const member& m : members) {
        std::string line = std::to_string(m.size) + " " + m.name + "\n";
        if (line.size() > header_line_max) return fail("name too long: " + m.name);
        header += line;
    }
    header += "-\n";
    long long total = (long long)header.size();
    for (const member& m : members) total += m.size;
    if (total > archive_max) return fail("the archive would pass 2 GiB");

    FILE* out = fopen(temp.c_str(), "wb");
    if (!out) return fail("cannot write " + temp.string() + ": " + strerror(errno));
    bool ok = fwrite(header.data(), 1, header.size(), out) == header.size();
    for (size_t i = 0; ok && i < members.size(); i++) {
        ok = copy_member(members[i], out);
        if (!ok) fprintf(stderr, "zqa_pack: cannot copy %s\n", members[i].path.c_str());
    }
    if (fclose(out) != 0) ok = false;
    if (!ok) {
        fs::remove(temp, ec);
        return fail("packing failed");
    }
    fs::rename(temp, archive, ec);
    if (ec) {
        fs::remove(temp, ec);
        return fail("cannot write " + archive.string());
    }
    return 0;
}
