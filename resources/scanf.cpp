// vfs_scanf: the file layer's formatted reading (its conversions fill this in).
#include "resources/vfs.h"

// Until the conversions land nothing is read: the end before the first conversion.
int vfs_scanf(vfs_file*, const char*, ...) { return -1; }
