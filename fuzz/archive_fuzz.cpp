// The archive index: the input is a ".zqa" archive in the home folder. The
// index is built afresh for every input (the program builds it once per run),
// then every member is opened by its data path and read whole. A plain member
// must give exactly its bytes of the archive and a scrambled one no more than
// its size holds; no member may read into the next.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "resources/vfs.h"

// Forgets the index, so the next open builds it again from the folders.
static void forget_index()
{
    for (int i = 0; i < vfs_index.count; i++) {
        vfs_index_entry* e = grow_array_at<vfs_index_entry>(&vfs_index, i);
        // A folder file's name points into its path; a member's is its own copy.
        const bool own_name = e->name < e->path || e->name > e->path + strlen(e->path);
        if (own_name) free(const_cast<char*>(e->name));
        free(e->path);
    }
    grow_array_free(&vfs_index);
    free(vfs_name_list);
    vfs_name_list = nullptr;
    vfs_index_built = 0;
}

// Reads a member whole and checks it against the archive's bytes.
static void read_member(const std::string& name, const std::string& archive)
{
    vfs_file* f = vfs_open(("@" + name).c_str(), "rb");
    if (!f) return;
    // Members begin after the header; a loose file of the same name begins at 0.
    const bool member = f->start > 0;
    const int start = f->start, limit = f->limit, gz = f->gz, scram = f->scram;
    std::string got;
    char block[4096];
    int n;
    while ((n = vfs_read(f, block, sizeof block)) > 0 && got.size() < (1u << 24)) got.append(block, (size_t)n);
    vfs_close(f);
    if (!member) return;
    if (!gz && !scram) {
        const std::string own = (size_t)start < archive.size() ? archive.substr((size_t)start, (size_t)limit) : "";
        if (got != own)
            fuzz::fail("member '%s' reads %zu bytes, its own are %zu", name.c_str(), got.size(), own.size());
    } else if (scram && !gz && got.size() + 64 > (size_t)limit) {
        fuzz::fail("scrambled member '%s' of %d bytes reads %zu plain bytes", name.c_str(), limit, got.size());
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    forget_index();
    fuzz::write("a.zqa", data, size);
    const std::string archive(reinterpret_cast<const char*>(data), size);
    vfs_build_index();
    std::vector<std::string> names;
    for (int i = 0; i < vfs_index.count; i++) {
        const vfs_index_entry* e = grow_array_at<vfs_index_entry>(&vfs_index, i);
        if (strcmp(e->name, "a.zqa") != 0) names.push_back(e->name);
    }
    for (const std::string& name : names) {
        // A member is opened by its name without the layer suffixes, as the game names it.
        std::string plain = name;
        for (const char* suffix : {".scram", ".gz"})
            if (plain.size() > strlen(suffix) &&
                plain.compare(plain.size() - strlen(suffix), strlen(suffix), suffix) == 0)
                plain.resize(plain.size() - strlen(suffix));
        read_member(plain, archive);
        read_member(name, archive);
    }
    vfs_file_list();
    char line[256];
    for (int i = 0; vfs_describe_entry(i, line, sizeof line); i++) {
    }
    return 0;
}
