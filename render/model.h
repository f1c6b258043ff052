// 3D models: model files loaded once and cached by name, each a chain of
// meshes with optional bones and detail levels. Only the cache's lookup is
// declared so far; the model files complete it (loading, the cache, the purge).
#pragma once

struct model_mesh;

// The model of this data path, cached by name so the same path gives the same
// pointer; null when it cannot be loaded.
model_mesh* model_get(const char* path);
