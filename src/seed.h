#pragma once
// The sample workspace of the screenshot mode: four people, a team, two projects and three
// design files, built the way real data is built (edit operations applied as the first person,
// artboards written as design HTML), with comments, a reply, a review link and a shared file
// added on top.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace seed {

// A person with a fresh id, the palette colour at `palette_index` (taken modulo the palette's
// size) and a personal key of 24 random bytes.
model::User user(std::string name, std::string email, size_t palette_index);

// A root artboard at (x, 0) with a white fill and column layout, followed by the nodes of the
// design HTML below it, parents before children.
std::vector<model::Node> artboard_with(std::string name, std::string_view html, float x, float w, float h);

struct Starter {
  model::Workspace workspace;
  std::string you;  // id of the person "You", as whom everything was made
};

// Builds the sample. Every operation is expected to succeed; a refused one stops the program
// with a message that begins with "starter workspace".
Starter starter();

}  // namespace seed
