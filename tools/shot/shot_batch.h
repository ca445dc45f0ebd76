// trelvik-shot over one input or many: the load, colours and checks every picture shares,
// one PNG per input under --out-dir, and the contact sheet.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/shot/png_file.h"
#include "tools/shot/shot_options.h"

// Loads `input`, colours it (the seed, or the palette for a thumbnail) and renders it as the
// options ask. False with a one-line reason; a thumbnail of a model with no triangles fails.
// `bytes`, when given, are the model's (read from standard input); `input` is then what it is called.
// `read`, when given, gets every file the picture was made from (the model, its companions,
// its textures), so the caller never writes over one of them.
bool renderInput(const ShotOptions& options, const std::string& input, RgbImage& image, std::string& reason,
                 const std::vector<uint8_t>* bytes = nullptr, std::vector<std::string>* read = nullptr);

// A reason when `output` is one of the files in `read`, else "".
std::string writesOverARead(const std::string& output, const std::vector<std::string>& read);

// True when both paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

// --out-dir and --contact-sheet. Returns the exit code.
int runOutDir(const ShotOptions& options);
int runContactSheet(const ShotOptions& options);
