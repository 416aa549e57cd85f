#pragma once
// Small designs for the canvas tests: a hub over the starter workspace whose first file gets
// pages and nodes made by the test, an App looking at it, and frames of a headless ImGui
// context to paint into.
#include <imgui.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/headless.h"
#include "hub/hub.h"
#include "layout.h"
#include "seed.h"

namespace scene {

inline model::Node node(std::string id, model::NodeKind kind, std::optional<std::string> parent, float x, float y,
                        float w, float h) {
  model::Node n;
  n.id = std::move(id);
  n.name = n.id;
  n.kind = kind;
  n.parent = std::move(parent);
  n.x = x;
  n.y = y;
  n.w = w;
  n.h = h;
  n.style.opacity = 1.0f;
  return n;
}

inline model::Node text(std::string id, std::optional<std::string> parent, float x, float y, std::string body,
                        float size) {
  model::Node n = node(std::move(id), model::NodeKind::Text, std::move(parent), x, y, 0, 0);
  n.text = std::move(body);
  n.style.font_size = size;
  n.style.font_weight = 400;
  n.style.color = "#111111";
  n.style.hug_width = true;
  n.style.hug_height = true;
  return n;
}

// The starter workspace with its first file emptied of nodes and comments and given the
// pages "A" and "B" (A shown); the hub is built after the test adds its nodes.
struct Scene {
  seed::Starter starter = seed::starter();
  std::string page_a, page_b;
  std::optional<hub::Hub> hub;
  app::App app;

  Scene() {
    model::File& f = file();
    f.nodes.clear();
    f.comments.clear();
    f.pages.clear();
    model::Page a = model::Page::make("A", ""), b = model::Page::make("B", "");
    page_a = a.id;
    page_b = b.id;
    f.pages = {a, b};
    app.me = starter.you;
    app.page = page_a;
    app.fit_pending = false;
  }
  model::File& file() { return hub ? hub->workspace.files.front() : starter.workspace.files.front(); }
  // Adds a node on page A (roots) or under its parent.
  void add(model::Node n, std::string page = "") {
    if (!n.parent) n.page = page.empty() ? page_a : page;
    file().nodes.push_back(std::move(n));
  }
  // Builds the hub (the file is repaired and laid out) and opens the file.
  hub::Hub& build() {
    hub.emplace(starter.workspace, starter.you, 0, "http://127.0.0.1:0");
    layout::layout_file(file());
    hub->open_file = file().id;
    hub->open_page = page_a;
    return *hub;
  }
};

// One headless frame with an open window whose draw list the test paints into.
class Frame {
 public:
  explicit Frame(headless::Context& ui) : ui_(ui) {
    ImGui::GetIO().DisplaySize = ImVec2(1440.0f, 900.0f);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1440.0f, 900.0f));
    ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration);
  }
  ~Frame() {
    ImGui::End();
    ImGui::Render();
  }
  ImDrawList* dl() { return ImGui::GetWindowDrawList(); }

 private:
  headless::Context& ui_;
};

}  // namespace scene
