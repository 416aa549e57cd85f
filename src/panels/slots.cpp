#include "panels/slots.h"

namespace panels {

void agent_card(app::App&, hub::Hub&, const model::File&) {}
void export_section(app::App&, hub::Hub&, const model::File&, const model::Node*) {}
void copy_for_agent(app::App&, hub::Hub&, const model::File&) {}

}  // namespace panels
