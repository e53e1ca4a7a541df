// The program's own start, as runner/main.cpp makes it, with the probe beside it.
#include "start_probe.h"

#include "desktop_run.h"

int main(int argc, char** argv)
{
    velan::bench::ScreenFramesApplication app(argc, argv);
    velan::bench::StartProbe probe(app);
    return velan::host::runDesktop(app);
}
