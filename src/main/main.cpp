// tarvo-canvas, the desktop program: the window (or a screenshot of it) over the local hub.
#include "app/run.h"

int main(int argc, char** argv) { return app::run(argc, argv); }
