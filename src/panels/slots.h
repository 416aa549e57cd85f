#pragma once
// The places in the inspector that other parts of the side panels fill: the card of the agent
// at work, the Comments and Share bodies, the export section and the copy-for-agent row. The
// inspector calls them where they belong; until they are built they draw nothing.
#include "hub/hub.h"
#include "model/records.h"

namespace app {
struct App;
}

namespace panels {

// The card of the AI agent working in the open file, above the tab's body.
void agent_card(app::App& app, hub::Hub& h, const model::File& file);
// The bodies of the Comments and Share tabs.
void comments_tab(app::App& app, hub::Hub& h);
void share_tab(app::App& app, hub::Hub& h);
// The export section, for one node or (none) for the page on show.
void export_section(app::App& app, hub::Hub& h, const model::File& file, const model::Node* node);
// The row that copies a reference of the selection for an agent's chat.
void copy_for_agent(app::App& app, hub::Hub& h, const model::File& file);

}  // namespace panels
