// profile-sensor-sim: a simulated laser profile sensor for libprofilink (see docs/profilink-protocol.md).
#include "SensorState.h"
#include "SimOptions.h"
#include "SimServer.h"
#include "TriangulationModel.h"
#include "profile_sensor/discovery/DiscoveryResponder.h"

#include <csignal>
#include <iostream>

int main(int argc, char **argv)
{
    using namespace profilesim;
    std::signal(SIGPIPE, SIG_IGN);
    SimOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        const bool help = error == UsageText();
        (help ? std::cout : std::cerr) << error << "\n";
        return help ? 0 : 2;
    }
    const TriangulationModel model(options.columns);
    SensorState state(options, model);
    if (!state.Open(error)) {
        std::cerr << "profile-sensor-sim: " << error << "\n";
        return 1;
    }
    SimServer server(options, model, state);
    if (!server.Bind(error)) {
        std::cerr << "profile-sensor-sim: " << error << "\n";
        return 1;
    }
    // Answers the device search beside the TCP server; a second simulator on the same host may not get
    // the discovery port, which only costs it the answer.
    DiscoveryResponder responder;
    structResponderOptions discovery;
    discovery.BindAddress = options.address;
    discovery.DeviceAddress = options.address == "0.0.0.0" ? "" : options.address;
    discovery.TcpPort = std::to_string(server.BoundPort());
    if (!responder.Start(discovery, error))
        std::cerr << "profile-sensor-sim: no discovery answers: " << error << "\n";
    std::cout << "profile-sensor-sim: port " << server.BoundPort() << std::endl;
    server.Run();
    return 1;
}
