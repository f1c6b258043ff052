// The model cache. Until the model files are read nothing can be loaded, so
// every lookup answers null (the model cannot be loaded).
#include "render/model.h"

model_mesh* model_get(const char*)
{
    return nullptr;
}
