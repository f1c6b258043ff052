// The file object every game file goes through: plain files, archive members and
// gzip or scrambled layers read alike; "@" names are data paths searched in the
// home folder, the data folder and the ".zqa" archives.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <zlib.h>

#include "resources/util.h"

struct scram_stream;

// One open file (allocated by vfs_open, freed by vfs_close).
struct vfs_file {
    FILE* file;             // the real file (plain, layered, or the archive)
    int64_t start;          // offset in the real file where the data begins
    int64_t limit;          // most bytes plain reads may take (a member's size)
    int64_t position;       // bytes taken from the data layer since the open
    int pushed_back;        // byte the next read delivers first, or -1
    int gz;                 // the gzip layer is active
    int scram;              // the scrambled layer is active
    int compressed_size;    // gzip: compressed bytes it may read
    int compressed_read;    // gzip: compressed bytes read so far
    int eof;                // gzip: the deflate stream has ended
    z_stream zs;            // gzip: inflate state
    unsigned char in[16384];   // gzip: compressed input
    unsigned char out[1024];   // gzip: decoded output
    unsigned char* out_read;   // gzip: next decoded byte to deliver
    unsigned char* out_end;    // gzip: end of the decoded bytes in out
    scram_stream* scram_reader;  // scrambled layer, owned by the object
    char* memory;                // bounded open: the copy it reads from, owned
};

// 1 when the name has a ".." component ("/" or "\" separated), which would lead
// a data path out of its search folder; such names are refused.
int vfs_name_has_parent(const char* name);
// 1 when the name is a data name: an "@" path, relative (no "/" or "\" first)
// and without a ".." component, which is looked up in the search folders only
// and never reaches past them. Names read from data files (track files,
// models, pictures, sound tables) must be data names; their readers refuse
// any other as a bad entry.
int vfs_is_data_name(const char* name);
// Called (when set) with the real path and mode of every file the layer is
// about to open, so a check can watch which files outside input reaches.
extern void (*vfs_open_watch)(const char* path, const char* mode);
// Opens a real path or an "@" data path ("rb", "wb", any fopen mode); null on
// failure. Only regular files open: a folder, FIFO or device is refused at
// once, without waiting on it.
vfs_file* vfs_open(const char* path, const char* mode);
// Opens a file for reading ("rb") whose readers see at most its first `bound`
// bytes, copied into memory, so that a huge (or endlessly inflating) file costs
// no more than that; a file that holds more gets the console line "Warning:
// '<path>' is longer than <bound> bytes; the rest is ignored". Null when the
// file does not open. The object reads plainly and seeks, whatever layers the
// file had; vfs_close frees the copy.
vfs_file* vfs_open_bounded(const char* path, int bound);
// Opens a real path into the object; 1 or 0.
int vfs_open_plain(vfs_file* file, const char* path, const char* mode);
// Ends the layers, closes the real file and frees the object.
void vfs_close(vfs_file* file);
// The same without freeing the object.
void vfs_close_keep(vfs_file* file);

// The next byte 0-255, or -1 at the end.
int vfs_getc(vfs_file* file);
// The next byte, kept as the pushed-back byte.
int vfs_peekc(vfs_file* file);
// A line with its newline (at most size - 1 bytes); null at the end before any byte.
char* vfs_gets(vfs_file* file, char* buffer, int size);
// Up to count bytes; returns the number delivered.
int vfs_read(vfs_file* file, void* buffer, int count);
// The most bytes the file could still deliver, for readers that size a buffer
// from a header: exact for plain files and members, an upper bound through the
// layers (deflate expands its input at most 1032 times).
int64_t vfs_bytes_left_bound(vfs_file* file);
// Formatted reading with the layer's own rules (returns conversions assigned, -1 at
// the end before the first conversion).
int vfs_scanf(vfs_file* file, const char* format, ...);
// The integer conversion of vfs_scanf (base 0 takes it from the prefix); 1, 0 or -1.
int vfs_scan_integer(vfs_file* file, va_list* args, int base, int width, int flags);
// The floating-point conversion of vfs_scanf; 1, 0 or -1.
int vfs_scan_float(vfs_file* file, va_list* args, int width, int flags);
// One "%d", or INT_MIN when nothing was read.
int vfs_read_int(vfs_file* file);
// Skips lines that begin with "#" after white space.
void vfs_skip_comments(vfs_file* file);

// Writes one byte; 1 on success.
int vfs_putc(vfs_file* file, int byte);
// Writes a text without a newline; fputs's result.
int vfs_puts(vfs_file* file, const char* text);
// Writes count bytes; returns the number written.
int vfs_write(vfs_file* file, const void* data, int count);
// Formatted write; characters written, negative on error.
int vfs_printf(vfs_file* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Seeks a file without a layer to offset from its data start (below its
// limit: plain files reach past 2 GiB, members stay inside their bounds); 1 or 0.
int vfs_seek(vfs_file* file, int64_t offset);
// Flushes the real file; 0 on success.
int vfs_flush(vfs_file* file);
// Renames a file ("@" names in the home folder); never replaces an existing file.
// On failure errno says why: EEXIST when the new name is taken, EINVAL for a
// name with a ".." component, else what the system gave (ENOENT: no such file
// or folder).
int vfs_rename(const char* old_name, const char* new_name);
// A replacing write: the new contents go to a temporary beside the target
// (its name + ".new"), which is flushed, synced and renamed over the target
// only when every write succeeded; on any failure the temporary is removed
// and the old file stays as it was.
struct vfs_replacement {
    vfs_file* file;   // write the new contents here (null once finished)
    char* target;     // real path the temporary replaces (owned)
    char* temporary;  // real path of the temporary (owned)
};
// Opens the temporary for path (a real path, or an "@" data path placed in
// the first search folder that takes it, as vfs_open "wb" does); 1 or 0.
int vfs_replace_begin(vfs_replacement* r, const char* path);
// Ends the writing: ok says whether the caller's writes succeeded. Flushes,
// checks, syncs and closes the temporary; 1 when its data is on disk, else 0
// with the temporary removed and the record freed. A temporary the caller
// wrote through its own path (r->file closed and set to null) is synced by name.
int vfs_replace_finish(vfs_replacement* r, int ok);
// Renames a finished temporary over the target and syncs the folder; frees
// the record. 1, or 0 with the temporary removed.
int vfs_replace_commit(vfs_replacement* r);
// Removes the temporary (closing it first when open) and frees the record.
void vfs_replace_abort(vfs_replacement* r);
// vfs_replace_finish, then vfs_replace_commit when it succeeded; 1 or 0.
int vfs_replace_end(vfs_replacement* r, int ok);
// name without suffix + replacement (xmalloc'ed) when name ends with suffix, else null.
char* replace_suffix(const char* name, const char* suffix, const char* replacement);

// Search folders, the file index and the ".zqa" archives.

// One file of a search folder, or one member of an archive.
struct vfs_index_entry {
    char* path;        // real path of the file holding the data (owned)
    const char* name;  // data name relative to the search folder ("/"-separated)
    int offset;        // where the data begins in the real file (0 for folder files)
    int size;          // byte count (folder files: the size when scanned)
    int priority;      // lower wins: folder number, or folder count + archive ordinal
};

// Every file and member, sorted by name (case-insensitive) then priority; built once.
extern grow_array vfs_index;
// Set once the index has been built (it is never rebuilt).
extern int vfs_index_built;
// The distinct names of the index in index order, null-terminated (null until built).
extern const char** vfs_name_list;

// Search folder `number` (0 home, then data; each ends in "/"), or null.
const char* vfs_search_folder(int number);
// a + b in a new malloc'ed string with "\" made "/" and runs of "/" made one; null on failure.
char* vfs_join_path(const char* a, const char* b);
// Creates the home folder and shows it in the desktop's file browser.
void vfs_open_home();
// Scans the search folders and archives into the index and name list, once; 1 or 0.
int vfs_build_index();
// The lowest-priority entry whose name equals `name` (case-insensitive), or -1.
int vfs_index_find(const char* name);
// The body of vfs_open: resolves "@" data paths, opens other paths plainly; 1 or 0.
int vfs_open_into(vfs_file* file, const char* path, const char* mode);
// The distinct data names of the index (building it if needed), null-terminated.
const char* const* vfs_file_list();
// Writes "name -> path" of an index entry into the buffer (cut to fit); 1 or 0.
int vfs_describe_entry(int number, char* buffer, int size);

// Bytes at the start of the base archive that the start-up check hashes (and
// the build's digest tool with it).
constexpr long vfs_game_data_checked_bytes = 1048576;
// Prepares the home folder, names the log file "lastlog.txt" there and accepts
// the first search folder whose "zzzz.zqa" starts with the generated data's
// bytes (by the digest of its first MiB); 1 or 0.
int vfs_find_game_data();
