// The gzip layer over the file object (or over the scrambled layer beneath it).
#include "resources/gz.h"

#include <cstring>

#include "resources/le.h"
#include "resources/scram.h"
#include "resources/vfs.h"

// Compressed bytes from whatever is under the layer, within the member's size.
static int gz_fill(vfs_file* f, int want)
{
    int left = f->compressed_size - f->compressed_read;
    if (want > left) want = left;
    if (want <= 0) return 0;
    int got = f->scram ? scram_read(f->scram_reader, f->in, want) : (int)fread(f->in, 1, (size_t)want, f->file);
    if (got < 0) got = 0;
    f->compressed_read += got;
    return got;
}

// Reads the member header byte by byte from the input buffer, refilling it as a
// long name, comment or extra field needs, so no field length is limited by the
// buffer's size.
struct header_reader {
    vfs_file* f;
    int n = 0;   // bytes in the input buffer
    int at = 0;  // next unread byte
    int next()
    {
        if (at >= n) {
            n = gz_fill(f, (int)sizeof f->in);
            at = 0;
            if (n <= 0) {
                n = 0;
                return -1;
            }
        }
        return f->in[at++];
    }
};

int vfs_gz_begin(vfs_file* f)
{
    f->compressed_size = f->limit < 2147483647 ? (int)f->limit : 2147483647;
    f->limit = INT64_MAX;
    f->compressed_read = 0;
    f->eof = 0;
    memset(&f->zs, 0, sizeof f->zs);
    f->zs.next_out = f->out;
    f->zs.avail_out = sizeof f->out;
    f->out_read = f->out;

    header_reader h{f};
    if (h.next() != 0x1f || h.next() != 0x8b || h.next() != 8) return 0;
    int flags = h.next();
    if (flags < 0 || (flags & 0xe0)) return 0;
    for (int i = 0; i < 6; i++) h.next();  // time, extra flags and system: missing bytes are no error
    if (flags & 4) {
        int low = h.next(), high = h.next();
        if (low < 0 || high < 0) return 0;
        for (int extra = le_u16((uint8_t)low, (uint8_t)high); extra > 0; extra--)
            if (h.next() < 0) return 0;
    }
    if (flags & 8)
        for (int c = h.next(); c > 0; c = h.next()) {
        }
    if (flags & 16)
        for (int c = h.next(); c > 0; c = h.next()) {
        }
    if (flags & 2) {
        if (h.next() < 0 || h.next() < 0) return 0;
    }
    f->zs.next_in = f->in + h.at;
    f->zs.avail_in = (uInt)(h.n - h.at);
    if (inflateInit2(&f->zs, -15) != Z_OK) return 0;
    // inflateInit2 leaves the output fields alone; set them again to be sure.
    f->zs.next_out = f->out;
    f->zs.avail_out = sizeof f->out;
    return 1;
}

int vfs_gz_read(vfs_file* f, void* buffer, int count)
{
    unsigned char* to = static_cast<unsigned char*>(buffer);
    int delivered = 0;
    for (;;) {
        int pending = (int)(f->zs.next_out - f->out_read);
        if (count <= pending) {
            memcpy(to + delivered, f->out_read, (size_t)count);
            f->out_read += count;
            return delivered + count;
        }
        memcpy(to + delivered, f->out_read, (size_t)pending);
        delivered += pending;
        count -= pending;
        f->out_read = f->zs.next_out;
        if (f->eof) return delivered;
        if (f->zs.avail_out == 0) {
            f->zs.next_out = f->out;
            f->zs.avail_out = sizeof f->out;
            f->out_read = f->out;
        }
        // Decode until the output buffer is full or the stream ends. A damaged
        // stream, or one cut short with no input left, ends the file too.
        for (;;) {
            if (f->zs.avail_in == 0) {
                int got = gz_fill(f, (int)sizeof f->in);
                f->zs.next_in = f->in;
                f->zs.avail_in = (uInt)got;
            }
            uInt in_before = f->zs.avail_in, out_before = f->zs.avail_out;
            int r = inflate(&f->zs, Z_NO_FLUSH);
            if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR)) {
                f->eof = 1;
                break;
            }
            if (f->zs.avail_out == 0) break;
            if (f->zs.avail_in == in_before && f->zs.avail_out == out_before) {
                // No progress: the input is used up before the stream's end.
                f->eof = 1;
                break;
            }
        }
    }
}
