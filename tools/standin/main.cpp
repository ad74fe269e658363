// korvane-standin: a stand-in for the Korvane service API on the loopback interface.
//
//   korvane-standin [--port N] [--address ADDR] [--fixtures DIR] [--updates DIR] [--with-test-responder]
//
// Prints "korvane-standin listening on http://ADDR:PORT/api/" (127.0.0.1 unless --address
// names another) once it accepts connections, and ends with exit status 0 on SIGTERM or SIGINT.

#include "ApiRoutes.h"
#include "ControlRoutes.h"
#include "Reply.h"
#include "RequestLog.h"
#include "ServiceState.h"
#include "UpdateRoutes.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <sys/socket.h>
#include <string>
#include <string_view>
#include <thread>

namespace {

struct Options {
    int port = 0;
    std::string address = "127.0.0.1";
    std::filesystem::path fixtures = KORVANE_STANDIN_FIXTURES_DIR;
    std::filesystem::path updates = KORVANE_STANDIN_UPDATES_DIR;
    bool withTestResponder = false;
};

constexpr std::string_view usage =
    "usage: korvane-standin [--port N] [--address ADDR] [--fixtures DIR] [--updates DIR] [--with-test-responder]";

std::optional<Options> parseCommandLine(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--port" && hasValue) {
            const std::string_view value = argv[++i];
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.port);
            if (ec != std::errc() || end != value.data() + value.size() || options.port < 0 || options.port > 65535)
                return std::nullopt;
        } else if (argument == "--address" && hasValue) {
            options.address = argv[++i];
        } else if (argument == "--fixtures" && hasValue) {
            options.fixtures = argv[++i];
        } else if (argument == "--updates" && hasValue) {
            options.updates = argv[++i];
        } else if (argument == "--with-test-responder") {
            options.withTestResponder = true;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    // The stop signals are taken by sigwait() below. They are blocked before the server
    // starts its worker threads, which inherit the mask, so no thread is interrupted.
    // A parent may have left them ignored (a background job ignores SIGINT), and an
    // ignored signal never reaches sigwait(), so their default handling is restored first.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : {SIGTERM, SIGINT, SIGUSR1}) { // SIGUSR1: the listener ended by itself
        std::signal(number, SIG_DFL);
        sigaddset(&signals, number);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const std::optional<Options> options = parseCommandLine(argc, argv);
    if (!options) {
        std::cerr << usage << '\n';
        return 2;
    }
    std::string error;
    const std::unique_ptr<ServiceState> state =
        ServiceState::load(options->fixtures, options->withTestResponder, error);
    if (!state) {
        std::cerr << "korvane-standin: " << error << '\n';
        return 1;
    }

    RequestLog log;
    httplib::Server server;
    ApiRoutes api(*state, log);
    ControlRoutes control(*state, log);
    UpdateRoutes updates(options->updates);
    control.addResetAction([&updates] { updates.reset(); });
    api.install(server);
    control.install(server);
    updates.install(server);
    server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (response.body.empty()) {
            const std::string text = "The request could not be handled (HTTP " + std::to_string(response.status) + ").";
            response.set_content(Reply::refusal(response.status, "request", text).body.dump(), "application/json");
        }
    });
    server.set_exception_handler([](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
        response.status = 500;
        response.set_content(Reply::refusal(500, "server", "Server Error").body.dump(), "application/json");
    });
    // SO_REUSEADDR only: httplib's default SO_REUSEPORT would let a second stand-in share
    // a port that is already taken instead of failing.
    server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_payload_max_length(1 << 20);
    // Idle connections are closed soon, so a stop never waits long for a client's keep-alive.
    server.set_keep_alive_timeout(1);

    const std::string &host = options->address;
    const int port = options->port == 0 ? server.bind_to_any_port(host)
                                        : (server.bind_to_port(host, options->port) ? options->port : -1);
    if (port <= 0) {
        std::cerr << "korvane-standin: cannot listen on " << host << " port " << options->port << '\n';
        return 1;
    }
    std::atomic<bool> stopping = false;
    std::atomic<bool> listenerEnded = false;
    const pthread_t mainThread = pthread_self();
    std::thread listener([&] {
        server.listen_after_bind();
        listenerEnded = true;
        if (!stopping)
            pthread_kill(mainThread, SIGUSR1);
    });
    // httplib's stop() does nothing until the listener runs, so a stop signal that came
    // earlier would be lost: announce the service (and take signals) only from then on.
    while (!server.is_running() && !listenerEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (server.is_running())
        std::cout << "korvane-standin listening on http://" << host << ':' << port << ApiRoutes::basePath << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    stopping = true;
    server.stop();
    listener.join();
    if (received == SIGUSR1) {
        std::cerr << "korvane-standin: the server stopped unexpectedly\n";
        return 1;
    }
    return 0;
}
