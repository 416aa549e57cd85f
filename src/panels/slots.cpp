/*
 * Gives the export section an empty body, so calling it draws nothing.
 */
#include "panels/slots.h"

namespace panels {

void export_section(app::App&, hub::Hub&, const model::File&, const model::Node*) {}

}  // namespace panels
