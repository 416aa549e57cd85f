#pragma once
// The places in the inspector that other parts of the side panels fill: the card of the agent
// at work, the Comments and Share bodies, the export section and the copy-for-agent row. The
// inspector calls them where they belong; until they are built they draw nothing.
#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai.h"
#include "hub/hub.h"
#include "model/records.h"

namespace app {
struct App;
}

namespace panels {

// The card of the AI agent working in the open file, above the tab's body.
void agent_card(app::App& app, hub::Hub& h, const model::File& file);
// The badge text and the colour of an author kind ("Team", "Client", "AI agent").
std::string_view kind_label(model::AuthorKind kind);
ImU32 kind_color(model::AuthorKind kind);
// A card of the Comments tab: the comment and its number (0 for a resolved one).
struct Listed {
  const model::Comment* comment = nullptr;
  uint32_t number = 0;
};
// The open comments in stored order, numbered from 1, then the resolved ones when asked for.
std::vector<Listed> comment_list(const model::File& file, bool show_resolved);

// Sends a reply of the signed-in user; its pending text in App.reply_drafts goes only when the
// workspace took it, so a refused reply keeps what was typed.
void send_reply(app::App& a, hub::Hub& h, const std::string& file_id, const std::string& comment_id,
                const std::string& text);

// "Owner", "Editor", "Commenter", "Viewer".
std::string_view role_name(model::Role role);
// A list of user ids with `id` appended (on) or with every occurrence of it removed (off).
std::vector<std::string> with_member(const std::vector<std::string>& list, const std::string& id, bool on);

// The agent card's warning: whether the agent is changing a selected layer.
std::string agent_note(const std::vector<std::string>& selection, const ai::Work& work);

// Exports the node (or, for none, the page on show) in App.export_format: the save dialog,
// rendering, writing, and a toast for the outcome.
void export_file(app::App& a, const model::File& file, const model::Node* node);

// The bodies of the Comments and Share tabs.
void comments_tab(app::App& app, hub::Hub& h);
void share_tab(app::App& app, hub::Hub& h);
// The export section, for one node or (none) for the page on show.
void export_section(app::App& app, hub::Hub& h, const model::File& file, const model::Node* node);
// The row that copies a reference of the selection for an agent's chat.
void copy_for_agent(app::App& app, hub::Hub& h, const model::File& file);

}  // namespace panels
