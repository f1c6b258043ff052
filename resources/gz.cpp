// The gzip layer (the inflate reader fills this in).
#include "resources/gz.h"

// Until the inflate reader lands no ".gz" file opens.
int vfs_gz_begin(vfs_file*) { return 0; }
int vfs_gz_read(vfs_file*, void*, int) { return 0; }
