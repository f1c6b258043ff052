// The file object and its I/O, opening by real path, and the data paths: the two
// search folders, the file index with the members of every ".zqa" archive, and the
// resolution of "@" names to a loose file or an archive member.
#include "resources/vfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/gz.h"
#include "resources/scram.h"

extern char** environ;

namespace {

constexpr int no_limit = 2147483647;      // limit of every file that is not a member
constexpr int backup_block = 65536;       // copy block of the backup mode
constexpr int backup_series = 9999;       // most backup names per file
constexpr int data_path_max = 511;        // a data path's real path is cut to this
constexpr int header_line_size = 1024;    // an archive header line with its newline fits in 1023

// Read-only modes contain "r" and no "+"; every other mode writes.
bool mode_reads_only(const char* mode)
{
    return strchr(mode, 'r') && !strchr(mode, '+');
}

// fopen that, like the Windows runtime, refuses to open a folder as a file.
FILE* open_real(const char* path, const char* mode)
{
    FILE* f = fopen(path, mode);
    if (!f) return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

// Creates every folder named by a prefix of path that ends before a "/".
void make_parent_folders(const char* path)
{
    size_t n = strlen(path);
    if (n >= 1024) return;
    char prefix[1024];
    for (size_t i = 0; i < n; i++) {
        if (path[i] != '/' || i == 0 || path[i - 1] == '/') continue;
        memcpy(prefix, path, i);
        prefix[i] = '\0';
        mkdir(prefix, 0777);
    }
}

// Copies the file into the first free name of its backup series; 1 or 0.
int make_backup(FILE* in, const char* path)
{
    char name[1024];
    int n = 1;
    for (; n <= backup_series; n++) {
        snprintf(name, sizeof name, "%s.~%d~", path, n);
        FILE* probe = open_real(name, "rb");
        if (!probe) break;
        fclose(probe);
    }
    if (n > backup_series) return 0;
    // "x": a name that exists but cannot be read is never overwritten.
    FILE* out = fopen(name, "wbx");
    if (!out) return 0;
    std::vector<char> block(backup_block);
    int ok = 1;
    for (;;) {
        size_t got = fread(block.data(), 1, block.size(), in);
        if (got < block.size() && !feof(in)) ok = 0;
        if (got > 0 && fwrite(block.data(), 1, got, out) != got) ok = 0;
        if (!ok || got < block.size()) break;
    }
    if (fclose(out) != 0) ok = 0;
    return ok;
}

// Starts the scrambled, then the gzip layer as the flags ask; on failure closes
// everything opened and returns 0.
int start_layers(vfs_file* f)
{
    if (f->scram) {
        f->scram_reader = scram_open(f->file);
        if (!f->scram_reader) {
            fclose(f->file);
            f->file = nullptr;
            f->scram = f->gz = 0;
            return 0;
        }
    }
    if (f->gz && !vfs_gz_begin(f)) {
        if (f->scram) scram_close(f->scram_reader);
        f->scram_reader = nullptr;
        fclose(f->file);
        f->file = nullptr;
        f->scram = f->gz = 0;
        return 0;
    }
    return 1;
}

void reset_object(vfs_file* f, FILE* real, int start, int limit, int gz, int scram)
{
    f->file = real;
    f->start = start;
    f->limit = limit;
    f->position = 0;
    f->pushed_back = -1;
    f->gz = gz;
    f->scram = scram;
    f->scram_reader = nullptr;
}

// Plain bytes from the active layer or the real file (no push-back, no position).
int layer_read(vfs_file* f, void* buffer, int count)
{
    int got;
    if (f->gz) got = vfs_gz_read(f, buffer, count);
    else if (f->scram) got = scram_read(f->scram_reader, buffer, count);
    else got = (int)fread(buffer, 1, (size_t)count, f->file);
    return got > 0 ? got : 0;
}

// A ".." component would lead a data path out of its search folder; names reach
// this layer from the race server and the console. "\" counts as a separator too,
// since such names may have been written on a system that uses it.
bool has_parent_component(const char* rest)
{
    const char* p = rest;
    while (*p) {
        const char* end = p + strcspn(p, "/\\");
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

}  // namespace

int vfs_open_plain(vfs_file* f, const char* path, const char* mode)
{
    bool reads = mode_reads_only(mode);
    if (!reads) make_parent_folders(path);

    FILE* real = nullptr;
    if (mode[0] == '~' && strlen(path) <= 1000) {
        FILE* old = open_real(path, "rb");
        if (!old) {
            real = open_real(path, mode + 1);
        } else {
            int copied = make_backup(old, path);
            fclose(old);
            if (!copied) return 0;
            real = open_real(path, mode + 1);
        }
    } else {
        real = open_real(path, mode);
    }

    int gz = 0, scram = 0;
    if (!real && reads) {
        static const char* const suffixes[3] = {".gz", ".scram", ".gz.scram"};
        size_t n = strlen(path);
        char name[1024];
        for (int i = 0; i < 3 && !real; i++) {
            if (n + strlen(suffixes[i]) > 1022) continue;
            snprintf(name, sizeof name, "%s%s", path, suffixes[i]);
            real = open_real(name, mode);
            if (real) {
                gz = i != 1;
                scram = i != 0;
            }
        }
    }
    if (!real) return 0;
    reset_object(f, real, 0, no_limit, gz, scram);
    return start_layers(f);
}

vfs_file* vfs_open(const char* path, const char* mode)
{
    vfs_build_index();
    if (!path || !mode) return nullptr;
    vfs_file* f = static_cast<vfs_file*>(xmalloc(sizeof(vfs_file)));
    memset(f, 0, sizeof *f);
    f->pushed_back = -1;
    if (!vfs_open_into(f, path, mode)) {
        free(f);
        return nullptr;
    }
    return f;
}

void vfs_close_keep(vfs_file* f)
{
    if (!f) return;
    if (f->gz) inflateEnd(&f->zs);
    if (f->scram) scram_close(f->scram_reader);
    if (f->file) fclose(f->file);
    f->file = nullptr;
    f->scram_reader = nullptr;
    f->gz = f->scram = 0;
    f->pushed_back = -1;
}

void vfs_close(vfs_file* f)
{
    if (!f) return;
    vfs_close_keep(f);
    free(f);
}

int vfs_getc(vfs_file* f)
{
    if (f->pushed_back >= 0) {
        int c = f->pushed_back;
        f->pushed_back = -1;
        return c;
    }
    unsigned char b;
    if (f->gz || f->scram) {
        if (layer_read(f, &b, 1) != 1) return -1;
    } else {
        if ((unsigned)f->position >= (unsigned)f->limit) return -1;
        int c = getc(f->file);
        if (c == EOF) return -1;
        b = (unsigned char)c;
    }
    f->position++;
    return b;
}

int vfs_peekc(vfs_file* f)
{
    int c = vfs_getc(f);
    if (c >= 0) f->pushed_back = c;
    return c;
}

char* vfs_gets(vfs_file* f, char* buffer, int size)
{
    if (size <= 1) {
        if (size == 1) buffer[0] = '\0';
        return buffer;
    }
    int n = 0;
    int c = 0;
    while (n < size - 1) {
        c = vfs_getc(f);
        if (c < 0) break;
        buffer[n++] = (char)c;
        if (c == '\n') break;
    }
    if (n == 0 && c < 0) return nullptr;
    buffer[n] = '\0';
    return buffer;
}

int vfs_read(vfs_file* f, void* buffer, int count)
{
    if (count <= 0) return 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int delivered = 0;
    if (f->pushed_back >= 0) {
        out[0] = (unsigned char)f->pushed_back;
        f->pushed_back = -1;
        delivered = 1;
    }
    unsigned room = (unsigned)f->limit > (unsigned)f->position ? (unsigned)f->limit - (unsigned)f->position : 0;
    unsigned want = (unsigned)(count - delivered);
    if (want > room) want = room;
    if (want > 0) {
        int got = layer_read(f, out + delivered, (int)want);
        f->position += got;
        delivered += got;
    }
    return delivered;
}

int vfs_putc(vfs_file* f, int byte)
{
    return fputc(byte, f->file) != EOF;
}

int vfs_puts(vfs_file* f, const char* text)
{
    return fputs(text, f->file);
}

int vfs_write(vfs_file* f, const void* data, int count)
{
    if (count <= 0) return 0;
    return (int)fwrite(data, 1, (size_t)count, f->file);
}

int vfs_printf(vfs_file* f, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vfprintf(f->file, format, args);
    va_end(args);
    return n;
}

int vfs_seek(vfs_file* f, int offset)
{
    if (f->gz || f->scram) return 0;
    if ((unsigned)offset >= (unsigned)f->limit) return 0;
    f->pushed_back = -1;
    int ok = fseek(f->file, (long)f->start + offset, SEEK_SET) == 0;
    f->position = offset;
    return ok;
}

int vfs_flush(vfs_file* f)
{
    return fflush(f->file);
}

// The real path of a rename argument: "@" names lie in search folder 0.
static bool rename_path(const char* name, char* out, size_t size)
{
    if (name[0] == '@') {
        const char* folder = vfs_search_folder(0);
        if (!folder || has_parent_component(name + 1)) return false;
        snprintf(out, size, "%s%s", folder, name + 1);
    } else {
        snprintf(out, size, "%s", name);
    }
    return true;
}

int vfs_rename(const char* old_name, const char* new_name)
{
    char from[data_path_max + 1], to[data_path_max + 1];
    if (!old_name || !new_name) return 0;
    if (!rename_path(old_name, from, sizeof from) || !rename_path(new_name, to, sizeof to)) return 0;
    // Never replace the new name (a saved demo must not overwrite another).
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 1;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return 0;
    // A file system without the no-replace flag: check first.
    struct stat st;
    if (lstat(to, &st) == 0) return 0;
    return rename(from, to) == 0;
}

char* replace_suffix(const char* name, const char* suffix, const char* replacement)
{
    if (!name || !suffix || !replacement) return nullptr;
    size_t n = strlen(name), s = strlen(suffix);
    if (s > n || memcmp(name + n - s, suffix, s) != 0) return nullptr;
    size_t r = strlen(replacement);
    char* out = static_cast<char*>(xmalloc(n - s + r + 1));
    memcpy(out, name, n - s);
    memcpy(out + n - s, replacement, r + 1);
    return out;
}

// ---------------------------------------------------------------------------
// Search folders

namespace {

char* search_folders[2];
int search_folder_count;
int home_folder_number = -1;
bool search_folders_built;

// The per-user data folder the desktop names: $XDG_DATA_HOME, else ~/.local/share.
// Only absolute paths count (a relative one is ignored, as the desktop rules say).
char* user_data_base()
{
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return vfs_join_path(xdg, "");
    const char* home = getenv("HOME");
    if (!home || home[0] != '/') {
        struct passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return nullptr;
    return vfs_join_path(home, "/.local/share");
}

// KV_HOME (an empty value counts as unset, never as the root folder), else the
// folder of the program's own file.
char* data_folder()
{
    const char* env = getenv("KV_HOME");
    if (env && env[0]) return vfs_join_path(env, "/");
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    if (n <= 0 || n >= (ssize_t)sizeof exe) return nullptr;
    exe[n] = '\0';
    char* slash = strrchr(exe, '/');
    if (!slash) return nullptr;
    slash[1] = '\0';
    return vfs_join_path(exe, "");
}

void build_search_folders()
{
    if (search_folders_built) return;
    search_folders_built = true;
    if (char* base = user_data_base()) {
        char* home = vfs_join_path(base, "/Corvale/");
        free(base);
        if (home) {
            home_folder_number = search_folder_count;
            search_folders[search_folder_count++] = home;
        }
    }
    if (char* data = data_folder()) search_folders[search_folder_count++] = data;
}

}  // namespace

const char* vfs_search_folder(int number)
{
    build_search_folders();
    if (number < 0 || number >= search_folder_count) return nullptr;
    return search_folders[number];
}

char* vfs_join_path(const char* a, const char* b)
{
    if (!a || !b) return nullptr;
    size_t na = strlen(a), nb = strlen(b);
    char* out = static_cast<char*>(malloc(na + nb + 1));
    if (!out) return nullptr;
    size_t n = 0;
    for (const char* part : {a, b}) {
        for (const char* p = part; *p; p++) {
            char c = *p == '\\' ? '/' : *p;
            if (c == '/' && n > 0 && out[n - 1] == '/') continue;
            out[n++] = c;
        }
    }
    out[n] = '\0';
    return out;
}

void vfs_open_home()
{
    build_search_folders();
    if (home_folder_number < 0) return;
    const char* home = search_folders[home_folder_number];
    make_parent_folders(home);
    // The browser gets the folder as one argument: no shell ever sees the path.
    std::string folder(home);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    char program[] = "xdg-open";
    char* argv[] = {program, &folder[0], nullptr};
    pid_t pid;
    posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
}

// ---------------------------------------------------------------------------
// The file index

grow_array vfs_index;
int vfs_index_built;
const char** vfs_name_list;

namespace {

// Case-insensitive name order: "A"-"Z" fold to lower case, bytes compare as
// signed 8-bit values, a prefix sorts first.
int name_compare(const char* a, const char* b)
{
    for (;; a++, b++) {
        signed char ca = (signed char)(*a >= 'A' && *a <= 'Z' ? *a + 32 : *a);
        signed char cb = (signed char)(*b >= 'A' && *b <= 'Z' ? *b + 32 : *b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

int vfs_index_compare(const void* pa, const void* pb)
{
    const vfs_index_entry* a = static_cast<const vfs_index_entry*>(pa);
    const vfs_index_entry* b = static_cast<const vfs_index_entry*>(pb);
    int c = name_compare(a->name, b->name);
    if (c) return c;
    return a->priority < b->priority ? -1 : a->priority > b->priority;
}

vfs_index_entry* entry_at(int i)
{
    return grow_array_at<vfs_index_entry>(&vfs_index, i);
}

void append_entry(const vfs_index_entry& e)
{
    if (!grow_array_append(&vfs_index, &e)) free(e.path);
}

// The folders being scanned, outermost first: a folder already on this chain is a
// symbolic-link loop and is not entered again.
struct folder_id {
    dev_t dev;
    ino_t ino;
};

void vfs_scan_folder(const std::string& folder, size_t root_length, int priority, std::vector<folder_id>& chain)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::string base = folder;
    while (!base.empty() && base.back() == '/') base.pop_back();
    while (struct dirent* d = readdir(dir)) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        std::string full = base + "/" + d->d_name;
        struct stat st;
        if (stat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            bool loop = false;
            for (const folder_id& id : chain) loop = loop || (id.dev == st.st_dev && id.ino == st.st_ino);
            if (loop) continue;
            chain.push_back({st.st_dev, st.st_ino});
            vfs_scan_folder(full, root_length, priority, chain);
            chain.pop_back();
            continue;
        }
        // Only regular files: opening a named pipe or a device would block or worse.
        if (!S_ISREG(st.st_mode) || full.size() <= root_length) continue;
        vfs_index_entry e;
        e.path = strdup(full.c_str());
        if (!e.path) continue;
        e.name = e.path + root_length;
        e.offset = 0;
        e.size = st.st_size > no_limit ? no_limit : (int)st.st_size;
        e.priority = priority;
        append_entry(e);
    }
    closedir(dir);
}

struct member {
    long size;
    std::string name;
};

// One header line into `line`: 1 with its bytes (newline included) counted, 0 when
// the line has no newline, holds a zero byte or does not fit the buffer.
int read_header_line(FILE* f, char* line, long* header_length)
{
    int n = 0;
    for (;;) {
        int c = getc(f);
        if (c == EOF || c == 0 || n >= header_line_size - 1) return 0;
        line[n++] = (char)c;
        if (c == '\n') break;
    }
    line[n] = '\0';
    *header_length += n;
    return 1;
}

// Adds the members of one archive at the given priority. A bad header adds none.
void read_archive(const char* path, int priority)
{
    FILE* f = open_real(path, "rb");
    if (!f) return;
    std::vector<member> members;
    char line[header_line_size];
    long header_length = 0;
    bool tail_dropped = false;
    for (;;) {
        if (!read_header_line(f, line, &header_length)) {
            fclose(f);
            return;
        }
        if (strcmp(line, "-\n") == 0) break;
        char* end;
        errno = 0;
        long size = strtol(line, &end, 10);
        if (end == line) {
            fclose(f);
            return;
        }
        // A negative (or oversized) size would shift every later offset: that
        // member and all after it are dropped, but the header is still read to
        // its end so that a bad line still spoils the whole archive.
        if (size < 0 || size > no_limit || errno == ERANGE) tail_dropped = true;
        if (tail_dropped) continue;
        // One separator, then the name to the end of the line; runs of "/" fold.
        std::string name;
        if (*end != '\n') {
            for (const char* p = end + 1; *p && *p != '\n'; p++) {
                if (*p == '/' && !name.empty() && name.back() == '/') continue;
                name += *p;
            }
        }
        members.push_back({size, name});
    }
    fclose(f);

    long offset = header_length;
    for (const member& m : members) {
        if (offset > no_limit) break;
        // A line with a size and no name keeps its bytes' place but names nothing.
        if (!m.name.empty()) {
            vfs_index_entry e;
            e.path = strdup(path);
            char* name = strdup(m.name.c_str());
            if (e.path && name) {
                e.name = name;
                e.offset = (int)offset;
                e.size = (int)m.size;
                e.priority = priority;
                if (grow_array_append(&vfs_index, &e)) {
                    offset += m.size;
                    continue;
                }
            }
            free(e.path);
            free(name);
        }
        offset += m.size;
    }
}

bool is_archive_name(const char* name)
{
    size_t n = strlen(name);
    return n > 4 && name_compare(name + n - 4, ".zqa") == 0;
}

}  // namespace

int vfs_build_index()
{
    if (vfs_index_built) return 1;
    vfs_index_built = 1;
    grow_array_init(&vfs_index, sizeof(vfs_index_entry), 16);

    build_search_folders();
    for (int i = 0; i < search_folder_count; i++) {
        std::vector<folder_id> chain;
        struct stat st;
        if (stat(search_folders[i], &st) == 0) chain.push_back({st.st_dev, st.st_ino});
        vfs_scan_folder(search_folders[i], strlen(search_folders[i]), i, chain);
    }
    heap_sort(vfs_index.items, vfs_index.count, vfs_index.element_size, vfs_index_compare);

    int scanned = vfs_index.count;
    int ordinal = 0;
    for (int i = 0; i < scanned; i++) {
        // Members appended so far may have moved the storage: copy what is needed.
        if (!is_archive_name(entry_at(i)->name)) continue;
        std::string path = entry_at(i)->path;
        read_archive(path.c_str(), search_folder_count + ordinal);
        ordinal++;
    }
    heap_sort(vfs_index.items, vfs_index.count, vfs_index.element_size, vfs_index_compare);

    vfs_name_list = static_cast<const char**>(malloc(sizeof(const char*) * ((size_t)vfs_index.count + 1)));
    if (!vfs_name_list) return 0;
    int names = 0;
    for (int i = 0; i < vfs_index.count; i++) {
        const char* name = entry_at(i)->name;
        if (names > 0 && name_compare(vfs_name_list[names - 1], name) == 0) continue;
        vfs_name_list[names++] = name;
    }
    vfs_name_list[names] = nullptr;
    return 1;
}

int vfs_index_find(const char* name)
{
    // Lower bound: the first of equal names has the lowest priority.
    int lo = 0, hi = vfs_index.count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (name_compare(entry_at(mid)->name, name) < 0) lo = mid + 1;
        else hi = mid;
    }
    if (lo < vfs_index.count && name_compare(entry_at(lo)->name, name) == 0) return lo;
    return -1;
}

int vfs_open_into(vfs_file* f, const char* path, const char* mode)
{
    if (path[0] != '@') return vfs_open_plain(f, path, mode);
    build_search_folders();
    const char* rest = path + 1;
    if (has_parent_component(rest)) return 0;

    char real[data_path_max + 1];
    for (int i = 0; i < search_folder_count; i++) {
        snprintf(real, sizeof real, "%s%s", search_folders[i], rest);
        if (vfs_open_plain(f, real, mode)) return 1;
    }
    if (!mode_reads_only(mode)) return 0;

    // Not loose in any folder (or not in this spelling): the index, which is
    // looked up without regard to case.
    static const char* const suffixes[4] = {"", ".gz", ".scram", ".gz.scram"};
    int best = -1, best_form = 0;
    std::string name;
    for (int i = 0; i < 4; i++) {
        name = std::string(rest) + suffixes[i];
        int found = vfs_index_find(name.c_str());
        if (found >= 0 && (best < 0 || entry_at(found)->priority < entry_at(best)->priority)) {
            best = found;
            best_form = i;
        }
    }
    if (best < 0) return 0;
    const vfs_index_entry* e = entry_at(best);
    FILE* real_file = open_real(e->path, "rb");
    if (!real_file) return 0;
    if (fseek(real_file, e->offset, SEEK_SET) != 0) {
        fclose(real_file);
        return 0;
    }
    reset_object(f, real_file, e->offset, e->size, best_form == 1 || best_form == 3, best_form >= 2);
    return start_layers(f);
}

const char* const* vfs_file_list()
{
    vfs_build_index();
    return vfs_name_list;
}

int vfs_describe_entry(int number, char* buffer, int size)
{
    if (number < 0 || number >= vfs_index.count || size < 1) return 0;
    const vfs_index_entry* e = entry_at(number);
    int n = 0;
    for (const char* piece : {e->name, " -> ", (const char*)e->path}) {
        for (const char* p = piece; *p && n < size - 1; p++) buffer[n++] = *p;
    }
    buffer[n] = '\0';
    return 1;
}
