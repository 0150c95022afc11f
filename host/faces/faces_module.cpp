#include "faces/faces_module.h"

#include <csignal>
#include <iostream>
#include <malloc.h>
#include <pthread.h>
#include <thread>

#include "serve/page_server.h"
#include "serve/request_guard.h"

namespace {

// Signals that stop the server, held back in every thread so one waiting
// thread takes them.
sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    return set;
}

int serveUntilStopped(const ServeOptions& options, const Diagnostics& diag)
{
    // Each request runs on a thread of its own; glibc would give the threads
    // up to eight heaps a core, and memory freed in them scattered stays
    // held. Two heaps keep what twelve large conversions at once leave
    // behind near what one leaves.
    mallopt(M_ARENA_MAX, 2);
    sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts
    PageServer server(options);
    if (auto error = server.bind()) return diag.dataError(*error);
    if (!isLoopback(options.host))
        diag.error("warning: listening on " + options.host + ": anyone who can reach port " +
                   std::to_string(server.port()) + " can use the page");
    std::cout << "zorp: serving the page at " << server.url() << " (Ctrl-C stops)" << std::endl;
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        server.stop();
    });
    bool served = server.serve();
    if (!served) pthread_kill(stopper.native_handle(), SIGTERM);  // wakes the stopper
    stopper.join();
    if (!served) return diag.dataError("the server stopped listening on " + server.url());
    diag.note("stopped");
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const FacesModule* zorp_faces_module()
{
    static const FacesModule module{sizeof(FacesModule), ZORP_VERSION, serveUntilStopped, renderSong};
    return &module;
}
