// Textures of the loaded model on the GL side: upload, release, and the viewer's toggle,
// which reads the files the first time textures are asked for, so a model opens as fast
// as ever when they never are.
#pragma once
#include <string>
#include <vector>

#include "app/view_state.h"
#include "loaders/textures.h"
#include "model/texture_draw.h"

// Uploads every texture of the set into the current context: block formats as they are
// where the driver lists their extension, otherwise decoded to RGBA8. One line in
// `problems` for each texture the driver refused.
void uploadModelTextures(const ModelTextures& textures, TextureBinding& binding, std::vector<std::string>& problems);
void releaseModelTextures(TextureBinding& binding);

// Finds, reads and uploads the textures of `model` (read from `modelPath`); with its detail
// record, the view also draws each face's material and the author's normals. `read`, when
// given, gets every texture file opened.
void loadTexturesForView(const Model& model, const std::string& modelPath, const TextureSearch& search,
                         TextureBinding& binding, std::vector<std::string>& problems,
                         const ModelDetail* detail = nullptr, std::vector<std::string>* read = nullptr);

// The viewer's 't' key: what the first press loads textures for (the path the model was
// read from), and the toggle itself. Problems go to stderr, one line each. `detail`, when the
// new Model was read with it (textures were on), saves reading the file again for it.
void setViewTextureSource(const std::string& modelPath, const ModelDetail* detail = nullptr);
void toggleViewTextures(ViewState& state);
