// The gzip layer: ".gz" files and members read through zlib's raw inflate, the
// member header parsed here. Read only; only the first member is read.
#pragma once

struct vfs_file;

// The most bytes deflate decodes from one compressed byte.
constexpr int gz_max_expansion = 1032;

// Starts the layer on a file positioned at its first compressed byte; 1 or 0.
int vfs_gz_begin(vfs_file* file);
// Up to count decoded bytes; fewer only at the end of the stream.
int vfs_gz_read(vfs_file* file, void* buffer, int count);
